#include "controls/resizabledialog.h"

#include <QEvent>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <functional>

#include "controls/dialogunits.h"
#include "controls/formscrolling.h"

namespace {

// Calls `resized` whenever the watched widget has been resized.
class ResizeFollower : public QObject {
 public:
  ResizeFollower(QObject* parent, std::function<void()> resized) : QObject(parent), m_resized(std::move(resized)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) m_resized();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_resized;
};

}  // namespace

CResizableDialog::CResizableDialog(QWidget* parent) : QDialog(parent) {
  setSizeGripEnabled(false);  // the dialog has its own grip
  CreateSizeGrip();
}

CResizableDialog::~CResizableDialog() {
  SavePlacementIfEnabled();
  RemoveAllAnchors();
}

void CResizableDialog::InitDialog() {
  if (m_bInitCalled) return;
  m_bInitCalled = true;
  // The size the dialog comes up with is fixed before the anchors are measured against it,
  // with room for every text in the font really used.
  FitControlsOnce();
  if (!testAttribute(Qt::WA_Resized)) adjustSize();
  OnInitDialog();
  LoadPendingPlacement();
}

bool CResizableDialog::OnInitDialog() {
  SetMinTrackSize(size());
  ApplyMinMax(this);
  UpdateSizeGrip();
  m_bInitDone = true;
  return true;
}

QWidget* CResizableDialog::GetLayoutWnd() const {
  if (m_pContents) return m_pContents;
  return const_cast<CResizableDialog*>(this);
}

void CResizableDialog::ScrollIfLargerThanScreen() {
  if (m_pScroll || !m_bInitDone) return;
  const QSize need = MinTrackSize();
  const QSize inside = AvailableInsideSize(this);
  if (!need.isValid() || !inside.isValid() || (need.width() <= inside.width() && need.height() <= inside.height()))
    return;
  auto* area = new CFormScrollArea(this);
  // With one scroll bar the corner stays free, so the bar ends beside the grip, not under it.
  area->setCornerWidget(new QWidget);
  auto* contents = new QWidget;
  // The controls move at their places into contents of the dialog's size: the margins of their
  // anchors, measured in the dialog, hold in the contents as they are.
  contents->resize(size());
  const QObjectList children = this->children();  // in stacking order, kept by moving in turn
  for (QObject* object : children) {
    auto* w = qobject_cast<QWidget*>(object);
    if (!w || w->isWindow() || w == area || w == SizeGrip()) continue;
    const bool hidden = w->isHidden() && w->testAttribute(Qt::WA_WState_ExplicitShowHide);
    const QRect geometry = w->geometry();
    w->setParent(contents);
    w->setGeometry(geometry);
    w->setHidden(hidden);
  }
  contents->setMinimumSize(need);
  area->setWidgetResizable(true);
  area->setWidget(contents);
  m_pScroll = area;
  m_pContents = contents;
  contents->installEventFilter(new ResizeFollower(contents, [this] {
    if (m_bInitDone) ArrangeLayout();
  }));
  area->setGeometry(rect());
  area->show();
  UpdateSizeGrip();
  // The window may now be as small as the area; it shows as much as fits, with room for the
  // scroll bar of the direction that is cut.
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  QSize want = size().expandedTo(need);
  if (want.height() > inside.height()) want.rwidth() += bar;
  if (want.width() > inside.width()) want.rheight() += bar;
  setMinimumSize(minimumSize().boundedTo(inside));
  resize(want.boundedTo(inside));
}

void CResizableDialog::setVisible(bool visible) {
  // Stored and computed placements alike are kept on the screen.
  if (visible) {
    InitDialog();
    ScrollIfLargerThanScreen();
    KeepOnScreenBeforeShow(this);
  }
  QDialog::setVisible(visible);
  if (visible) KeepOnScreenAfterShow(this);
  if (isVisible()) NoteShown();
}

void CResizableDialog::EnableSaveRestore(const QString& section, bool rectOnly) {
  CResizableState::EnableSaveRestore(section, rectOnly, m_bInitDone);
}

void CResizableDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // The scrolled contents follow the scroll area and lay their controls out as they change.
  if (m_pScroll) m_pScroll->setGeometry(rect());
  else if (m_bInitDone) ArrangeLayout();
}

bool CResizableDialog::focusNextPrevChild(bool next) {
  return KeepFocusOfDisabledControl(this) || QDialog::focusNextPrevChild(next);
}
