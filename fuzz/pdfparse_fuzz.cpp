// libFuzzer target of the PDF reader: every input is parsed as a file, and a usable one is
// extracted into TIFF. The test run passes the seed files through it; fuzz/run-pdf-fuzz.sh
// fuzzes it for a bounded time.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "imagefiles/pdfparse.h"

namespace {

const std::string& Folder() {
  static const std::string folder = [] {
    // $TMPDIR when set (the test run's own folder), else memory-backed when there is such a
    // folder: every run writes and syncs its files.
    const char* tmpdir = std::getenv("TMPDIR");
    std::string tmpl = tmpdir && *tmpdir ? std::string(tmpdir) + "/pdffuzz.XXXXXX"
                       : ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/pdffuzz.XXXXXX"
                                                         : "/tmp/pdffuzz.XXXXXX";
    const char* dir = ::mkdtemp(tmpl.data());
    return std::string(dir ? dir : "/tmp");
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string pdf = Folder() + "/input.pdf";
  struct Cleanup {  // the folder goes with the process
    ~Cleanup() {
      std::remove((Folder() + "/input.pdf").c_str());
      std::remove((Folder() + "/out.tif").c_str());
      std::remove((Folder() + "/out.tif.br.tif").c_str());
      ::rmdir(Folder().c_str());
    }
  };
  static Cleanup cleanup;
  FILE* f = std::fopen(pdf.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  for (bool firstPageOnly : {false, true}) {
    CPDFParse parse(QString::fromStdString(pdf), firstPageOnly);
    if (!parse.IsUsable()) continue;
    // Keep each run short: blank companion pages of huge declared sizes only cost time.
    bool small = true;
    for (int i = 0; i < parse.GetPageCount(); ++i) {
      const CPDFPage* page = parse.GetPage(i);
      if (page->m_mainImage.loaded && int64_t(page->m_mainImage.width) * page->m_mainImage.height > (1 << 22))
        small = false;
    }
    if (small) parse.ExtractToTiff(QString::fromStdString(Folder() + "/out.tif"));
  }
  return 0;
}
