#pragma once
// Which image files the program handles, and the imaging library's format code for saving a
// page under a file name: the extension, the page's depth and the compression settings decide.

#include <QString>

class CAppState;

// 1 when the last three characters of the path, upper-cased, are TIF, XDW, PDF or JPG.
int IsSupportedImageFile(const QString& path);

// The format code for saving a page of `bitsPerPixel` under `path`: 1 bit takes the bitonal
// setting of the format, 8 bits with `isRedBlack` the red-black one, other 8-bit and deeper
// pages the grey-or-colour one. JPG is always 10. Depths from 2 to 7, unknown extensions and
// settings outside their choices give 3 (uncompressed TIFF). XDW rows give the codes of the
// TIFF that the XDW converter takes.
int GetSaveFileFormat(const QString& path, const CAppState& settings, int bitsPerPixel, bool isRedBlack);
// The same with the process-wide settings.
int GetSaveFileFormat(const QString& path, int bitsPerPixel, bool isRedBlack);

// The imaging library's quality factor for the JPEG quality setting (the factor grows as the
// quality falls): 10 -> 100, 40 -> 80, 80 -> 40, 100 -> 10, anything else -> 60.
int GetJpegQFactor(const CAppState& settings);
int GetJpegQFactor();
