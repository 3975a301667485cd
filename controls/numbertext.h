#pragma once
// Numbers read from edit texts the way the C library reads them: leading blanks skipped, an
// optional sign, then as many characters as form a number; nothing readable gives 0.

#include <QString>

// The 32-bit integer at the start of `text`; values beyond the 32-bit range saturate.
int TextToLong(const QString& text);
// The real number at the start of `text` (decimal notation, optional exponent).
double TextToDouble(const QString& text);
