#pragma once
// PDFs made by other programs that a page may be filed into: a drawing with text and vectors
// under a nested page tree that passes a rotation, a crop box and its fonts down to its pages;
// the same packed into object streams with a cross-reference stream; the same encrypted with
// an empty user password; and a scanned image with an invisible text layer. What the peers
// (qpdf, pdfinfo, pdffonts, pdfimages, pdftotext) say of a file, to show nothing was lost.

#include <QDir>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "pdftestsupport.h"

namespace pdffix {

// What the peer programs find in a PDF.
struct Facts {
  bool checked = false;  // qpdf --check passed
  int pages = -1;        // pdfinfo
  QStringList fonts;     // pdffonts: the font names
  int images = -1;       // pdfimages -list: the rows
  QByteArray text;       // pdftotext of every page
  QStringList rotations;  // pdfinfo: "rot" of every page
};

inline Facts Read(const QString& pdf) {
  using pdftest::RunTool;
  Facts f;
  f.checked = RunTool(QStringLiteral("qpdf"), {QStringLiteral("--check"), pdf}).exitCode == 0;
  const QByteArray info = RunTool(QStringLiteral("pdfinfo"), {pdf}).out;
  const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromLatin1(info));
  if (m.hasMatch()) f.pages = m.captured(1).toInt();
  if (f.pages > 0) {
    const QByteArray perPage =
        RunTool(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                            QString::number(f.pages), pdf})
            .out;
    for (const QString& line : QString::fromLatin1(perPage).split(u'\n'))
      if (const auto r = QRegularExpression(QStringLiteral("^Page\\s+\\d+ rot:\\s+(\\d+)")).match(line); r.hasMatch())
        f.rotations << r.captured(1);
  }
  const QStringList fonts = QString::fromLatin1(RunTool(QStringLiteral("pdffonts"), {pdf}).out).split(u'\n');
  for (int i = 2; i < fonts.size(); ++i)
    if (!fonts[i].trimmed().isEmpty()) f.fonts << fonts[i].section(u' ', 0, 0);
  const pdftest::ToolRun images = RunTool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
  if (images.exitCode == 0) f.images = int(images.out.trimmed().count('\n')) - 1;
  f.text = RunTool(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}).out;
  return f;
}

// The drawing: two pages of text and lines in a nested page tree; the root gives its pages
// a 90 degree rotation, a crop box, a media box and the font.
inline QByteArray Drawing() {
  pdftest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2,
        "<< /Type /Pages /Kids [3 0 R] /Count 2 /Rotate 90 /CropBox [0 0 300 300] /MediaBox [0 0 400 400] "
        "/Resources << /Font << /F1 6 0 R >> >> >>");
  b.Add(3, "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 >>");
  b.Add(4, "<< /Type /Page /Parent 3 0 R /Contents 7 0 R >>");
  b.Add(5, "<< /Type /Page /Parent 3 0 R /Contents 8 0 R >>");
  b.Add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  b.Add(7, pdftest::PdfBuilder::Stream("", "BT /F1 24 Tf 50 50 Td (Drawing words) Tj ET 10 10 m 200 200 l S"));
  b.Add(8, pdftest::PdfBuilder::Stream("", "0 0 1 rg 20 20 100 100 re f BT /F1 12 Tf 30 30 Td (Second sheet) Tj ET"));
  b.Add(9, "<< /Title (Drawing) >>");
  b.trailerExtra = "/Info 9 0 R /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>] ";
  return b.Build();
}

// A scanned page: an 8 x 8 grey image with invisible words over it.
inline QByteArray ScanWithText() {
  pdftest::PdfBuilder b;
  b.Add(1, "<< /Type /Catalog /Pages 2 0 R >>");
  b.Add(2, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  b.Add(3,
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 72 72] /Contents 4 0 R "
        "/Resources << /XObject << /Im0 5 0 R >> /Font << /F1 6 0 R >> >> >>");
  b.Add(4, pdftest::PdfBuilder::Stream("", "q 72 0 0 72 0 0 cm /Im0 Do Q BT 3 Tr /F1 10 Tf 5 5 Td (Scan text) Tj ET"));
  QByteArray pixels(64, '\0');
  for (int i = 0; i < 64; ++i) pixels[i] = char(i * 4);
  b.Add(5, pdftest::PdfBuilder::Stream(
               "/Type /XObject /Subtype /Image /Width 8 /Height 8 /ColorSpace /DeviceGray /BitsPerComponent 8", pixels));
  b.Add(6, "<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  return b.Build();
}

struct Made {
  const char* name;
  QString path;
  bool updatable;
  QByteArray words;  // text that must stay
};

// The four files in `dir`: drawing.pdf, packed.pdf (object and cross-reference streams),
// locked.pdf (encrypted, empty user password) and scan.pdf. Empty when a peer failed.
inline std::vector<Made> MakeAll(const QString& dir) {
  using pdftest::RunTool;
  const QString drawing = QDir(dir).filePath(QStringLiteral("drawing.pdf"));
  const QString packed = QDir(dir).filePath(QStringLiteral("packed.pdf"));
  const QString locked = QDir(dir).filePath(QStringLiteral("locked.pdf"));
  const QString scan = QDir(dir).filePath(QStringLiteral("scan.pdf"));
  if (!WriteAll(drawing, Drawing()) || !WriteAll(scan, ScanWithText())) return {};
  if (RunTool(QStringLiteral("qpdf"), {QStringLiteral("--object-streams=generate"), drawing, packed}).exitCode != 0)
    return {};
  if (RunTool(QStringLiteral("qpdf"), {QStringLiteral("--encrypt"), QString(), QStringLiteral("owner"),
                                       QStringLiteral("256"), QStringLiteral("--"), drawing, locked})
          .exitCode != 0)
    return {};
  return {{"drawing", drawing, true, "Drawing words"},
          {"packed", packed, true, "Second sheet"},
          {"locked", locked, false, "Drawing words"},
          {"scan", scan, true, "Scan text"}};
}

}  // namespace pdffix
