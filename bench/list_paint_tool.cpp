// Fills, repaints and page-scrolls 500 rows by 8 columns in the report list, in the extended
// list (a check-box column and a progress column) and in a plain QTreeWidget, and prints the
// times in milliseconds:  "<name> fill=<ms> repaint=<ms> scroll=<ms>" (repaint and scroll per
// paint, the mean over many).

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeWidget>
#include <cstdio>
#include <functional>

#include "controls/mylistctrl.h"
#include "controls/xlistctrl.h"

namespace {
constexpr int kRows = 500;
constexpr int kColumns = 8;
constexpr int kRepaints = 60;
constexpr int kPages = 20;

QString CellText(int row, int col) { return QStringLiteral("行 %1 列 %2 scan_%3.tif").arg(row).arg(col).arg(row * 7 + col); }

struct Times {
  double fill, repaint, scroll;
};

// One full paint of the list's rows into an image of the viewport's size.
void Paint(QAbstractScrollArea* view, QImage& image) {
  image.fill(Qt::white);
  view->viewport()->render(&image);
}

Times Measure(QAbstractScrollArea* view, const std::function<void()>& fill) {
  QImage image(view->viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  QElapsedTimer t;
  t.start();
  fill();
  QApplication::processEvents();
  Paint(view, image);  // the first paint lays the rows out
  const double fillMs = double(t.nsecsElapsed()) / 1e6;
  t.restart();
  for (int i = 0; i < kRepaints; ++i) Paint(view, image);
  const double repaintMs = double(t.nsecsElapsed()) / 1e6 / kRepaints;
  t.restart();
  for (int i = 0; i < kPages; ++i) {
    view->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    Paint(view, image);
  }
  const double scrollMs = double(t.nsecsElapsed()) / 1e6 / kPages;
  return {fillMs, repaintMs, scrollMs};
}

void Print(const char* name, const Times& t) {
  std::printf("%s fill=%.2f repaint=%.3f scroll=%.3f\n", name, t.fill, t.repaint, t.scroll);
}
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(12);
  QApplication::setFont(font);
  // Each list is shown at the same size; one paint covers its whole viewport.

  QTreeWidget plain;
  plain.setColumnCount(kColumns);
  plain.setRootIsDecorated(false);
  plain.setUniformRowHeights(true);
  for (int c = 0; c < kColumns; ++c) plain.header()->resizeSection(c, 110);
  plain.resize(900, 600);
  plain.show();
  Print("QTreeWidget", Measure(&plain, [&] {
          for (int r = 0; r < kRows; ++r) {
            auto* item = new QTreeWidgetItem;
            for (int c = 0; c < kColumns; ++c) item->setText(c, CellText(r, c));
            plain.addTopLevelItem(item);
          }
        }));

  CMyListCtrl mine;
  for (int c = 0; c < kColumns; ++c) mine.InsertColumn(c, QStringLiteral("列%1").arg(c), c == 1 ? LVCFMT_RIGHT : LVCFMT_LEFT, 110);
  mine.resize(900, 600);
  mine.show();
  Print("CMyListCtrl", Measure(&mine, [&] {
          for (int r = 0; r < kRows; ++r) {
            mine.InsertItem(r, CellText(r, 0));
            for (int c = 1; c < kColumns; ++c) mine.SetItemText(r, c, CellText(r, c));
          }
        }));

  CXListCtrl extended;
  for (int c = 0; c < kColumns; ++c) extended.InsertColumn(c, QStringLiteral("列%1").arg(c), LVCFMT_LEFT, 110);
  extended.resize(900, 600);
  extended.show();
  Print("CXListCtrl", Measure(&extended, [&] {
          for (int r = 0; r < kRows; ++r) {
            extended.InsertItem(r, 0, 0xFFFFFF);
            extended.SetCheckbox(r, 0, r % 2);
            XListCellRec* progress = extended.GetCellRecord(r, kColumns - 1);
            progress->bShowProgress = true;
            progress->nProgressPercent = r % 101;
            for (int c = 1; c < kColumns - 1; ++c) extended.SetItemText(r, c, CellText(r, c));
          }
        }));
  return 0;
}
