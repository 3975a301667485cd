#include "controls/multisplitterwnd.h"
#include <algorithm>

CMultiSplitterWnd::CMultiSplitterWnd(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
  setChildrenCollapsible(false);
}

void CMultiSplitterWnd::HideColumn() {
  if (count() == 0) return;
  widget(0)->hide();
  m_bShown = false;
}

void CMultiSplitterWnd::ShowColumn(int width) {
  if (count() == 0 || m_bShown) return;
  widget(0)->show();
  m_bShown = true;
  QList<int> sizes = this->sizes();
  int total = 0;
  for (int s : sizes) total += s;
  if (sizes.size() >= 2) {
    sizes[0] = width;
    sizes[1] = std::max(0, total - width);
    setSizes(sizes);
  }
}
