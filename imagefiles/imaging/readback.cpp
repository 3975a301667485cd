#include "imagefiles/imaging/readback.h"

#include "imagefiles/imaging/imgrows.h"

#include <memory>
#include <vector>

namespace imaging::detail {

ReadBack ReadBackPages(const QString& path, int pages) {
  for (int page = 1; page <= pages; ++page) {
    int error = 0;
    const std::unique_ptr<CRowSource> rows = OpenRowSource(path, page, &error);
    if (!rows) return error == IMG_ERR_NO_MEMORY || error == IMG_ERR_FILE_OPEN ? ReadBack::Failed : ReadBack::Damaged;
    std::vector<uint8_t> row(rows->BytesPerLine());
    for (uint32_t y = 0; y < rows->height; ++y)
      if (!rows->ReadRow(row.data())) return ReadBack::Damaged;
  }
  return ReadBack::Read;
}

}  // namespace imaging::detail
