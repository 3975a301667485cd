#pragma once
// The rules of the editor's thumbnail list that need no widget: where each cell sits, which
// cell and which insert position a point falls on, how a press changes the selection, and the
// page-drag payload that travels between lists.

#include <QByteArray>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <Qt>
#include <cstdint>
#include <optional>
#include <vector>

class QMimeData;

// One column of cells of `cell` size; coordinates are those of the whole list (unscrolled).
struct CThumbLayout {
  enum : int { kLeft = 16, kTop = 24, kGap = 40, kLabelHeight = 20 };
  QSize cell;
  int count = 0;

  int Step() const { return cell.height() + kGap; }
  // Cell i (from 0).
  QRect CellRect(int i) const { return QRect(kLeft, kTop + Step() * i, cell.width(), cell.height()); }
  int TotalHeight() const { return Step() * count + kTop; }
  // Whether cell i shows in a client area of `clientHeight` scrolled down by `scrollY`.
  bool IsCellVisible(int i, int scrollY, int clientHeight) const;
  // The one-based number of the cell whose hit area (its rectangle extended 40 pixels above and
  // below; the last one down to the client's bottom) holds `point` (list coordinates); -1 for
  // none. `clientBottom` is the client area's bottom in list coordinates.
  int HitCell(const QPoint& point, int clientBottom) const;
  // Where pages dropped at `point` go (one-based "insert before" position; count + 1 appends):
  // the upper part of a cell's hit area gives its own number, the lower part the next. -1 when
  // the point is on no cell.
  int DropPosition(const QPoint& point, int clientBottom) const;
};

// How a press on item `index` (-1: on no item) changes the selection flags, as in file lists:
// Ctrl toggles, Shift selects from the anchor, a plain press selects the item (clearing the
// others unless the item was selected already, so a multiple selection can be dragged).
// Returns false when nothing but clearing happened (a plain press on no item).
bool ApplySelectionPress(std::vector<int>& selected, int& anchor, int index, Qt::KeyboardModifiers modifiers);

// The data of a page drag. It carries values only: the process it came from (pages are offered
// to lists of this process alone), the list it came from, the source document's working file and
// one flag per page of that document (1 = dragged).
struct CPageDragData {
  int64_t processId = 0;
  uint64_t listId = 0;
  QString path;
  std::vector<int> flags;

  // The one-based numbers of the flagged pages.
  std::vector<int> Pages() const;
  QByteArray Encode() const;
  // Nothing for data that is not a well-formed payload.
  static std::optional<CPageDragData> Decode(const QByteArray& bytes);
  // The payload of `data` when it holds one from this process; nothing otherwise.
  static std::optional<CPageDragData> FromMime(const QMimeData* data);
};

// The MIME type of a page drag, named after the private clipboard format.
extern const char* const kPageDragMimeType;

// The local files of a drop (text/uri-list), in the order given.
QStringList DroppedLocalFiles(const QMimeData* data);
