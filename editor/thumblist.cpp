#include "editor/thumblist.h"

#include <QDataStream>
#include <QIODevice>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <unistd.h>

const char* const kPageDragMimeType = "application/x-QZ3_IMAGE_VIEWER_DRAGDROP_DATA";

namespace {
constexpr quint32 kPayloadMagic = 0x515A3344;  // "QZ3D"
constexpr quint32 kPayloadVersion = 1;
// No document has more pages than a 16-bit count holds.
constexpr quint32 kMaxFlags = 65535;
}  // namespace

bool CThumbLayout::IsCellVisible(int i, int scrollY, int clientHeight) const {
  return CellRect(i).intersects(QRect(0, scrollY, CellRect(i).right() + 1, clientHeight));
}

int CThumbLayout::HitCell(const QPoint& point, int clientBottom) const {
  for (int i = 0; i < count; ++i) {
    const QRect cellRect = CellRect(i);
    int bottom = cellRect.top() + cellRect.height();
    if (i == count - 1) bottom = std::max(bottom, clientBottom);
    const int top = cellRect.top() - kGap;
    bottom += kGap;
    if (point.x() >= cellRect.left() && point.x() < cellRect.left() + cellRect.width() && point.y() >= top &&
        point.y() < bottom)
      return i + 1;
  }
  return -1;
}

int CThumbLayout::DropPosition(const QPoint& point, int clientBottom) const {
  const int c = HitCell(point, clientBottom);
  if (c < 0) return -1;
  const int line = CellRect(c - 1).top() - kGap + cell.height() / 2;
  return point.y() < line ? c : c + 1;
}

bool ApplySelectionPress(std::vector<int>& selected, int& anchor, int index, Qt::KeyboardModifiers modifiers) {
  const int n = static_cast<int>(selected.size());
  const bool ctrl = modifiers & Qt::ControlModifier;
  const bool shift = modifiers & Qt::ShiftModifier;
  const bool valid = index >= 0 && index < n;
  if (!ctrl && !shift && !valid) {
    std::fill(selected.begin(), selected.end(), 0);
    return false;
  }
  if (!valid) return false;
  if (ctrl) {
    selected[index] = !selected[index];
    if (selected[index]) anchor = index;
  } else if (shift) {
    const int from = std::clamp(anchor, 0, n - 1);
    const int lo = std::min(from, index), hi = std::max(from, index);
    for (int i = 0; i < n; ++i) selected[i] = i >= lo && i <= hi;
  } else {
    if (!selected[index]) std::fill(selected.begin(), selected.end(), 0);
    selected[index] = 1;
    anchor = index;
  }
  return true;
}

std::vector<int> CPageDragData::Pages() const {
  std::vector<int> pages;
  for (size_t i = 0; i < flags.size(); ++i)
    if (flags[i]) pages.push_back(static_cast<int>(i) + 1);
  return pages;
}

QByteArray CPageDragData::Encode() const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  out.setVersion(QDataStream::Qt_6_0);
  out << kPayloadMagic << kPayloadVersion << qint64(processId) << quint64(listId) << path << quint32(flags.size());
  for (int f : flags) out << quint8(f ? 1 : 0);
  return bytes;
}

std::optional<CPageDragData> CPageDragData::Decode(const QByteArray& bytes) {
  QDataStream in(bytes);
  in.setVersion(QDataStream::Qt_6_0);
  quint32 magic = 0, version = 0, count = 0;
  qint64 pid = 0;
  quint64 list = 0;
  CPageDragData data;
  in >> magic >> version >> pid >> list >> data.path >> count;
  if (in.status() != QDataStream::Ok || magic != kPayloadMagic || version != kPayloadVersion || count > kMaxFlags)
    return std::nullopt;
  data.processId = pid;
  data.listId = list;
  data.flags.resize(count);
  for (quint32 i = 0; i < count; ++i) {
    quint8 f = 0;
    in >> f;
    data.flags[i] = f ? 1 : 0;
  }
  if (in.status() != QDataStream::Ok || !in.atEnd()) return std::nullopt;
  return data;
}

std::optional<CPageDragData> CPageDragData::FromMime(const QMimeData* data) {
  if (!data || !data->hasFormat(QString::fromLatin1(kPageDragMimeType))) return std::nullopt;
  auto decoded = Decode(data->data(QString::fromLatin1(kPageDragMimeType)));
  // Page numbers and working files mean something only inside the process that made them.
  if (!decoded || decoded->processId != static_cast<int64_t>(::getpid())) return std::nullopt;
  return decoded;
}

QStringList DroppedLocalFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}
