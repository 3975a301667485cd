#pragma once
// Text colours for texts drawn on colours that the program fixes or computes itself (the lists'
// stripes and lighter selection, the white field of a combo cell, a progress trough), which a
// colour scheme does not reach. Those colours were chosen for the usual light scheme, where the
// system's text colours stand out on them; under a dark scheme the system's light text would
// vanish on them, so a text that does not stand out is drawn in black or white instead.

#include <QColor>

class QPalette;

// The contrast of two colours as the web accessibility guidelines measure it: the relative
// luminances of the lighter and the darker, each plus 0.05, divided. 1 for equal colours, 21 for
// black and white; the order of the arguments does not matter.
double ContrastRatio(const QColor& a, const QColor& b);

// The contrast an ordinary text needs against its background to be read easily.
constexpr double kReadableContrast = 4.5;

// `text` when it stands out against `background` by kReadableContrast; otherwise black or white,
// whichever stands out more (one of them always reaches it).
QColor ReadableTextColor(const QColor& text, const QColor& background);

// A dark colour scheme: the palette's text colour is a light one (it stands out more against
// black than against white). A style sheet that gives light text counts too.
bool IsDarkScheme(const QPalette& palette);

// The colour a text of a widget with `palette` is drawn in on a background the program chose:
// `text` itself under a light scheme, so that the usual look does not change by a pixel, and
// ReadableTextColor under a dark one.
QColor SchemeTextColor(const QPalette& palette, const QColor& text, const QColor& background);
