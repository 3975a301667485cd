// Every window of the program at the size it opens with: each text is shown whole (its title in
// the title bar, drop-down lists with their widest entry, buttons with glyphs the fonts have,
// status boxes with their longest message), no two controls are drawn over each other, the
// window fits a 1280 x 800 screen and, framed by a window manager, a 1366 x 768 one and, with an
// owner, opens over it. Radio buttons are announced as radio buttons. The windows are one list; a new window is one more line in it. The windows with
// glyph buttons or controls without a text of their own give every control a name to read. Every
// text box, spin box and drop-down list reads as its own label.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSet>
#include <QSizeGrip>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QToolBar>
#include <algorithm>
#include <functional>
#include <memory>

#include "app/aboutdlg.h"
#include "app/childframe.h"
#include "app/customizedlg.h"
#include "app/envimgqdlg.h"
#include "app/envset.h"
#include "app/mainframe.h"
#include "app/windowsdlg.h"
#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/headerctrl.h"
#include "controls/inputangledlg.h"
#include "controls/progdlg.h"
#include "controls/propertysheet.h"
#include "controls/resizablestate.h"
#include "platform/profile.h"
#include "csvlink/checkinformview.h"
#include "csvlink/checkoutformview.h"
#include "csvlink/coldialog.h"
#include "csvlink/confirmowdlg.h"
#include "csvlink/csvwizard.h"
#include "csvlink/progresssetdialogs.h"
#include "csvlink/scanjobformview.h"
#include "csvlink/selectjobdlg.h"
#include "csvlink/wizcolumnlist.h"
#include "docview/scanprefdoc.h"
#include "formviews.h"
#include "editor/customprintdlg.h"
#include "editor/inserpagedlg.h"
#include "editor/swappagedlg.h"
#include "imagefiles/gui/ftpdlg.h"
#include "imagefiles/gui/lprprintdlgs.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scan/gui/scsitest.h"
#include "scanui/customsizedlg.h"
#include "scanui/rotatedlg.h"
#include "scanui/scanprefview.h"
#include "scanui/sheetenlargedlg.h"
#include "scanui/strannDlg.h"
#include "settings/appstate.h"
#include "testsupport.h"
#include "viewer/filerenamedlg.h"

namespace {

const QRect kScreen(0, 0, 1280, 800);
// A common laptop screen, and what a window manager adds around a window: a title bar holding
// the title between the window's icon and its three buttons, and a thin border.
const QSize kLowScreen(1366, 768);
constexpr int kTitleBarHeight = 30;
constexpr int kTitleBarButtons = 110;
constexpr int kBorder = 4;

// What one window needs: a document, a main frame for the shell's dialogs, a printer.
struct Env {
  CAppStateScope scope;
  CScriptedUIServices ui;
  std::unique_ptr<CScanPrefDoc> doc;
  std::unique_ptr<CMainFrame> frame;
  QPrinter printer;
  std::vector<QPointer<QWidget>> made;

  Env() {
    SetUIServices(&ui);
    doc = std::make_unique<CScanPrefDoc>();
    doc->OnNewDocument();
  }
  ~Env() {
    for (QPointer<QWidget>& w : made) delete w.data();
    frame.reset();
    doc.reset();
    SetUIServices(nullptr);
  }
  CMainFrame& Frame() {
    if (!frame) frame = std::make_unique<CMainFrame>(scope.state());
    return *frame;
  }
  // A form view of the document, as large as its whole form: what the main window gives it.
  QWidget* View(CScanDocFormView* view) { return AddFormView(*doc, made, view); }
  CScanPrefView& ScanView() { return AddScanView(*doc, made); }
};

struct WindowCase {
  const char* name;
  std::function<QWidget*(Env&)> open;
};

// The program's windows: dialogs, property sheets and wizards (with all their pages) and form views.
const WindowCase kWindows[] = {
    {"scan settings view", [](Env& e) -> QWidget* { return &e.ScanView(); }},
    {"scan job view", [](Env& e) { return e.View(new CScanjobFormView); }},
    {"check-in view",
     [](Env& e) -> QWidget* {
       auto* view = new CCheckinFormView;
       e.View(view);
       view->show();  // its first showing puts its first message in the status box
       // It hides its details panel just after it first shows; the panel is looked at as the
       // operator opens it again.
       EXPECT_TRUE(WaitUntil([view] { return !view->m_tabs->isVisible(); }));
       view->m_btnDetails->click();
       QApplication::processEvents();
       // The status box with the longest of its messages: three lines.
       if (auto* status = GetDlgItemAs<QPlainTextEdit>(view, 1015)) status->setPlainText(LoadStringRes(3514));
       return view;
     }},
    {"check-out view", [](Env& e) { return e.View(new CCheckoutFormView); }},
    {"scan preview", [](Env& e) { return CScanPrefView::MakePreviewDialog(e.ScanView()); }},
    {"main window",
     [](Env& e) -> QWidget* {
       CChildFrame::SetViewFactory(CChildFrame::Kind::ScanSettings,
                                   [](CScanPrefDoc& doc) -> CScanDocFormView* { return new CScanPrefView(doc); });
       CChildFrame::SetViewFactory(CChildFrame::Kind::Scanjob, [](CScanPrefDoc&) -> CScanDocFormView* { return new CScanjobFormView; });
       CChildFrame::SetViewFactory(CChildFrame::Kind::Checkin, [](CScanPrefDoc&) -> CScanDocFormView* { return new CCheckinFormView; });
       CChildFrame::SetViewFactory(CChildFrame::Kind::Checkout, [](CScanPrefDoc&) -> CScanDocFormView* { return new CCheckoutFormView; });
       auto* doc = new CScanPrefDoc(&e.Frame());  // goes with the window
       doc->OnNewDocument();
       e.Frame().AddChildFrame(new CChildFrame(*doc));
       for (auto kind : {CChildFrame::Kind::ScanSettings, CChildFrame::Kind::Scanjob, CChildFrame::Kind::Checkin,
                         CChildFrame::Kind::Checkout})
         CChildFrame::SetViewFactory(kind, nullptr);
       if (!e.Frame().ApplyDefaultPlacement()) e.Frame().setWindowState(Qt::WindowMaximized);
       return &e.Frame();
     }},
    {"about", [](Env&) { return new CAboutDlg; }},
    {"toolbar customisation", [](Env& e) { return new CCustomizeDlg(&e.Frame(), e.Frame().actions()); }},
    {"window manager", [](Env& e) { return new CWindowsDlg(e.Frame().findChild<QMdiArea*>()); }},
    {"environment settings", [](Env& e) { return new CEnvSet(e.scope.state(), 0); }},
    {"image quality settings", [](Env&) { return new CEnvImgQDlg; }},
    {"overwrite confirmation", [](Env&) { return new CConfirmOWDlg; }},
    {"CSV column", [](Env&) { return new colDialog; }},
    {"CSV column title", [](Env&) { return new CColTitleDlg; }},
    {"job choice", [](Env&) { return new CSelectJobDlg; }},
    {"progress file overwrite", [](Env&) { return new COverwriteDlg; }},
    {"progress file name", [](Env&) { return new CGetfilenameDlg; }},
    {"CSV linkage wizard", [](Env&) { return new CCSVWizard; }},
    {"rotation per paper size", [](Env&) { return new CRotateDlg; }},
    {"standard-size correction", [](Env&) { return new CCustomSizeDlg; }},
    {"text stamp", [](Env&) { return new CStrAnnDlg; }},
    {"scale from paper sizes", [](Env&) { return new CSheetEnlargeDlg; }},
    {"print", [](Env& e) { return new CCustomPrintDlg(&e.printer); }},
    {"printing", [](Env&) { return new CPrintingDialog(QStringLiteral("a.tif"), QStringLiteral("printer"), QStringLiteral("port"), nullptr); }},
    {"page insertion", [](Env&) { return new CInserpageDlg; }},
    {"page swap", [](Env&) { return new CSwapPageDlg; }},
    {"file-name tool", [](Env& e) { return new CFileRenameDlg(&e.Frame()); }},
    {"LPR server choice", [](Env&) { return new CSelectFTPDlg; }},
    {"LPR page print", [](Env&) { return new CSelPageFTP; }},
    {"LPR settings", [](Env&) { return new CFtpDlg; }},
    {"scanner information", [](Env&) { return new CScsiTest; }},
    {"progress", [](Env&) { return new CProgDlg; }},
    {"imaging progress", [](Env&) { return new CProgressDlg; }},
    {"rotation by angle", [](Env&) { return new CInputAngleDlg; }},
};

QString Describe(const QWidget* w) {
  QString text;
  if (auto* l = qobject_cast<const QLabel*>(w)) text = l->text();
  else if (auto* b = qobject_cast<const QAbstractButton*>(w)) text = b->text();
  else if (auto* g = qobject_cast<const QGroupBox*>(w)) text = g->title();
  return QStringLiteral("%1 #%2 \"%3\" %4,%5 %6x%7")
      .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(), text)
      .arg(w->x())
      .arg(w->y())
      .arg(w->width())
      .arg(w->height());
}

// The width a control's text needs as its style draws it.
int TextWidth(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w))
    return l->wordWrap() || l->text().isEmpty() ? 0 : l->sizeHint().width();
  if (qobject_cast<const QCheckBox*>(w) || qobject_cast<const QRadioButton*>(w)) {
    auto* b = static_cast<const QAbstractButton*>(w);
    return b->text().isEmpty() ? 0 : b->sizeHint().width();
  }
  if (auto* b = qobject_cast<const QPushButton*>(w)) {
    // Its size hint less the style's minimum width for any button with a text.
    if (b->text().isEmpty()) return 0;
    int need = b->fontMetrics().size(Qt::TextShowMnemonic, b->text()).width() +
               2 * b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
    if (!b->icon().isNull()) need += b->iconSize().width();
    return need;
  }
  if (auto* g = qobject_cast<const QGroupBox*>(w))
    return g->title().isEmpty() ? 0 : g->fontMetrics().size(Qt::TextShowMnemonic, g->title()).width() + 16;
  if (auto* c = qobject_cast<const QComboBox*>(w); c && !c->isEditable()) {
    // A drop-down list: its widest entry in the field beside the arrow.
    int widest = 0;
    for (int i = 0; i < c->count(); ++i) widest = std::max(widest, c->fontMetrics().horizontalAdvance(c->itemText(i)));
    QStyleOptionComboBox option;
    option.initFrom(c);
    const int field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c).width();
    return widest > field ? c->width() + widest - field : 0;
  }
  return 0;
}

// The characters of a button's text that no font on the machine can draw (shown as empty boxes).
QString Undrawable(const QAbstractButton* b) {
  QString missing;
  const QFontMetrics fm(b->font());
  for (char32_t c : b->text().toUcs4())
    if (!QChar::isSpace(c) && !fm.inFontUcs4(c)) missing += QString::fromUcs4(&c, 1);
  return missing;
}

// Where the style draws a group box's frame, in the box's coordinates.
QStyleOptionGroupBox GroupOption(const QGroupBox* group) {
  QStyleOptionGroupBox option;
  option.initFrom(group);
  option.text = group->title();
  option.lineWidth = 1;
  option.textAlignment = group->alignment();
  option.subControls = QStyle::SC_GroupBoxFrame | (group->title().isEmpty() ? QStyle::SC_None : QStyle::SC_GroupBoxLabel);
  option.features = group->isFlat() ? QStyleOptionFrame::Flat : QStyleOptionFrame::None;
  return option;
}
// Inside the frame's lines; with a title, the top line is drawn just under the title.
QRect GroupFrameInside(const QGroupBox* group) {
  const QStyleOptionGroupBox option = GroupOption(group);
  QRect inside = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, group).adjusted(1, 1, -1, -1);
  if (!group->title().isEmpty()) {
    const QRect title = group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
    inside.setTop(std::max(inside.top(), title.bottom() + 3));
  }
  return inside;
}

// Parents whose children are placed by the program (not parts of a Qt control).
bool PlacesChildren(const QWidget* p) {
  if (qobject_cast<const QAbstractScrollArea*>(p) || qobject_cast<const QTabWidget*>(p)) return false;
  const QMetaObject* m = p->metaObject();
  return p->isWindow() || m == &QWidget::staticMetaObject || m == &QFrame::staticMetaObject ||
         qobject_cast<const QGroupBox*>(p) || dynamic_cast<const CPropertyPage*>(p) || p->inherits("QDialog");
}

void CollectFaults(QWidget* window, QSet<QString>& faults) {
  QList<QWidget*> all = window->findChildren<QWidget*>();
  all.prepend(window);
  for (QWidget* w : all) {
    if (w != window && (!w->isVisibleTo(window) || w->isWindow())) continue;
    if (const int need = TextWidth(w); need > w->width())
      faults << QStringLiteral("cut: %1 needs %2").arg(Describe(w)).arg(need);
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && !Undrawable(b).isEmpty())
      faults << QStringLiteral("no glyph for \"%1\": %2").arg(Undrawable(b), Describe(w));
    if (auto* r = qobject_cast<QRadioButton*>(w)) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(r);
      if (!a || a->role() != QAccessible::RadioButton) faults << QStringLiteral("not announced as a radio button: %1").arg(Describe(w));
    }
    // A status box shows its message whole; a box with scroll bars always shown is meant to scroll.
    if (auto* box = qobject_cast<QPlainTextEdit*>(w); box && box->isReadOnly() &&
        box->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOn && box->verticalScrollBar()->maximum() > 0)
      faults << QStringLiteral("cut: %1 shows %2 of its lines").arg(Describe(w)).arg(box->verticalScrollBar()->pageStep());
    if (auto* h = qobject_cast<QHeaderView*>(w); h && h->orientation() == Qt::Horizontal && h->model()) {
      const auto* own = qobject_cast<const CHeaderCtrl*>(h);
      const int margin = own ? own->m_iSpacing : h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
      for (int i = 0; i < h->count(); ++i) {
        const QString text = h->model()->headerData(i, Qt::Horizontal).toString();
        if (h->isSectionHidden(i) || h->sectionSize(i) == 0 || text.isEmpty()) continue;  // a hidden column
        const int need = h->fontMetrics().horizontalAdvance(text) + 2 * margin;
        if (need > h->sectionSize(i))
          faults << QStringLiteral("heading elided: \"%1\" in %2 px, needs %3").arg(text).arg(h->sectionSize(i)).arg(need);
      }
    }
    if (!PlacesChildren(w)) continue;
    QList<QWidget*> kids;
    for (QObject* o : w->children())
      if (o->isWidgetType()) {
        auto* k = static_cast<QWidget*>(o);
        if (!k->isWindow() && k->isVisibleTo(window) && !qobject_cast<QSizeGrip*>(k)) kids << k;
      }
    for (int a = 0; a < kids.size(); ++a)
      for (int b = a + 1; b < kids.size(); ++b) {
        const QRect ra = kids[a]->geometry(), rb = kids[b]->geometry();
        if (ra.intersects(rb) && !ra.contains(rb) && !rb.contains(ra))
          faults << QStringLiteral("overlap: %1 and %2").arg(Describe(kids[a]), Describe(kids[b]));
        // A control placed in a group box's frame keeps off the frame's lines and the title.
        for (auto [outer, inner] : {std::pair(kids[a], kids[b]), std::pair(kids[b], kids[a])}) {
          auto* group = qobject_cast<QGroupBox*>(outer);
          if (!group || !group->geometry().contains(inner->geometry())) continue;
          const QRect placed = inner->geometry().translated(-group->pos());
          if (!GroupFrameInside(group).contains(placed))
            faults << QStringLiteral("across the frame of %1: %2").arg(Describe(group), Describe(inner));
        }
      }
  }
}

// Runs `look` on the window, then with each page of each tab control and sheet in it shown.
void ForEachPage(QWidget* window, const std::function<void()>& look) {
  look();
  for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
    if (!tabs->isVisibleTo(window)) continue;
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QApplication::processEvents();
      look();
    }
  }
  if (auto* sheet = dynamic_cast<CPropertySheet*>(window)) {
    CPropertyPage* shown = sheet->GetActivePage();
    const QRect area = shown ? shown->geometry() : QRect();
    for (int i = 0; i < sheet->GetPageCount(); ++i) {
      CPropertyPage* page = sheet->GetPage(i);
      if (page == shown) continue;
      // A page the sheet would not switch to without input is looked at in the page area.
      page->InitPage();
      page->setGeometry(area);
      page->show();
      QApplication::processEvents();
      look();
      page->hide();
    }
  }
}

QSet<QString> Faults(QWidget* window) {
  QSet<QString> faults;
  ForEachPage(window, [&] { CollectFaults(window, faults); });
  return faults;
}

// A name that says nothing to someone who cannot see the control: none, or only a glyph (no
// letter or digit, or one Latin letter standing for a tool).
bool SaysNothing(const QString& name) {
  const QString t = name.trimmed();
  if (t.size() == 1 && t[0].script() == QChar::Script_Latin) return true;
  return std::none_of(t.begin(), t.end(), [](QChar c) { return c.isLetterOrNumber(); });
}

// Shown controls that an operator works with (those `covers` accepts, all when it is null) whose
// accessible name says nothing. The edit inside a combo box is named by the box.
void CollectUnnamed(QAccessibleInterface* node, bool (*covers)(const QWidget*), QSet<QString>& unnamed) {
  static const QSet<QAccessible::Role> kControls = {
      QAccessible::PushButton, QAccessible::CheckBox,       QAccessible::RadioButton, QAccessible::ButtonMenu,
      QAccessible::ButtonDropDown, QAccessible::EditableText, QAccessible::ComboBox,  QAccessible::SpinBox,
      QAccessible::Slider};
  if (!node) return;
  auto* w = qobject_cast<QWidget*>(node->object());
  if (w && !w->isVisible()) return;
  if (w && kControls.contains(node->role()) && (!covers || covers(w)) &&
      !qobject_cast<QComboBox*>(w->parentWidget()) && SaysNothing(node->text(QAccessible::Name)))
    unnamed << QStringLiteral("%1 \"%2\"").arg(Describe(w), node->text(QAccessible::Name));
  for (int i = 0; i < node->childCount(); ++i) CollectUnnamed(node->child(i), covers, unnamed);
}

}  // namespace

TEST(WindowLayout, TheJapaneseFontIsTheOneTheProgramInstalls) {
  EXPECT_TRUE(QFontDatabase::families().contains(QStringLiteral("IPAGothic")));
  const QFontMetrics fm(QApplication::font());
  EXPECT_TRUE(fm.inFontUcs4(U'日') || QFontMetrics(QFont(QStringLiteral("IPAGothic"))).inFontUcs4(U'日'));
  ASSERT_TRUE(QApplication::primaryScreen());
  EXPECT_EQ(QApplication::primaryScreen()->availableGeometry(), kScreen);
}

namespace {

// Opens the window of `c`, its owner (when it has one) shown first in the middle of the screen,
// as the program has it when the window opens.
QWidget* OpenWindow(const WindowCase& c, Env& env) {
  QWidget* window = c.open(env);
  if (!window) return nullptr;
  if (window != env.frame.get()) env.made.emplace_back(window);
  if (QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr; owner && !owner->isVisible()) {
    owner->show();
    QApplication::processEvents();
    QRect middle = owner->frameGeometry();
    middle.moveCenter(kScreen.center());
    owner->move(ClampToArea(middle, kScreen).topLeft());
  }
  window->show();
  QApplication::processEvents();
  return window;
}

}  // namespace

TEST(WindowLayout, EveryWindowShowsItsTextsWholeFitsTheScreenAndOpensOverItsOwner) {
  for (const WindowCase& c : kWindows) {
    SCOPED_TRACE(c.name);
    // Each window opens as it does the first time: what other tests closed is not restored.
    for (const char* section : {"CFileRenameDlg", "CPreviewDlg", "wizposinfo"})
      EXPECT_TRUE(CProfile::DeleteValue(ProfileScope::User, QString::fromLatin1(section), QString::fromLatin1(kWindowPlacementValue)));
    Env env;
    QWidget* window = OpenWindow(c, env);
    ASSERT_TRUE(window);
    const QSet<QString> faults = Faults(window);
    for (const QString& f : faults) ADD_FAILURE() << c.name << ": " << f.toStdString();
    const QRect outer = window->frameGeometry();
    EXPECT_TRUE(kScreen.contains(outer)) << c.name << " at " << outer.x() << "," << outer.y() << " "
                                         << outer.width() << "x" << outer.height();
    if (window->isWindow() && !window->isMaximized()) {
      // The main window takes the size of its forms where its screen has room, and is maximised
      // on a smaller one (its own tests, on screens of their own): only the others must fit.
      const QSize framed = window->size() + QSize(2 * kBorder, kTitleBarHeight + kBorder);
      if (window != env.frame.get())
        EXPECT_TRUE(framed.width() <= kLowScreen.width() && framed.height() <= kLowScreen.height())
            << c.name << " framed " << framed.width() << "x" << framed.height();
      QFont titleFont = window->font();
      titleFont.setBold(true);
      const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(window->windowTitle()) + kTitleBarButtons;
      EXPECT_GE(framed.width(), titleWidth) << c.name << ": the title \"" << window->windowTitle().toStdString()
                                            << "\" is cut";
    }
    // Without a stored placement it opens centred over its owner, as far as the screen allows
    // (give or take the window frame it guesses before the window manager has framed it).
    if (QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
      QRect centred(QPoint(), outer.size());
      centred.moveCenter(owner->frameGeometry().center());
      const QPoint off = outer.center() - ClampToArea(centred, kScreen).center();
      EXPECT_LE(off.manhattanLength(), 50) << c.name << " at " << outer.x() << "," << outer.y() << ", owner at "
                                           << owner->x() << "," << owner->y() << " " << owner->width() << "x"
                                           << owner->height();
    }
    window->hide();
  }
}

namespace {

template <class T>
bool Inside(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (qobject_cast<const T*>(w)) return true;
  return false;
}

// Windows whose buttons show glyphs or whose controls have no text of their own, and the part of
// each that is theirs.
const struct {
  const char* window;
  bool (*covers)(const QWidget*);
} kNamedWindows[] = {
    {"main window", &Inside<QToolBar>},  // the toolbars; the document windows are windows of their own
    {"scan preview", [](const QWidget* w) { return !Inside<QTabWidget>(w); }},  // not the scan settings pages
    // The buttons: those beside the save folder show only icons or "...".
    {"scan settings view", [](const QWidget* w) { return qobject_cast<const QPushButton*>(w) && !Inside<QTabWidget>(w); }},
    {"scan job view", [](const QWidget* w) { return qobject_cast<const QPushButton*>(w) != nullptr; }},
    {"check-out view", nullptr},
    {"file-name tool", nullptr},
    {"rotation per paper size", nullptr},
    {"image quality settings", nullptr},
    {"CSV linkage wizard", nullptr},
    {"standard-size correction", nullptr},
};

}  // namespace

TEST(WindowLayout, ControlsHaveNamesThatSayWhatTheyDo) {
  for (const auto& named : kNamedWindows) {
    SCOPED_TRACE(named.window);
    const auto c = std::find_if(std::begin(kWindows), std::end(kWindows),
                                [&](const WindowCase& w) { return qstrcmp(w.name, named.window) == 0; });
    ASSERT_NE(c, std::end(kWindows));
    Env env;
    QWidget* window = OpenWindow(*c, env);
    ASSERT_TRUE(window);
    QSet<QString> unnamed;
    ForEachPage(window, [&] { CollectUnnamed(QAccessible::queryAccessibleInterface(window), named.covers, unnamed); });
    for (const QString& u : unnamed) ADD_FAILURE() << named.window << ": " << u.toStdString();
    window->hide();
  }
}

namespace {

// The text boxes, spin boxes and drop-down lists shown under `node`, with the names they report.
// The parts of a field (the edit of a combo or spin box) are the field.
void CollectFields(QAccessibleInterface* node, QHash<QWidget*, QString>& fields) {
  static const QSet<QAccessible::Role> kFields = {QAccessible::EditableText, QAccessible::SpinBox, QAccessible::ComboBox};
  if (!node) return;
  auto* w = qobject_cast<QWidget*>(node->object());
  if (w && !w->isVisible()) return;
  if (w && kFields.contains(node->role())) {
    fields.insert(w, node->text(QAccessible::Name));
    return;
  }
  for (int i = 0; i < node->childCount(); ++i) CollectFields(node->child(i), fields);
}

// The label made the field's buddy, if any.
const QLabel* BuddyLabel(const QWidget* window, const QWidget* field) {
  for (const QLabel* l : window->findChildren<QLabel*>())
    if (l->buddy() == field) return l;
  return nullptr;
}

}  // namespace

TEST(WindowLayout, EveryFieldIsNamedByItsOwnLabel) {
  for (const WindowCase& c : kWindows) {
    SCOPED_TRACE(c.name);
    Env env;
    QWidget* window = OpenWindow(c, env);
    ASSERT_TRUE(window);
    QHash<QWidget*, QString> fields;
    ForEachPage(window, [&] { CollectFields(QAccessible::queryAccessibleInterface(window), fields); });
    QHash<QString, QList<QWidget*>> byName;
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
      if (it.value().trimmed().isEmpty()) ADD_FAILURE() << c.name << ": no name: " << Describe(it.key()).toStdString();
      else byName[it.value()] << it.key();
    }
    // Two fields share a name only when each has a label of its own that reads so.
    for (auto it = byName.cbegin(); it != byName.cend(); ++it) {
      if (it.value().size() < 2) continue;
      QSet<const QLabel*> labels;
      for (QWidget* field : it.value())
        if (const QLabel* l = BuddyLabel(window, field); l && FieldLabelText(l->text()) == it.key()) labels << l;
      if (labels.size() == it.value().size()) continue;
      for (QWidget* field : it.value())
        ADD_FAILURE() << c.name << ": named \"" << it.key().toStdString() << "\" with another field: " << Describe(field).toStdString();
    }
    window->hide();
  }
}

TEST(WindowLayout, PlacementsAreKeptOnTheScreen) {
  const QRect screen(0, 0, 1280, 800);
  struct Case {
    QRect frame, expected;
  } cases[] = {
      {{100, 100, 400, 300}, {100, 100, 400, 300}},   // inside: unchanged
      {{100, -40, 400, 300}, {100, 0, 400, 300}},     // title bar above the top
      {{1100, 700, 400, 300}, {880, 500, 400, 300}},  // over the right and bottom edges
      {{-50, 10, 1400, 900}, {0, 0, 1280, 800}},      // larger than the screen
  };
  for (const Case& c : cases) EXPECT_EQ(ClampToArea(c.frame, screen), c.expected);

  // A stored placement above the screen's top: the dialog opens on the screen, whole.
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CSelectJobDlg dlg;
  dlg.move(200, -300);
  dlg.show();
  QApplication::processEvents();
  EXPECT_TRUE(kScreen.contains(dlg.frameGeometry()));
  dlg.hide();
  SetUIServices(nullptr);
}
