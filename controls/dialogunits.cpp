#include "controls/dialogunits.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTabWidget>
#include <QTimer>
#include <QAbstractScrollArea>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/formscrolling.h"
#include "controls/headerctrl.h"
#include "controls/windowplacement.h"

namespace {

// a * b / c rounded to the nearest integer, halves away from zero.
int MulDiv(int a, int b, int c) {
  const long long p = static_cast<long long>(a) * b;
  const long long q = (std::llabs(p) + c / 2) / c;
  return static_cast<int>(p < 0 ? -q : q);
}

}  // namespace

CDialogUnits CDialogUnits::ForFont(const QFont& font) {
  const QFontMetrics fm(font);
  const int letters = fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  return {std::max(1, (letters / 26 + 1) / 2), std::max(1, fm.height())};
}

CDialogUnits CDialogUnits::ForWidget(const QWidget* widget) {
  return ForFont(widget ? widget->font() : QApplication::font());
}

int CDialogUnits::X(int units) const { return MulDiv(units, m_baseX, 4); }
int CDialogUnits::Y(int units) const { return MulDiv(units, m_baseY, 8); }

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const {
  const QPoint topLeft(X(x), Y(y));
  return {topLeft, QPoint(X(x + cx), Y(y + cy)) - QPoint(1, 1)};
}

void CDialogUnits::Place(QWidget* widget, int x, int y, int cx, int cy) const {
  if (widget) widget->setGeometry(Rect(x, y, cx, cy));
}

int GetDlgTextWidth(const QString& text, const QWidget* dialog) {
  return QFontMetrics(dialog ? dialog->font() : QApplication::font()).horizontalAdvance(text);
}

int TitleNeedWidth(const QWidget* window) {
  // Room for the icon, the minimise, maximise and close buttons and the borders, as the common
  // window managers draw them.
  constexpr int kTitleBarExtras = 120;
  QFont font = window->font();
  font.setBold(true);
  return QFontMetrics(font).horizontalAdvance(window->windowTitle()) + kTitleBarExtras;
}

void FitWidthToTitle(QWidget* window) { window->setMinimumWidth(std::max(window->minimumWidth(), TitleNeedWidth(window))); }

// ---- Fitting placed controls to the font really used ----

int TextNeedWidth(const QWidget* control) {
  if (!control) return 0;
  if (const auto* label = qobject_cast<const QLabel*>(control)) {
    if (label->wordWrap() || label->text().isEmpty()) return 0;
    return label->sizeHint().width();
  }
  if (const auto* push = qobject_cast<const QPushButton*>(control)) {
    if (push->text().isEmpty()) return 0;
    // The text with the style's frame and margin on each side, as the button draws it; not the
    // style's minimum button width, which a small template button need not have.
    const QStyle* style = push->style();
    const int frame = style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, push);
    const int margin = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, push);
    int need = push->fontMetrics().size(Qt::TextShowMnemonic, push->text()).width() + 2 * frame + margin;
    if (!push->icon().isNull()) need += push->iconSize().width() + 4;
    return need;
  }
  if (qobject_cast<const QCheckBox*>(control) || qobject_cast<const QRadioButton*>(control)) {
    const auto* button = static_cast<const QAbstractButton*>(control);
    return button->text().isEmpty() ? 0 : button->sizeHint().width();
  }
  if (const auto* combo = qobject_cast<const QComboBox*>(control); combo && !combo->isEditable()) {
    // A drop-down list shows its choice whole: the widest entry beside the arrow.
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
      widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    if (widest == 0) return 0;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = false;
    option.frame = combo->hasFrame();
    const QSize text(widest, combo->fontMetrics().height());
    return combo->style()->sizeFromContents(QStyle::CT_ComboBox, &option, text, combo).width();
  }
  if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
    if (group->title().isEmpty()) return 0;
    // The caption alone: what holds the group box's controls is measured from them.
    QGroupBox probe(group->title());
    probe.setFont(group->font());
    probe.setCheckable(group->isCheckable());
    probe.setStyle(group->style());
    return probe.minimumSizeHint().width();
  }
  return 0;
}

int HeaderSectionNeed(const QHeaderView* header, int logicalIndex) {
  if (!header || !header->model() || header->isSectionHidden(logicalIndex)) return 0;
  const QString text = header->model()->headerData(logicalIndex, header->orientation(), Qt::DisplayRole).toString();
  if (text.isEmpty()) return 0;
  if (const auto* own = qobject_cast<const CHeaderCtrl*>(header)) {
    // The own headers draw the text between spacings, after the item's image.
    int need = header->fontMetrics().horizontalAdvance(text) + 2 * own->m_iSpacing + 1;
    if (own->GetItemImage(logicalIndex) > 0 && own->m_sizeImage.width() > 0)
      need += own->m_sizeImage.width() + own->m_iSpacing;
    return need;
  }
  return header->sectionSizeHint(logicalIndex);
}

namespace {

// Widens the list columns whose headings would be elided.
void FitHeadings(QWidget* control) {
  for (QHeaderView* header : control->findChildren<QHeaderView*>()) {
    if (header->orientation() != Qt::Horizontal || header->isHidden()) continue;
    for (int i = 0; i < header->count(); ++i) {
      // A column of no width is one the list hides.
      const int need = HeaderSectionNeed(header, i);
      if (header->sectionSize(i) > 0 && need > header->sectionSize(i)) header->resizeSection(i, need);
    }
  }
}

// A container whose children are placed by hand (no layout), which grows with them.
bool IsPlacedContainer(const QWidget* w) {
  if (w->layout()) return false;
  const QMetaObject* meta = w->metaObject();
  if (meta != &QWidget::staticMetaObject && meta != &QFrame::staticMetaObject && !qobject_cast<const QGroupBox*>(w))
    return false;
  for (const QObject* child : w->children())
    if (child->isWidgetType() && !static_cast<const QWidget*>(child)->isWindow()) return true;
  return false;
}

struct Placed {
  QWidget* w;
  QRect orig;
  QRect now;
};

// Along one axis (x when `horizontal`, else y): start and length of a rectangle, and whether two
// rectangles share a stretch of the other axis.
int Start(const QRect& r, bool horizontal) { return horizontal ? r.left() : r.top(); }
int Length(const QRect& r, bool horizontal) { return horizontal ? r.width() : r.height(); }
bool Across(const QRect& a, const QRect& b, bool horizontal) {
  return horizontal ? a.top() < b.top() + b.height() && b.top() < a.top() + a.height()
                    : a.left() < b.left() + b.width() && b.left() < a.left() + a.width();
}

// Relax along one axis until nothing moves: a control after another (right of it, or below it)
// across a shared stretch keeps its distance from it; a control that holds another (a group
// box, a frame) keeps its margin around it.
void Push(std::vector<Placed>& items, bool horizontal) {
  const int n = int(items.size());
  for (int round = 0; round < 4 * n + 4; ++round) {
    bool changed = false;
    for (Placed& A : items) {
      for (Placed& B : items) {
        if (&A == &B || !Across(A.orig, B.orig, horizontal)) continue;
        const int aEnd = Start(A.orig, horizontal) + Length(A.orig, horizontal);
        if (A.orig.contains(B.orig) && A.orig != B.orig) {
          const int margin = aEnd - (Start(B.orig, horizontal) + Length(B.orig, horizontal));
          const int length = Start(B.now, horizontal) + Length(B.now, horizontal) + margin - Start(A.now, horizontal);
          if (length > Length(A.now, horizontal)) {
            horizontal ? A.now.setWidth(length) : A.now.setHeight(length);
            changed = true;
          }
        } else if (Start(B.orig, horizontal) >= aEnd) {
          const int start =
              Start(A.now, horizontal) + Length(A.now, horizontal) + (Start(B.orig, horizontal) - aEnd);
          if (start > Start(B.now, horizontal)) {
            horizontal ? B.now.moveLeft(start) : B.now.moveTop(start);
            changed = true;
          }
        }
      }
    }
    if (!changed) break;
  }
}

QRect Extent(const std::vector<Placed>& items, bool fitted) {
  QRect extent;
  for (const Placed& p : items) extent |= fitted ? p.now : p.orig;
  return extent;
}

}  // namespace

QSize FitTemplateControls(QWidget* container) {
  if (!container || container->layout()) return {};
  std::vector<Placed> items;
  for (QObject* object : container->children()) {
    if (!object->isWidgetType()) continue;
    auto* w = static_cast<QWidget*>(object);
    if (w->isWindow() || qobject_cast<QSizeGrip*>(w)) continue;
    QSize need(TextNeedWidth(w), 0);
    if (IsPlacedContainer(w)) need.rwidth() = std::max(need.width(), w->width() + FitTemplateControls(w).width());
    // Whatever lays out its own contents (a tab control with its pages, a panel with a layout)
    // gets the size those contents ask for.
    // (at least their minimum width; their preferred height, which rows of controls do not
    // exceed by much where a preferred width would be all edits at their widest).
    if (qobject_cast<QTabWidget*>(w) || (w->layout() && !qobject_cast<QAbstractScrollArea*>(w)))
      need = need.expandedTo(QSize(w->minimumSizeHint().width(), w->sizeHint().height()));
    FitHeadings(w);
    items.push_back({w, w->geometry(), QRect(w->pos(), w->size().expandedTo(need))});
  }
  const QRect before = Extent(items, false);
  Push(items, true);
  Push(items, false);
  for (const Placed& p : items)
    if (p.now != p.orig) p.w->setGeometry(p.now);
  const QRect after = Extent(items, true);
  if (before.isEmpty()) return {};
  return {std::max(0, after.right() - before.right()), std::max(0, after.bottom() - before.bottom())};
}

QRect ClampToArea(const QRect& frame, const QRect& available) {
  if (available.isEmpty()) return frame;
  QRect r(frame.topLeft(), frame.size().boundedTo(available.size()));
  if (r.right() > available.right()) r.moveRight(available.right());
  if (r.bottom() > available.bottom()) r.moveBottom(available.bottom());
  if (r.left() < available.left()) r.moveLeft(available.left());
  if (r.top() < available.top()) r.moveTop(available.top());
  return r;
}

QSize MinimumInsideSize(const QSize& outer, const QMargins& frame, const QRect& available) {
  const QSize bounded = available.isEmpty() ? outer : outer.boundedTo(available.size());
  return bounded.shrunkBy(frame).expandedTo(QSize(0, 0));
}

namespace {

// The scroll area that ScrollContentsToFit puts into a window.
constexpr char kFitScrollName[] = "screenFitScroll";

// Set by tests in place of the window system's frames (SetWindowFrameReaderForTests).
std::function<QMargins(const QWidget*)>& FrameReader() {
  static std::function<QMargins(const QWidget*)> reader;
  return reader;
}

QMargins OwnFrame(const QWidget* w) { return OwnWindowFrame(w); }

const QWidget* OwnerOf(const QWidget* window) {
  return window->parentWidget() ? window->parentWidget()->window() : nullptr;
}

// A window placed before (a stored placement, or shown before) is on the screen its rectangle
// lands on; one never placed opens over its owner.
QScreen* ScreenOf(const QWidget* window) {
  if (window->testAttribute(Qt::WA_Moved))
    if (QScreen* screen = ScreenForRect(window->geometry().marginsAdded(WindowFrameMargins(window)))) return screen;
  const QWidget* owner = OwnerOf(window);
  return owner && owner->isVisible() ? owner->screen() : window->screen();
}

// What a window's layout needs at least, and what it would like.
QSize LayoutMinimum(QWidget* window) {
  QLayout* layout = window->layout();
  if (!layout) return {};
  layout->activate();
  return layout->totalMinimumSize();
}

// The size a window laid out by a layout asks for, with no more width than `inside` has: its
// layout's size hint (a height that depends on the width taken at that width), never below its
// minimum.
QSize NaturalSize(QWidget* window, const QSize& inside) {
  QLayout* layout = window->layout();
  if (!layout) return window->size();
  layout->activate();
  QSize natural = layout->totalSizeHint().expandedTo(layout->totalMinimumSize());
  // Once its contents scroll, the window asks for the size of the scroll area, which Qt keeps
  // small: the contents' own size is put in its place.
  if (auto* area = window->findChild<QScrollArea*>(QLatin1String(kFitScrollName), Qt::FindDirectChildrenOnly);
      area && area->widget()) {
    const int frame = 2 * area->frameWidth();
    natural += area->widget()->sizeHint() + QSize(frame, frame) - area->sizeHint();
  }
  if (layout->hasHeightForWidth()) {
    natural.setWidth(std::min(natural.width(), std::max(inside.width(), layout->totalMinimumSize().width())));
    natural.setHeight(layout->totalHeightForWidth(natural.width()));
  }
  return natural;
}

// Puts a window with a layout whose minimum is larger than `inside` into a scroll area, at a
// size that shows as much of `whole` (what the window would show without scrolling) as `inside`
// has room for. False when it needed none.
bool ScrollLayoutWindowIfLarger(QWidget* window, const QSize& inside, QSize whole) {
  const QSize need = LayoutMinimum(window);
  if (!need.isValid() || (need.width() <= inside.width() && need.height() <= inside.height())) return false;
  whole = whole.expandedTo(need);
  if (!ScrollContentsToFit(window)) return false;
  // The window's minimum is still the one its former layout set, which the contents took with
  // them, and a window is never made smaller than its minimum: the new layout (the scroll area
  // above the buttons) sets its own first.
  window->layout()->activate();
  // Room for the scroll bar of the direction that is cut, then no more than the area has.
  const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
  QSize want = whole;
  if (whole.height() > inside.height()) want.rwidth() += bar;
  if (want.width() > inside.width()) want.rheight() += bar;
  window->resize(want.boundedTo(inside));
  return true;
}

}  // namespace

QMargins OwnWindowFrame(const QWidget* w) {
  if (!w) return {};
  if (FrameReader()) return FrameReader()(w);
  return QMargins(w->geometry().left() - w->frameGeometry().left(), w->geometry().top() - w->frameGeometry().top(),
                  w->frameGeometry().right() - w->geometry().right(),
                  w->frameGeometry().bottom() - w->geometry().bottom());
}

void SetWindowFrameReaderForTests(std::function<QMargins(const QWidget*)> reader) { FrameReader() = std::move(reader); }

QMargins WindowFrameMargins(const QWidget* window) {
  if (!window) return {};
  QMargins frame = OwnFrame(window);
  if (!frame.isNull()) return frame;
  if (const QWidget* owner = OwnerOf(window); owner && owner->isVisible()) frame = OwnFrame(owner);
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (!frame.isNull()) break;
    if (other != window && other->isVisible() && (other->windowType() == Qt::Window || other->windowType() == Qt::Dialog))
      frame = OwnFrame(other);
  }
  // Nothing framed yet: a title bar and a thin border, as window managers draw them.
  return frame.isNull() ? QMargins(4, 30, 4, 4) : frame;
}

QSize AvailableInsideSize(const QWidget* window) {
  QScreen* screen = window ? ScreenOf(window) : nullptr;
  if (!screen) return {};
  const QRect available = screen->availableGeometry();
  return MinimumInsideSize(available.size(), WindowFrameMargins(window), available);
}

bool ScrollContentsToFit(QWidget* window) {
  QLayout* top = window ? window->layout() : nullptr;
  if (!top || window->findChild<QScrollArea*>(QLatin1String(kFitScrollName), Qt::FindDirectChildrenOnly)) return false;
  const QMargins margins = top->contentsMargins();
  // The button boxes placed by the window's layout itself stay outside, in the same order.
  QList<QWidget*> buttons;
  for (int i = 0; i < top->count(); ++i)
    if (auto* box = qobject_cast<QDialogButtonBox*>(top->itemAt(i)->widget())) buttons << box;
  for (QWidget* box : buttons) top->removeWidget(box);
  auto* area = new CFormScrollArea(window);
  area->setObjectName(QLatin1String(kFitScrollName));
  area->setWidgetResizable(true);
  auto* contents = new QWidget;
  contents->setLayout(top);  // takes the layout from the window, and its controls with it
  area->setWidget(contents);
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(area, 1);
  if (!buttons.isEmpty()) {
    auto* row = new QVBoxLayout;
    row->setContentsMargins(margins.left(), 0, margins.right(), margins.bottom());
    for (QWidget* box : buttons) row->addWidget(box);
    layout->addLayout(row);
    top->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
  }
  return true;
}

void KeepOnScreen(QWidget* window) {
  if (!window || !window->isWindow()) return;
  QScreen* screen = ScreenOf(window);
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  // The frame the window manager adds; before the window is first mapped that of its owner,
  // which has the same decorations, or of another window on screen, or a usual one: otherwise
  // its title bar could be placed above the top of the screen.
  const QMargins frame = WindowFrameMargins(window);
  // A layout that cannot become as small as the area lets its contents scroll instead.
  ScrollLayoutWindowIfLarger(window, available.size().shrunkBy(frame), window->size());
  const QRect outer = window->geometry().marginsAdded(frame);
  const QRect fitted = ClampToArea(outer, available);
  if (fitted == outer) return;
  const QRect inner = fitted.marginsRemoved(frame);
  if (inner.size() != window->size()) {
    window->setMinimumSize(window->minimumSize().boundedTo(inner.size()));
    window->resize(inner.size());
  }
  // Placed by its inside, which the window manager frames where the frame was reckoned, framed
  // already or not: moved by a frame that Qt takes as none (not framed yet, also just after it
  // was shown), its inside would land where the title bar belongs and the title bar above it.
  window->setGeometry(inner);
}

void BringWindowToFront(QWidget* window) {
  if (!window) return;
  window->raise();
  window->activateWindow();
}

void KeepOnScreenBeforeShow(QWidget* window) {
  if (window && window->testAttribute(Qt::WA_Moved)) KeepOnScreen(window);
}

namespace {

bool PlacedByItsFrame(const QWidget* window) {
  return window->isVisible() && !(window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen));
}

// True when the top of the frame around `window`, its title bar, lies above the available area
// of its screen, out of the pointer's reach.
bool TitleBarAboveArea(const QWidget* window) {
  QScreen* screen = ScreenOf(window);
  return screen && window->geometry().top() - WindowFrameMargins(window).top() < screen->availableGeometry().top();
}

// Keeps a dialog placed by the program on its screen while the window manager frames and
// places it, in an order that varies: the frame may become known to the program with no event
// of the window's own, and a window manager may place the window after the program did.
// - While it opens (a few looks in its first seconds), the window is fitted again whenever its
//   frame, known by then, sticks out of the area.
// - Whenever a move or an expose leaves its title bar above the area, out of the pointer's
//   reach, it is brought back; other moves are the operator's own and are left alone.
class CTitleBarKeeper : public QObject {
 public:
  explicit CTitleBarKeeper(QWidget* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
    if (window->isVisible()) LookWhileOpening();
  }
  void Check() {
    if (m_window && PlacedByItsFrame(m_window) && TitleBarAboveArea(m_window)) KeepOnScreen(m_window);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != m_window) return false;
    if (event->type() == QEvent::Show) {
      LookWhileOpening();
    } else if (event->type() == QEvent::Move) {
      // Looked at once the move has been taken in, not from inside it.
      QTimer::singleShot(0, this, [this] { Check(); });
    }
    return false;
  }

 private:
  void LookWhileOpening() {
    for (int ms : {0, 100, 300, 700, 1500, 3000}) QTimer::singleShot(ms, this, [this] { CheckOpening(); });
  }
  void CheckOpening() {
    if (!m_window || !PlacedByItsFrame(m_window)) return;
    QScreen* screen = ScreenOf(m_window);
    if (screen && !screen->availableGeometry().contains(m_window->geometry().marginsAdded(WindowFrameMargins(m_window))))
      KeepOnScreen(m_window);
  }

  QPointer<QWidget> m_window;
};

// A window fitted to its screen with a frame reckoned before the window manager framed it is
// fitted again once its own frame is there, which may be larger.
void KeepOnScreenWhenFramed(QWidget* window) {
  static constexpr char kWatched[] = "pellaroFrameWatched";
  if (window->property(kWatched).toBool()) return;
  window->setProperty(kWatched, true);
  auto* keeper = new CTitleBarKeeper(window);
  WatchWindowFrame(
      window,
      [window] {
        if (PlacedByItsFrame(window)) KeepOnScreen(window);
      },
      [keeper] { keeper->Check(); });
}

}  // namespace

void KeepOnScreenAfterShow(QWidget* window) {
  if (!window) return;
  KeepOnScreen(window);
  window->setAttribute(Qt::WA_Moved);
  KeepOnScreenWhenFramed(window);
}

namespace {

// Fits each dialog with a layout of its own to its screen as it is being shown: before it is
// placed (QDialog centres it over its owner with the size it has then) and mapped.
class DialogsFitTheScreen : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || event->spontaneous() || !watched->isWidgetType()) return false;
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog || !dialog->isWindow() || !dialog->layout() || qobject_cast<QMessageBox*>(dialog)) return false;
    QScreen* screen = ScreenOf(dialog);
    if (!screen) return false;
    const QSize inside = MinimumInsideSize(screen->availableGeometry().size(), WindowFrameMargins(dialog),
                                           screen->availableGeometry());
    // A dialog that its code did not size opens at the size its layout asks for, as far as the
    // screen has room (Qt would have made it no larger than two thirds of the screen, squeezing
    // controls below the size they ask for); a dialog sized by its code keeps its size.
    const bool sizedByItself = dialog->testAttribute(Qt::WA_Resized);
    const QSize whole = sizedByItself ? dialog->size() : NaturalSize(dialog, inside);
    const bool larger = whole.width() > inside.width() || whole.height() > inside.height();
    if (!ScrollLayoutWindowIfLarger(dialog, inside, whole) && whole != dialog->size())
      dialog->resize(whole.boundedTo(inside));
    if (dialog->width() > inside.width() || dialog->height() > inside.height()) dialog->resize(dialog->size().boundedTo(inside));
    dialog->setAttribute(Qt::WA_Resized, sizedByItself);
    KeepOnScreenWhenFramed(dialog);
    // As large as the area, the dialog may be placed over its owner with part of its frame
    // beyond the area's edge: once placed and framed, it is moved onto the area.
    if (larger) {
      QTimer::singleShot(0, dialog, [dialog] {
        if (dialog->isVisible()) KeepOnScreen(dialog);
      });
    }
    return false;
  }
};

}  // namespace

void InstallDialogsFitTheScreen() {
  static QPointer<DialogsFitTheScreen> installed;
  if (installed || !qApp) return;
  installed = new DialogsFitTheScreen(qApp);
  qApp->installEventFilter(installed);
}
