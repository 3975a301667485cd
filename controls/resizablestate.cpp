#include "controls/resizablestate.h"

#include <QApplication>
#include <QEvent>
#include <QSizeGrip>
#include <QStyle>
#include <QWidget>
#include <functional>

#include "controls/windowplacement.h"
#include "platform/profile.h"

// ---- Grip ----

namespace {

// Keeps the grip in its corner: watches the window for size, state and direction changes.
class GripFollower : public QObject {
 public:
  GripFollower(QObject* parent, std::function<void()> update) : QObject(parent), m_update(std::move(update)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Resize: case QEvent::WindowStateChange: case QEvent::LayoutDirectionChange:
        m_update();
        break;
      default:
        break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> m_update;
};

}  // namespace

CResizableGrip::CResizableGrip() {
  const int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  m_sizeGrip = QSize(extent, extent);
}

CResizableGrip::~CResizableGrip() { delete m_wndGrip.data(); }

bool CResizableGrip::CreateSizeGrip() {
  QWidget* wnd = GetResizableWnd();
  if (!wnd) return false;
  if (!m_wndGrip) {
    m_wndGrip = new QSizeGrip(wnd);
    m_wndGrip->setFixedSize(m_sizeGrip);
    wnd->installEventFilter(new GripFollower(m_wndGrip, [this] { UpdateSizeGrip(); }));
  }
  UpdateSizeGrip();
  m_wndGrip->show();
  return true;
}

void CResizableGrip::UpdateSizeGrip() {
  QWidget* wnd = GetResizableWnd();
  if (!wnd || !m_wndGrip) return;
  // QSizeGrip sizes the corner of the window it sits in: bottom-left in a right-to-left window.
  const QRect client = wnd->rect();
  const int x = wnd->isRightToLeft() ? client.left() : client.right() + 1 - m_sizeGrip.width();
  m_wndGrip->move(x, client.bottom() + 1 - m_sizeGrip.height());
  m_wndGrip->raise();
  m_wndGrip->setEnabled(!wnd->isMaximized());
}

// ---- Limits ----

void CResizableMinMax::SetMinTrackSize(const QSize& size) {
  m_bUseMinTrack = true;
  m_ptMinTrackSize = size;
}

void CResizableMinMax::SetMaxTrackSize(const QSize& size) {
  m_bUseMaxTrack = true;
  m_ptMaxTrackSize = size;
}

void CResizableMinMax::ResetAllRects() {
  m_bUseMinTrack = m_bUseMaxTrack = false;
  m_ptMinTrackSize = m_ptMaxTrackSize = QSize();
}

void CResizableMinMax::ApplyMinMax(QWidget* wnd) const {
  if (!wnd) return;
  if (m_bUseMinTrack) wnd->setMinimumSize(m_ptMinTrackSize);
  if (m_bUseMaxTrack) wnd->setMaximumSize(m_ptMaxTrackSize);
}

// ---- Placement ----

QString CStoredPlacement::Format() const {
  return QString::asprintf("%d,%d,%d,%d,%d,%d", rect.left(), rect.top(), rect.left() + rect.width(),
                           rect.top() + rect.height(), showCmd, flags);
}

std::optional<CStoredPlacement> CStoredPlacement::Parse(const QString& text) {
  const QStringList fields = text.split(QLatin1Char(','));
  if (fields.size() != 6) return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    bool ok = false;
    v[i] = fields[i].trimmed().toInt(&ok, 10);
    if (!ok) return std::nullopt;
  }
  if (v[2] <= v[0] || v[3] <= v[1]) return std::nullopt;
  CStoredPlacement p;
  p.rect = QRect(QPoint(v[0], v[1]), QPoint(v[2] - 1, v[3] - 1));
  p.showCmd = v[4];
  p.flags = v[5];
  return p;
}

void CResizableState::EnableSaveRestore(const QString& section, bool rectOnly, bool initialized) {
  m_sSection = section;
  m_bRectOnly = rectOnly;
  m_bEnableSaveRestore = true;
  m_bLoadPending = !initialized;
  if (initialized) LoadWindowRect(section, rectOnly);
}

void CResizableState::LoadPendingPlacement() {
  if (!m_bLoadPending) return;
  m_bLoadPending = false;
  LoadWindowRect(m_sSection, m_bRectOnly);
}

void CResizableState::SavePlacementIfEnabled() {
  // The window is going away: a store that cannot take its placement is told without waiting.
  if (m_bEnableSaveRestore && m_bShown && !SaveWindowRect(m_sSection, m_bRectOnly)) TellSettingsNotSaved(false);
}

bool CResizableState::SaveWindowRect(const QString& section, bool rectOnly) {
  const QWidget* wnd = GetResizableWnd();
  if (!wnd) return false;
  CStoredPlacement p;
  if (rectOnly) {
    p.rect = wnd->geometry();
  } else {
    const Qt::WindowStates state = wnd->windowState();
    p.rect = wnd->normalGeometry().isValid() ? wnd->normalGeometry() : wnd->geometry();
    p.showCmd = state & Qt::WindowMinimized ? 2 : state & Qt::WindowMaximized ? 3 : 1;
    p.flags = (state & Qt::WindowMinimized) && (state & Qt::WindowMaximized) ? 2 : 0;
  }
  return CProfile::WriteProfileString(section, QString::fromLatin1(kWindowPlacementValue), p.Format());
}

bool CResizableState::LoadWindowRect(const QString& section, bool rectOnly) {
  QWidget* wnd = GetResizableWnd();
  const QString text = CProfile::GetProfileString(section, QString::fromLatin1(kWindowPlacementValue));
  if (!wnd || text.isEmpty()) return false;
  const std::optional<CStoredPlacement> p = CStoredPlacement::Parse(text);
  if (!p) return false;
  // The screens may have changed since the value was written: the rectangle is brought onto the
  // screen it lands on now, or onto the primary one.
  Qt::WindowStates state = rectOnly ? wnd->windowState() : Qt::WindowStates();
  if (!rectOnly) {
    switch (p->showCmd) {
      case 3:  // maximised
        state = Qt::WindowMaximized;
        break;
      case 2: case 6: case 7:  // minimised
        state = Qt::WindowMinimized;
        if (p->flags & 2) state |= Qt::WindowMaximized;
        break;
      default:
        break;
    }
  }
  PlaceOnScreen(wnd, p->rect, state);
  return true;
}
