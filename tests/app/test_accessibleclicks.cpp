// A check box, radio button or checkable command, or a check box inside a list, changed through
// its accessibility action (as a screen reader's activate command, switch access or voice
// control change it) acts exactly as a mouse click on it. Each window of the list is opened twice: one copy gets a click on the
// control, the other its action; then every control of the window (enabled, shown, checked, its
// text or value), every command, the messages shown, the settings file saved and the profile
// store written must be the same. The windows are one list; a new window is one more line in it.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionViewItem>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QTreeView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "app/childframe.h"
#include "app/customizedlg.h"
#include "app/envimgqdlg.h"
#include "app/envset.h"
#include "app/mainframe.h"
#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "controls/controlid.h"
#include "controls/flatheaderctrl.h"
#include "controls/headerctrl.h"
#include "controls/listctrl.h"
#include "controls/propertysheet.h"
#include "csvlink/checkinformview.h"
#include "csvlink/checkoutformview.h"
#include "csvlink/coldialog.h"
#include "csvlink/confirmowdlg.h"
#include "csvlink/csvwizard.h"
#include "csvlink/wizpages.h"
#include "csvlink/scanjobformview.h"
#include "docview/scanprefdoc.h"
#include "formviews.h"
#include "editor/customprintdlg.h"
#include "editor/imagedoctemplate.h"
#include "editor/inserpagedlg.h"
#include "imagefiles/gui/ftpdlg.h"
#include "imagefiles/gui/lprprintdlgs.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "scanui/customsizedlg.h"
#include "scanui/rotatedlg.h"
#include "scanui/scanprefview.h"
#include "scanui/sheetenlargedlg.h"
#include "scan/joboutput.h"
#include "scanui/strannDlg.h"
#include "settings/appstate.h"
#include "settings/csvwizarddata.h"
#include "settings/scanjob.h"
#include "drawingfixture.h"
#include "testsupport.h"
#include "viewer/filerenamedlg.h"

namespace {

// What one copy of a window needs: its own profile store, application state, document and
// scripted messages; for the main window the application itself.
struct Env {
  QString folder;
  std::unique_ptr<CAppStateScope> scope;
  CScriptedUIServices ui;
  std::unique_ptr<CScanPrefDoc> doc;
  std::unique_ptr<CPellaro6App> app;
  QPrinter printer;
  std::vector<QPointer<QWidget>> made;
  QPointer<QWidget> window;
  std::function<QString()> stored;
  QStringList boxes;  // dialogs and message boxes that came up, as they read

  QByteArray dataHome = qgetenv("XDG_DATA_HOME");

  explicit Env(const QString& root) : folder(root) {
    QDir(folder).removeRecursively();
    QDir().mkpath(folder + "/profile");
    CProfile::SetRoot(folder + "/profile");
    // Templates, scan progress files and logs of this copy only.
    qputenv("XDG_DATA_HOME", QFile::encodeName(folder + "/data"));
    scope = std::make_unique<CAppStateScope>();
    SetUIServices(&ui);
    doc = std::make_unique<CScanPrefDoc>();
    doc->OnNewDocument();
  }
  ~Env() {
    if (app && app->MainFrame()) {
      for (CChildFrame* f : app->MainFrame()->ChildFrames()) f->SetClosingWithProgram();
      app->MainFrame()->MdiArea()->closeAllSubWindows();
      app->MainFrame()->hide();
    }
    for (QPointer<QWidget>& w : made) delete w.data();
    QCoreApplication::processEvents();
    app.reset();
    doc.reset();
    SetUIServices(nullptr);
    scope.reset();
    CProfile::SetRoot(QString());
    qputenv("XDG_DATA_HOME", dataHome);
  }
  QWidget* Keep(QWidget* w) {
    made.emplace_back(w);
    return w;
  }
  QWidget* View(CScanDocFormView* view) { return AddFormView(*doc, made, view); }
  CScanPrefView& ScanView() { return AddScanView(*doc, made); }
  // The main window of the program, shown, with `image` (a drawing) open in the editor when set.
  CMainFrame& MainWindow(bool image) {
    app = std::make_unique<CPellaro6App>();
    app->CreateMainWindow();
    app->SetImageTemplate(CreateImageDocTemplate());
    CMainFrame& frame = *app->MainFrame();
    frame.show();
    frame.resize(2000, 900);  // wide enough for every command of the toolbars
    frame.activateWindow();
    EXPECT_TRUE(WaitUntil([&] { return frame.isActiveWindow(); }));
    QApplication::processEvents();
    if (image) {
      const QString tif = folder + "/drawing.tif";
      EXPECT_TRUE(WriteDrawing(tif, 2));
      EXPECT_NE(app->OpenDocumentFile(tif), nullptr);
      QApplication::processEvents();
    }
    frame.UpdateCommandStates();
    return frame;
  }
};

struct WindowCase {
  const char* name;
  std::function<QWidget*(Env&)> open;
  // The part of the window whose controls are acted on (the page a wizard was led to); the
  // whole window when unset.
  std::function<QWidget*(QWidget*)> part = nullptr;
  // Values the window keeps outside its controls, the document and the profile store.
  std::function<QString()> stored = nullptr;
};

// The print dialog with its options shown, where the program's own page sits.
QWidget* PrintDialog(Env& e) {
  auto* dialog = new CCustomPrintDlg(&e.printer);
  e.Keep(dialog);
  dialog->OnInitDialog();
  dialog->show();
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->text().startsWith(QLatin1String("&Options"))) b->click();
  return dialog;
}

// The CSV linkage wizard led, as the operator leads it, to its page `page` (0 = the first) with
// an instruction file of a heading row and two rows, its first column naming the files.
QWidget* WizardOnPage(Env& e, int page) {
  const QString csv = e.folder + "/plan.csv";
  EXPECT_TRUE(WriteAll(csv, cp932::Encode(QStringLiteral("品番,名称\r\nA1,x\r\nB2,y\r\n"))));
  auto* w = new CCSVWizard;
  e.Keep(w);
  w->InitDialog();
  w->show();
  GetDlgItemAs<QLineEdit>(w->m_pPage1, 1002)->setText(csv);
  for (int i = 1; i <= page; ++i) {
    w->PressButton(PSBTN_NEXT);
    EXPECT_TRUE(WaitUntil([&] { return w->GetActiveIndex() == i; })) << "page " << i + 1;
    if (i == 1) {  // the first column names the files
      w->m_fileNameColumnSelect.fill(0);
      w->m_fileNameColumnSelect[0] = 1;
      w->m_resultColumnSelect[0] = 1;
      w->m_pPage2->OnSetActive();
    }
  }
  return w;
}
QWidget* ActivePage(QWidget* wizard) { return static_cast<CCSVWizard*>(wizard)->GetActivePage(); }

// A CSV linkage document of three jobs shown in `view` with its job list: not yet read for the
// check-in view, read for the check-out view.
class KeepProgressSet : public IProgressSetQuestions {
 public:
  int AskOverwrite(const QString&) override { return 5; }
  bool AskNewName(QString*) override { return false; }
};
QWidget* JobsView(Env& e, CScanDocFormView* view) {
  CCSVWizardData data;
  data.m_csvLines = {QStringLiteral("a,1"), QStringLiteral("b,2"), QStringLiteral("c,3")};
  data.m_strProgressFileName = QStringLiteral("jobs.csv");
  data.m_fileNameColumnSelect[0] = 1;
  data.m_progressColumnSelect[1] = 1;
  KeepProgressSet keep;
  EXPECT_EQ(data.WriteProgressFileSet(keep), 1);
  e.doc->m_bCsvLink = 1;
  e.doc->SetScanjob(std::make_unique<CScanjob>(data.ProgressFilePath().chopped(3) + QStringLiteral("prm")));
  BuildCheckinList(*e.doc->m_pScanjob, *e.doc->m_pCheckinjob);
  e.View(view);
  if (auto* checkin = dynamic_cast<CCheckinFormView*>(view)) checkin->OnChangeFormView(false);
  if (auto* checkout = dynamic_cast<CCheckoutFormView*>(view)) {
    // The check-out list shows the jobs read.
    for (int j = 0; j < e.doc->m_pCheckinjob->GetSize(); ++j) e.doc->m_pCheckinjob->GetJob(j)->state = JOBSTATE_DONE;
    checkout->FillList();
  }
  return view;
}

// The toolbar customisation dialog over the main window.
QWidget* CustomizeDialog(Env& e) {
  CMainFrame& frame = e.MainWindow(false);
  frame.Command(ID_VIEW_CUSTOMIZE)->trigger();
  QApplication::processEvents();
  return frame.findChild<CCustomizeDlg*>();
}

// The check-in view as the operator first sees it: it hides its details panel just after it
// first shows.
QWidget* Opened(QWidget* checkinView) {
  auto* view = static_cast<CCheckinFormView*>(checkinView);
  view->show();
  EXPECT_TRUE(WaitUntil([view] { return !view->m_tabs->isVisible(); }));
  return view;
}

const WindowCase kWindows[] = {
    {"scan settings view", [](Env& e) -> QWidget* { return &e.ScanView(); }},
    {"scan preview", [](Env& e) { return CScanPrefView::MakePreviewDialog(e.ScanView()); }},
    {"scan job view", [](Env& e) { return e.View(new CScanjobFormView); }},
    {"check-in view", [](Env& e) { return Opened(e.View(new CCheckinFormView)); }},
    {"check-out view", [](Env& e) { return e.View(new CCheckoutFormView); }},
    {"check-in view with jobs", [](Env& e) { return Opened(JobsView(e, new CCheckinFormView)); }},
    {"check-out view with jobs", [](Env& e) { return JobsView(e, new CCheckoutFormView); }},
    {"main window toolbars", [](Env& e) -> QWidget* { return &e.MainWindow(false); }},
    {"main window toolbars with a drawing open", [](Env& e) -> QWidget* { return &e.MainWindow(true); }},
    {"toolbar customisation", &CustomizeDialog},
    {"environment settings", [](Env& e) { return e.Keep(new CEnvSet(e.scope->state(), 0)); }},
    {"image quality settings", [](Env& e) { return e.Keep(new CEnvImgQDlg); }},
    {"overwrite confirmation", [](Env& e) { return e.Keep(new CConfirmOWDlg); }},
    {"CSV column", [](Env& e) { return e.Keep(new colDialog); }},
    {"CSV linkage wizard", [](Env& e) { return e.Keep(new CCSVWizard); }},
    {"CSV linkage wizard page 2 with a file", [](Env& e) { return WizardOnPage(e, 1); }, &ActivePage},
    {"CSV linkage wizard page 5 with a file", [](Env& e) { return WizardOnPage(e, 4); }, &ActivePage},
    {"CSV linkage wizard page 6 with a file", [](Env& e) { return WizardOnPage(e, 5); }, &ActivePage},
    {"rotation per paper size", [](Env& e) { return e.Keep(new CRotateDlg); }},
    {"standard-size correction", [](Env& e) { return e.Keep(new CCustomSizeDlg); }},
    {"text stamp", [](Env& e) { return e.Keep(new CStrAnnDlg); }},
    {"scale from paper sizes", [](Env& e) { return e.Keep(new CSheetEnlargeDlg); }},
    {"print", &PrintDialog, nullptr, [] { return QStringLiteral("shrink %1").arg(theAppState().m_bEnableShrinkPrint); }},
    {"page insertion", [](Env& e) { return e.Keep(new CInserpageDlg); }},
    {"file-name tool", [](Env& e) { return e.Keep(new CFileRenameDlg(nullptr)); }},
    {"LPR server choice", [](Env& e) { return e.Keep(new CSelectFTPDlg); }},
    {"LPR page print", [](Env& e) { return e.Keep(new CSelPageFTP); }},
    {"LPR settings", [](Env& e) { return e.Keep(new CFtpDlg); }},
};

// The controls an operator checks in `window`: check boxes, radio buttons and checkable tool
// buttons (a toolbar's commands among them), in the window's own order. Buttons of other
// windows inside it (a dialog it owns) are not its own.
QList<QAbstractButton*> Checkables(QWidget* part, QWidget* window) {
  QList<QAbstractButton*> found;
  for (QAbstractButton* b : part->findChildren<QAbstractButton*>()) {
    if (!b->isCheckable() || b->window() != window->window()) continue;
    // A toolbar's overflow: the buttons hidden in it and its own button, which is no command.
    if (qobject_cast<QToolButton*>(b) && (!b->isVisibleTo(window) || b->inherits("QToolBarExtension"))) continue;
    found << b;
  }
  return found;
}

// A check box inside a list: a cell's (row >= 0) or a column header's.
struct ListBox {
  QPointer<QAbstractItemView> view;
  int row;
  int column;
};

CHeaderCtrl* BoxHeader(QAbstractItemView* view) {
  auto* tree = qobject_cast<QTreeView*>(view);
  return tree && !tree->header()->isHidden() ? qobject_cast<CHeaderCtrl*>(tree->header()) : nullptr;
}

int CellCheckState(QAbstractItemView* view, int row, int column) {
  if (auto* list = qobject_cast<CListCtrl*>(view)) return list->GetCellCheckState(row, column);
  return ItemCheckState(view->model()->index(row, column));
}

// The boxes of the lists in `part` that are shown: header boxes, then cells, list by list.
std::vector<ListBox> ListBoxes(QWidget* part, QWidget* window) {
  std::vector<ListBox> found;
  for (QAbstractItemView* v : part->findChildren<QAbstractItemView*>()) {
    if (v->window() != window->window() || !v->isVisibleTo(window) || !v->model()) continue;
    if (!qobject_cast<CListCtrl*>(v) && !qobject_cast<QListWidget*>(v)) continue;
    if (CHeaderCtrl* header = BoxHeader(v))
      for (int c = 0; c < header->count(); ++c)
        if (header->GetItemCheckState(c) >= 0) found.push_back({v, -1, c});
    for (int r = 0; r < std::min(v->model()->rowCount(), 8); ++r)
      for (int c = 0; c < v->model()->columnCount(); ++c)
        if (CellCheckState(v, r, c) >= 0) found.push_back({v, r, c});
  }
  return found;
}

QString Describe(const ListBox& box) {
  return QStringLiteral("%1 #%2 %3 %4").arg(QString::fromLatin1(box.view->metaObject()->className()), box.view->objectName(),
                                            box.row < 0 ? QStringLiteral("header") : QStringLiteral("row %1").arg(box.row))
      .arg(box.column);
}

// The mouse on the box: a header's in its check area (a flat header's near the item's left
// edge), a simple list's on its check mark, a report list's anywhere in the cell.
void MouseClick(const ListBox& box) {
  QAbstractItemView* v = box.view;
  if (box.row < 0) {
    CHeaderCtrl* header = BoxHeader(v);
    const QRect r = header->GetItemRect(box.column);
    const QPoint at = qobject_cast<CFlatHeaderCtrl*>(header) ? QPoint(r.left() + 12, r.center().y()) : r.center();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    return;
  }
  const QModelIndex index = v->model()->index(box.row, box.column);
  v->scrollTo(index);
  QPoint at = v->visualRect(index).center();
  if (!qobject_cast<CListCtrl*>(v)) {
    QStyleOptionViewItem option;
    option.initFrom(v);
    option.rect = v->visualRect(index);
    option.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    at = v->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, v).center();
  }
  QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

// The box's toggle action, through the list's report as assistive technology reaches it.
bool AccessibleAction(const ListBox& box) {
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box.view);
  QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
  if (!table) return false;
  QAccessibleInterface* cell = box.row < 0 ? list->child(box.column) : table->cellAt(box.row, qobject_cast<CListCtrl*>(box.view) ? box.column : 0);
  QAccessibleActionInterface* actions = cell ? cell->actionInterface() : nullptr;
  if (!actions || !cell->state().checkable || !actions->actionNames().contains(QAccessibleActionInterface::toggleAction())) return false;
  actions->doAction(QAccessibleActionInterface::toggleAction());
  return true;
}

QString Describe(const QAbstractButton* b) {
  const QString text = b->text().isEmpty() ? b->accessibleName() : b->text();
  return QStringLiteral("%1 #%2 \"%3\"").arg(QString::fromLatin1(b->metaObject()->className()), b->objectName(), text);
}

// Opens `window` in `e`, shown, every page of a property sheet or wizard built.
QWidget* Open(const WindowCase& window, Env& e) {
  e.window = window.open(e);
  if (!e.window) return nullptr;
  if (!e.window->isVisible()) e.window->show();
  if (auto* sheet = dynamic_cast<CPropertySheet*>(e.window.data()))
    for (int i = 0; i < sheet->GetPageCount(); ++i) sheet->GetPage(i)->InitPage();
  QApplication::processEvents();
  return e.window;
}

// Makes `b` shown: the tab or stacked page that holds it comes to the front, and a property
// page the sheet would not switch to without input is shown in the page area.
void Reveal(QWidget* window, QAbstractButton* b) {
  QList<QWidget*> chain;
  for (QWidget* w = b; w && w != window; w = w->parentWidget()) chain.prepend(w);
  for (QWidget* w : chain) {
    QWidget* parent = w->parentWidget();
    if (auto* stack = qobject_cast<QStackedWidget*>(parent)) {
      if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) tabs->setCurrentWidget(w);
      else stack->setCurrentWidget(w);
    }
    auto* page = dynamic_cast<CPropertyPage*>(w);
    if (!page || page->isVisible()) continue;
    CPropertySheet* sheet = page->GetSheet();
    if (sheet && !sheet->IsWizardMode()) sheet->SetActivePage(sheet->GetPageIndex(page));
    if (page->isVisible()) continue;
    CPropertyPage* shown = sheet ? sheet->GetActivePage() : nullptr;
    const QRect area = shown ? shown->geometry() : page->geometry();
    page->InitPage();
    page->setGeometry(area);
    if (shown) shown->hide();
    page->show();
  }
  QApplication::processEvents();
}

// Serves events for a while and once more after it, so that work a handler put off by a few
// milliseconds (a refusal shown after it returned) has happened whatever the machine's load.
void Settle() {
  QElapsedTimer timer;
  timer.start();
  do QApplication::processEvents(QEventLoop::AllEvents, 20);
  while (timer.elapsed() < 60);
  QApplication::processEvents();
}

// Answers every dialog or message box that comes up over the window while `act` runs: its
// title and text go to `boxes`, and it is closed as by its close box.
void AnsweringBoxes(Env& e, const std::function<void()>& act) {
  QTimer watcher;
  watcher.setInterval(30);
  QObject::connect(&watcher, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog || dialog == e.window) return;
    auto* box = qobject_cast<QMessageBox*>(dialog);
    e.boxes << dialog->windowTitle() + QStringLiteral(": ") + (box ? box->text() : QString::fromLatin1(dialog->metaObject()->className()));
    dialog->reject();
  });
  watcher.start();
  // A window that polls its controls (an OK button enabled by a timer) has polled once since.
  std::vector<std::shared_ptr<bool>> polled;
  if (e.window)
    for (QTimer* poll : e.window->findChildren<QTimer*>()) {
      if (!poll->isActive() || poll->interval() > 250) continue;
      auto fired = std::make_shared<bool>(false);
      QObject::connect(poll, &QTimer::timeout, &watcher, [fired] { *fired = true; });
      polled.push_back(fired);
    }
  act();
  for (const auto& fired : polled) *fired = false;  // from the click on
  Settle();
  EXPECT_TRUE(WaitUntil([&] { return std::all_of(polled.begin(), polled.end(), [](const auto& f) { return *f; }); }));
  QApplication::processEvents();
}

// The mouse on the button: on the mark of a check box or radio button, in the middle of any
// other button.
void MouseClick(QAbstractButton* b) {
  QPoint at = b->rect().center();
  const bool box = qobject_cast<QCheckBox*>(b);
  if (box || qobject_cast<QRadioButton*>(b)) {
    QStyleOptionButton option;
    option.initFrom(b);
    option.text = b->text();
    at = b->style()->subElementRect(box ? QStyle::SE_CheckBoxIndicator : QStyle::SE_RadioButtonIndicator, &option, b).center();
  }
  QTest::mouseClick(b, Qt::LeftButton, Qt::NoModifier, at);
}

// The button's own accessibility action: toggle for a checkable one, as assistive technology
// offers it; true when there was one to do.
bool AccessibleAction(QAbstractButton* b) {
  QAccessibleInterface* report = QAccessible::queryAccessibleInterface(b);
  QAccessibleActionInterface* actions = report ? report->actionInterface() : nullptr;
  if (!actions) return false;
  const QStringList names = actions->actionNames();
  const QString name = names.contains(QAccessibleActionInterface::toggleAction()) ? QAccessibleActionInterface::toggleAction()
                       : names.contains(QAccessibleActionInterface::pressAction()) ? QAccessibleActionInterface::pressAction()
                                                                                    : QString();
  if (name.isEmpty()) return false;
  actions->doAction(name);
  // An action may come as the mouse's click does, a moment after the button went down.
  return WaitUntil([b] { return !b->isDown(); });
}

QString ModelText(const QAbstractItemModel* model) {
  QStringList rows;
  for (int r = 0; r < std::min(model->rowCount(), 60); ++r) {
    QStringList cells;
    for (int c = 0; c < std::min(model->columnCount(), 12); ++c) {
      const QModelIndex at = model->index(r, c);
      cells << model->data(at).toString() + (model->data(at, Qt::CheckStateRole).isValid() ? QStringLiteral("[%1]").arg(model->data(at, Qt::CheckStateRole).toInt()) : QString());
    }
    rows << cells.join(u'|');
  }
  return QStringLiteral("%1 rows: ").arg(model->rowCount()) + rows.join(QStringLiteral(" / "));
}

constexpr int kFreeSpaceBox = 1024;
bool InScanView(const QWidget* w) {
  for (; w; w = w->parentWidget())
    if (dynamic_cast<const CScanPrefView*>(w)) return true;
  return false;
}

// Every control under `root` as the operator meets it, one line each, and every command.
void Snapshot(QWidget* root, QStringList& lines, bool shownOnly = false) {
  QList<QWidget*> all = root->findChildren<QWidget*>();
  all.prepend(root);
  for (QWidget* w : all) {
    // The free space of the output folder's disk, which other processes change meanwhile.
    if (GetControlId(w) == kFreeSpaceBox && InScanView(w)) continue;
    // The drop marker a press on a header with movable columns makes, hidden until a drag.
    if (qobject_cast<QLabel*>(w) && w->parentWidget() && qobject_cast<QHeaderView*>(w->parentWidget()->parentWidget())) continue;
    // In the main window only what shows counts: a toolbar's control that its overflow hides
    // (its command's state is read below), the views of a document that are not shown.
    if (shownOnly && w != root && !w->isVisibleTo(root)) continue;
    QString line = QStringLiteral("%1 #%2 id %3: %4%5")
                       .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName())
                       .arg(GetControlId(w))
                       .arg(w->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                            w->isVisibleTo(root) || w == root ? QStringLiteral(" shown") : QStringLiteral(" hidden"));
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
      line += QStringLiteral(" \"%1\"").arg(b->text());
      if (b->isCheckable()) line += b->isChecked() ? QStringLiteral(" checked") : QStringLiteral(" clear");
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
      line += QStringLiteral(" [%1] \"%2\" of %3").arg(c->currentIndex()).arg(c->currentText()).arg(c->count());
    } else if (auto* s = qobject_cast<QAbstractSpinBox*>(w)) {
      line += QStringLiteral(" \"%1\"").arg(s->text());
    } else if (auto* l = qobject_cast<QLineEdit*>(w)) {
      line += QStringLiteral(" \"%1\"").arg(l->text());
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
      line += QStringLiteral(" \"%1\"").arg(l->text());
    } else if (auto* t = qobject_cast<QPlainTextEdit*>(w)) {
      line += QStringLiteral(" \"%1\"").arg(t->toPlainText());
    } else if (auto* t = qobject_cast<QTextEdit*>(w)) {
      line += QStringLiteral(" \"%1\"").arg(t->toPlainText());
    } else if (auto* v = qobject_cast<QAbstractItemView*>(w); v && v->model()) {
      line += QStringLiteral(" ") + ModelText(v->model());
      if (CHeaderCtrl* header = BoxHeader(v)) {
        line += QStringLiteral(" header boxes");
        for (int c = 0; c < header->count(); ++c) line += QStringLiteral(" %1").arg(header->GetItemCheckState(c));
      }
    }
    lines << line;
  }
  for (QAction* a : root->findChildren<QAction*>())
    if (a->isCheckable() || !a->text().isEmpty())
      lines << QStringLiteral("command %1 \"%2\": %3%4")
                   .arg(a->data().toString(), a->text(), a->isEnabled() ? QStringLiteral("enabled") : QStringLiteral("disabled"),
                        a->isCheckable() ? (a->isChecked() ? QStringLiteral(" checked") : QStringLiteral(" clear")) : QString());
}

// What one copy ended with: its controls, the open document windows, the messages, the
// settings file of the document and the profile store.
QStringList Result(Env& e) {
  QStringList lines;
  if (e.app && e.app->MainFrame()) {
    CMainFrame& frame = *e.app->MainFrame();
    frame.UpdateCommandStates();
    for (CChildFrame* child : frame.ChildFrames()) Snapshot(child, lines, true);
    Snapshot(&frame, lines, true);
  } else if (!e.window) {
    lines << QStringLiteral("window gone");
  } else {
    Snapshot(e.window, lines);
    for (QPointer<QWidget>& w : e.made)
      if (w && w != e.window) Snapshot(w, lines);  // the view that owns a dialog among them
  }
  if (e.stored) lines << QStringLiteral("kept: ") + e.stored();
  for (const auto& m : e.ui.Messages()) lines << QStringLiteral("message: ") + m.text;
  for (const QString& box : e.boxes) lines << QStringLiteral("box: ") + box;
  const QString saved = e.folder + "/saved.qz6";
  if (e.doc && e.doc->OnSaveDocument(saved)) lines << QStringLiteral("settings file: ") + QString::fromLatin1(ReadAll(saved).toHex());
  for (const char* store : {"user.ini", "system.ini"}) lines << QStringLiteral("store %1: ").arg(QLatin1String(store)) + QString::fromUtf8(ReadAll(e.folder + "/profile/" + store));
  // Each copy has its own folder for the files it is given (an instruction file, a drawing).
  for (QString& line : lines) line.replace(e.folder, QStringLiteral("<folder>"));
  return lines;
}

// The lines where the two results differ, each with its line from both.
QStringList Differences(const QStringList& clicked, const QStringList& acted) {
  QStringList out;
  for (qsizetype i = 0; i < std::max(clicked.size(), acted.size()); ++i) {
    const QString a = clicked.value(i), b = acted.value(i);
    if (a != b) out << QStringLiteral("click:  %1\naction: %2").arg(a.left(300), b.left(300));
    if (out.size() >= 6) break;
  }
  return out;
}

QString Root(const char* window, const char* way) {
  return QDir(QString::fromStdString(TestSandbox())).filePath(QStringLiteral("a11y/%1-%2").arg(QString::fromLatin1(window).replace(u' ', u'_'), QLatin1String(way)));
}

// What one copy of `window` shows after each of its buttons in turn was clicked by the mouse or
// acted on by its accessibility action, and at the end, after OK for a dialog.
struct Step {
  QString button;
  QStringList result;
};
std::vector<Step> RunCopy(const WindowCase& window, bool byAction) {
  Env e(Root(window.name, byAction ? "action" : "click"));
  e.stored = window.stored;
  std::vector<Step> steps;
  if (!Open(window, e)) return steps;
  // One control acted on, by the mouse or by its action, when it can be.
  const auto act = [&](const QString& name, bool actable, const std::function<bool()>& action, const std::function<void()>& click) {
    Step step{name, {}};
    if (actable) {
      bool acted = true;
      AnsweringBoxes(e, [&] {
        if (byAction) acted = action();
        else click();
      });
      step.result = acted ? Result(e) : QStringList{QStringLiteral("no accessibility action")};
    } else {
      step.result = {QStringLiteral("not to be acted on")};
    }
    steps.push_back(step);
  };
  QWidget* part = window.part ? window.part(e.window) : e.window.data();
  // The boxes inside its lists first, each in turn, while the buttons have left the lists as
  // the window opened them.
  for (const ListBox& box : ListBoxes(part, e.window)) {
    if (!e.window || !box.view) break;
    act(Describe(box), box.view->isEnabled(), [&] { return AccessibleAction(box); }, [&] { MouseClick(box); });
  }
  QList<QPointer<QAbstractButton>> buttons;
  for (QAbstractButton* b : Checkables(part, e.window)) buttons << b;
  for (const QPointer<QAbstractButton>& b : buttons) {
    if (!e.window || !b) break;
    Reveal(e.window, b);
    QAbstractButton* button = b;
    act(Describe(button), button->isEnabled() && button->isVisible(), [&] { return AccessibleAction(button); }, [&] { MouseClick(button); });
  }
  // A dialog then takes its values with OK, as the operator ends it.
  auto* ok = e.window ? qobject_cast<QAbstractButton*>(GetDlgItem(e.window, IDOK)) : nullptr;
  if (qobject_cast<QDialog*>(e.window) && !dynamic_cast<CPropertySheet*>(e.window.data()) && ok && ok->isEnabled() && ok->isVisible()) {
    AnsweringBoxes(e, [&] { MouseClick(ok); });
    steps.push_back({QStringLiteral("OK"), Result(e)});
  }
  return steps;
}

void PrintTo(const WindowCase& window, std::ostream* os) { *os << window.name; }

class AccessibleClicks : public ::testing::TestWithParam<WindowCase> {};

}  // namespace

TEST_P(AccessibleClicks, ActionActsAsAClick) {
  const WindowCase& window = GetParam();
  const std::vector<Step> clicked = RunCopy(window, false);
  const std::vector<Step> acted = RunCopy(window, true);
  // The first button after which the copies differ; what follows it differs as well.
  for (size_t i = 0; i < std::min(clicked.size(), acted.size()); ++i) {
    const QStringList differences = Differences(clicked[i].result, acted[i].result);
    ASSERT_TRUE(differences.isEmpty()) << clicked[i].button.toStdString() << ":\n" << differences.join(u'\n').toStdString();
  }
  ASSERT_EQ(clicked.size(), acted.size()) << (clicked.empty() ? std::string() : clicked.back().result.join(u'\n').left(2000).toStdString());
}

INSTANTIATE_TEST_SUITE_P(Windows, AccessibleClicks, ::testing::ValuesIn(kWindows), [](const auto& info) {
  std::string name;
  for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return name;
});
