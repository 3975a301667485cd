#include "controls/resizablesheet.h"

#include <QFrame>
#include <QResizeEvent>
#include <QTabWidget>

#include "controls/controlid.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"

namespace {
constexpr int kActivePageCallback = 1;
constexpr int kWizardCaption = 3020;
}  // namespace

CResizableSheet::CResizableSheet() : CResizableSheet(LoadStringRes(kWizardCaption)) {}

CResizableSheet::CResizableSheet(const QString& caption, QWidget* parent, int selectPage)
    : CPropertySheet(caption, parent, selectPage) {
  setSizeGripEnabled(false);
  CreateSizeGrip();
}

CResizableSheet::~CResizableSheet() {
  SavePlacementIfEnabled();
  RemoveAllAnchors();
}

void CResizableSheet::EnableSaveRestore() {
  // The active page is neither saved nor restored.
  CResizableState::EnableSaveRestore(QStringLiteral("wizposinfo"), false, m_bInitDone);
}

void CResizableSheet::setVisible(bool visible) {
  CPropertySheet::setVisible(visible);
  if (isVisible()) NoteShown();
}

bool CResizableSheet::OnInitDialog() {
  const bool result = CPropertySheet::OnInitDialog();
  m_bInitDone = false;  // nothing is arranged until the anchors exist
  SetMinTrackSize(size());
  ApplyMinMax(this);
  UpdateSizeGrip();
  PresetLayout();
  m_bInitDone = true;
  LoadPendingPlacement();
  return result;
}

void CResizableSheet::PresetLayout() {
  if (IsWizardMode()) {
    if (GetTabControl()) GetTabControl()->hide();
    AddAnchorById(ID_WIZLINE, BOTTOM_LEFT, BOTTOM_RIGHT);
  } else {
    AddAnchorById(AFX_IDC_TAB_CONTROL, TOP_LEFT, BOTTOM_RIGHT);
  }
  AddAnchorCallback(kActivePageCallback);
  if (CPropertyPage* page = GetActivePage()) {
    const QRect r = ChildRect(page), layout = GetLayoutRect();
    m_margins = QMargins(r.left() - layout.left(), r.top() - layout.top(),
                         r.left() + r.width() - (layout.left() + layout.width()),
                         r.top() + r.height() - (layout.top() + layout.height()));
  }
  for (int id : {int(IDOK), int(IDCANCEL), int(ID_APPLY_NOW), int(IDHELP), int(ID_WIZBACK), int(ID_WIZNEXT),
                 int(ID_WIZFINISH)})
    AddAnchorById(id, BOTTOM_RIGHT);
}

bool CResizableSheet::ArrangeLayoutCallback(LayoutInfo& layout) {
  if (layout.nCallbackID != kActivePageCallback) return false;
  CPropertyPage* page = GetActivePage();
  if (!page) return false;
  layout.hWnd = page;
  QPoint tl, br;
  if (IsWizardMode()) {
    tl = QPoint(m_margins.left(), m_margins.top());
    br = QPoint(m_margins.right(), m_margins.bottom());
  } else {
    const QRect display = TabDisplayRect(), rect = GetLayoutRect();
    tl = QPoint(display.left() - rect.left(), display.top() - rect.top());
    br = QPoint(display.left() + display.width() - (rect.left() + rect.width()),
                display.top() + display.height() - (rect.top() + rect.height()));
  }
  layout.sizeTypeTL = TOP_LEFT;
  layout.sizeMarginTL = tl;
  layout.sizeTypeBR = BOTTOM_RIGHT;
  layout.sizeMarginBR = br;
  return true;
}

void CResizableSheet::OnPageActivated() {
  // The new page is laid out for the sheet's size now.
  if (m_bInitDone) ArrangeLayout();
}

void CResizableSheet::resizeEvent(QResizeEvent* event) {
  CPropertySheet::resizeEvent(event);
  if (m_bInitDone) ArrangeLayout();
}
