#pragma once
// The images of the image toolbar's two choice buttons, drawn here: the hatching button shows
// the chosen pattern (image 35 + pattern 0..5) and the text-stamp button the chosen text colour
// (image 41 + colour 0..2), so the toolbar tells what the next click does.

#include <QImage>

enum : int {
  TOOLBAR_IMAGE_HATCH_FIRST = 35,  // .. 40: black diagonal, vertical, horizontal; red the same
  TOOLBAR_IMAGE_STAMP_FIRST = 41,  // .. 43: black, red, grey text
  TOOLBAR_IMAGE_SIZE = 16,
};

// Toolbar image `index` (35..43), 16 x 16 with a transparent background; a null image for any
// other index.
QImage ToolbarImage(int index);
