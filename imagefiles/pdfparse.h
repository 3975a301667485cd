#pragma once
// Reading PDF files made of scanned page images, and writing those images into a multi-page
// TIFF without decoding them: each page's image stream becomes one TIFF strip with the matching
// TIFF compression. A page may carry a second image (the red plane of a red-black page); the
// second images go to a companion TIFF named like the target with ".br.tif" appended.
//
// Files are outside input: the parser never trusts an offset, length or count it reads, and an
// unreadable file gives a result code, never a crash (see pdfsyntax.h).

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

#include "imagefiles/pdfsyntax.h"

// A PDF rectangle in whole points; empty when the file gives none.
struct PDFRect {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty = true;
  bool IsEmpty() const { return empty; }
};

// The resolution at which an image `imageWidth` pixels wide fills the width of `box`, in dots
// per inch, used both ways; 400 for a box of no width.
int PageResolution(int imageWidth, const PDFRect& box);

// One image XObject as found in the file.
struct pdfImageRec {
  int objNum = 0;
  int gen = 0;
  int width = 0;
  int height = 0;
  int bitsPerComponent = 0;
  QByteArray filter;      // the /Filter value as names, e.g. "/CCITTFaxDecode"
  QByteArray colorSpace;  // the colour space's family name after resolving a reference
  int k = 0;              // /K of the CCITT parameters
  bool color = false;     // RGB and not indexed
  bool ascii85 = false;
  bool loaded = false;
  bool predictor = false;  // the data uses the TIFF horizontal predictor
  bool pngRows = false;    // Flate data whose rows carry PNG predictors: rewritten when written
  bool indexed = false;
  int minIsBlack = 1;
  bool inverted = false;  // /Decode [1 0], /BlackIs1 true, or a light-on-dark 1-bit palette
  int components = 1;
  int compression = 1;  // TIFF compression of the data
  int t4Options = 0;
  int ycbcrSub[2] = {2, 2};  // JPEG sampling of the colour components
  bool jpegRgb = false;      // a JPEG whose components are not YCbCr
  int64_t dataOffset = 0;    // data as stored in the file ...
  int64_t dataLength = 0;
  QByteArray data;  // ... or, when it had to be unwrapped, the bytes to write
  uint16_t red[256] = {};
  uint16_t green[256] = {};
  uint16_t blue[256] = {};
};

class CBase85 {
 public:
  virtual ~CBase85() = default;
  // The bytes of ASCII85 `text`; the size is also kept in m_nSize.
  QByteArray Decode(const QByteArray& text);
  int64_t m_nSize = 0;
};

class CPDFParse;
class CPDFPages;

class CPDFCatalog {
 public:
  virtual ~CPDFCatalog() = default;
  QByteArray m_strPages;  // the /Pages value, e.g. "3 0 R"
};

class CPDFPage {
 public:
  CPDFPage(int objNum, int gen, CPDFPages* owner);
  virtual ~CPDFPage() = default;

  // Reads the page's content stream, image references, images and MediaBox.
  void LoadPage(const CPDFObject& page);
  // Sets the drawn image number from the content stream.
  void ReadContents(const CPDFObject& page);
  // The page's resources, its own or inherited from the page tree, references followed; 1 when
  // it has any.
  int FollowResources(const CPDFObject& page, const CPDFObject*& resources);
  // Finds the image XObjects in `resources`; 1 when a main image reference was found.
  int ReadXObjectRefs(const CPDFObject* resources);
  // Looks for images inside the form XObjects of `resources`; 1 when one was found.
  int FollowForm(const CPDFObject* resources);
  PDFRect GetMediaBox() const;

  bool m_bHasImage = false;
  bool m_bLoaded = false;
  int m_nObjNum;
  int m_nGen;
  int m_nMainNum = 0, m_nMainGen = 0;
  int m_nSecondNum = 0, m_nSecondGen = 0;
  PDFRect m_mediaBox;
  int m_nDrawnImage = 0;  // object number of the image the content draws unrotated; 0 none
  CPDFPages* m_pPages;
  pdfImageRec m_mainImage;
  pdfImageRec m_secondImage;
  // /MediaBox and /Resources inherited from the page tree (objects of the parser's store).
  const CPDFObject* m_pInheritedMediaBox = nullptr;
  const CPDFObject* m_pInheritedResources = nullptr;

 private:
  std::vector<std::pair<QByteArray, int>> m_xobjectNames;  // image name -> object number
};

class CPDFPages {
 public:
  explicit CPDFPages(CPDFParse* parser) : m_pParser(parser) {}
  virtual ~CPDFPages() = default;
  // Walks the page tree from its root; non-zero when pages were created.
  int BuildPageList(const CPDFObject& root);
  bool HasImageOnEveryPage() const;

  std::vector<std::unique_ptr<CPDFPage>> m_pages;
  CPDFParse* m_pParser;
  int m_nCount = 0;
  PDFRect m_mediaBox;
  QByteArray m_strKids, m_strCount, m_strMediaBox;
};

class CPDFParse {
 public:
  enum errorcodes {
    ERR_NONE = 0,
    ERR_NOT_PDF = 1,
    ERR_OPEN = 2,
    ERR_MEMORY = 3,
    ERR_ZERO_LENGTH = 4,
    ERR_UNKNOWN = 5,
  };

  // Opens and parses `path`; with `firstPageOnly` only the first page's images are read now.
  CPDFParse(const QString& path, bool firstPageOnly);
  virtual ~CPDFParse();
  CPDFParse(const CPDFParse&) = delete;
  CPDFParse& operator=(const CPDFParse&) = delete;

  // The pages of the page tree of `path`, whether or not they hold images and whether or not
  // the file is encrypted (its page tree is not); 0 when the file has no readable page tree.
  static int CountPages(const QString& path);

  bool Result() const { return m_bResult; }
  // True when the file's page tree was read and holds no pages at all (/Count 0): a document
  // without pages rather than a damaged one. Result() is false for it all the same.
  bool HasNoPages() const { return m_bNoPages; }
  int ErrorCode() const { return m_nErrorCode; }
  // The text of an error code ("Is not PDF." ...); empty for 0.
  static QString ErrorText(int code);

  // True when the parse succeeded and every page (in first-page mode: the first) has an image.
  bool IsUsable() const;
  // Writes every page's image as one page of `target` (second images to target + ".br.tif").
  // 1 written; 0 failure, and then neither file was replaced. The data is copied as stored, but
  // the files replace their targets only once every row of every page written reads back: data
  // that ends before its page's last row, or does not decode, fails the extraction. Without
  // `readBack` that check is left to a caller that reads the pages through the imaging layer
  // itself, which finds such data there.
  int ExtractToTiff(const QString& target, bool readBack = true);
  // After a failed ExtractToTiff: true when the failure was on the writing side (memory, or the
  // target could not be made or completed), false when the source's pages could not be read
  // (their data does not hold the pages they declare).
  bool ExtractionFailedToWrite() const { return m_bWriteFailed; }

  int GetPageCount() const { return static_cast<int>(m_pages.m_pages.size()); }
  const CPDFPage* GetPage(int index) const;

  // Reads the image object `num` `gen` into `rec`; 1 when it was loaded.
  int ReadImage(int num, int gen, pdfImageRec& rec);
  CPDFObjectStore* Store() { return m_store.get(); }

 private:
  void Parse();
  int Extract(const QString& target, bool readBack);
  void LoadPageImages(CPDFPage& page);
  bool WriteImagePage(void* tif, const CPDFPage& page, const pdfImageRec& image);
  bool WriteBlankPage(void* tif, const pdfImageRec& image);

  struct PagesOnly {};
  CPDFParse(const QString& path, PagesOnly);

  QString m_strPath;
  bool m_bFirstPageOnly;
  bool m_bPagesOnly = false;  // the page tree only: no images read, encryption no matter
  bool m_bResult = false;
  bool m_bNoPages = false;
  int m_nErrorCode = ERR_NONE;
  bool m_bWriteFailed = false;
  CPDFCatalog m_catalog;
  CPDFPages m_pages{this};
  QFile m_file;
  const unsigned char* m_pData = nullptr;
  QByteArray m_copy;  // the file's bytes when it cannot be mapped
  int64_t m_nLength = 0;
  std::unique_ptr<CPDFObjectStore> m_store;
};
