#include "scanui/pageloglist.h"

#include <QFontMetrics>
#include <algorithm>
#include <QResizeEvent>

#include "controls/controlid.h"
#include "controls/mylistctrl.h"
#include "resources/stringtable.h"
#include "scanui/scanpagehost.h"

CPageLogList::CPageLogList(IScanPageHost* owner, QWidget* parent)
    : CResizablePage(IDD, parent), m_listCtrl(new CMyListCtrl(this)), m_pOwner(owner) {
  SetControlId(m_listCtrl, IDC_LOGLIST);
  connect(m_listCtrl, &CListCtrl::ItemDblClick, this, [this](int, int) {
    if (m_pOwner) m_pOwner->OnScanLogDblClk();
  });
  connect(m_listCtrl, &CListCtrl::ItemRClick, this, [this](int, int, QPoint pos) {
    if (m_pOwner) m_pOwner->OnScanLogRClick(pos);
  });
}

CPageLogList::~CPageLogList() = default;

bool CPageLogList::OnInitDialog() {
  CResizablePage::OnInitDialog();
  m_listCtrl->SetExtendedStyle(m_listCtrl->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  // Each column is as wide as its heading (trailing blanks included) plus an adjustment.
  const struct {
    int stringId;
    int extra;
  } columns[] = {{509, 25}, {516, 0}, {517, -10}, {518, 0}, {519, 45}, {520, 0}, {521, 0}};
  const QFontMetrics metrics(m_listCtrl->font());
  int column = 0;
  for (const auto& c : columns) {
    const QString heading = LoadStringRes(c.stringId);
    m_listCtrl->InsertColumn(column++, heading, LVCFMT_LEFT,
                             std::max(0, metrics.horizontalAdvance(heading) + c.extra));
  }
  PlaceList();
  return true;
}

void CPageLogList::PlaceList() {
  if (!parentWidget()) return;
  // A tab smaller than the margins leaves the list empty rather than negative.
  m_listCtrl->setGeometry(5, 10, std::max(0, width() - 10), std::max(0, height() - 20));
  m_listCtrl->update();
}

void CPageLogList::resizeEvent(QResizeEvent* event) {
  CResizablePage::resizeEvent(event);
  PlaceList();
}

void CPageLogList::focusInEvent(QFocusEvent* event) {
  CResizablePage::focusInEvent(event);
  m_listCtrl->viewport()->update();
}
