#pragma once
// The application settings that the image-file layer reads: compressions per output format
// and page kind, the byte order of written TIFF files and the JPEG quality.
//
// The application object loads these from the profile at start-up and whenever a settings
// dialog is confirmed, and copies them here; the image-file code never reads the profile for
// them itself. Defaults are those of a fresh installation. Plain values: any thread may read
// them, and they are written only while no conversion runs.

struct CImageFileSettings {
  // Bilevel TIFF: 0 none, 1 CCITT modified Huffman, 2 PackBits, 3 G3 1-D, 4 G3 2-D, 5 G4.
  int m_nTiffCompression = 5;
  // Grey and colour TIFF: 0 none, 1 PackBits, 2 LZW, 3 JPEG.
  int m_nTiffCompressionGray = 3;
  // Red-black (palette) TIFF: 0 none, 1 PackBits.
  int m_nTiffCompressionIndex = 1;
  int m_nPdfCompression = 0;
  int m_nPdfCompressionGray = 1;  // 0 LZW, 1 JPEG
  int m_nPdfCompressionIndex = 0;
  int m_nXdwCompression = 0;
  int m_nXdwCompressionGray = 0;
  int m_nXdwCompressionIndex = 0;
  // 10, 40, 60, 80 or 100.
  int m_nJpegQuality = 60;
  // Non-zero: every TIFF written is little-endian; 0: big-endian.
  int m_bTiffByteOrderIntel = 1;
};

// The process-wide settings of the image-file layer.
CImageFileSettings& ImageFileSettings();
