#include "app/mainframe.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QColor>
#include <QComboBox>
#include <QDropEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QtEndian>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <utility>
#include <vector>

#include "app/childframe.h"
#include "app/sessionend.h"
#include "app/customizedlg.h"
#include "app/resourceids.h"
#include "app/windowsdlg.h"
#include "controls/accessiblename.h"
#include "controls/dialogunits.h"
#include "controls/formscrolling.h"
#include "controls/noticebox.h"
#include "controls/toolglyphs.h"
#include "controls/typedcombo.h"
#include "controls/waitcursor.h"
#include "controls/windowplacement.h"
#include "csvlink/confirmowdlg.h"
#include "docview/docview.h"
#include "docview/scanprefdoc.h"
#include "docview/windowtitle.h"
#include "platform/endsignals.h"
#include "resources/stringtable.h"
#include "scan/scanstartstop.h"
#include "settings/appstate.h"

namespace {

// Toolbar buttons: command id and label (0 = separator).
struct Button {
  int id;
  const char* label;
  const char* glyph = nullptr;  // shown on the button in place of the label
};

const Button kStandardButtons[] = {
    {ID_FILE_NEW, "新規読み取り設定"}, {ID_FILE_OPEN, "開く"}, {ID_FILE_SAVE, "保存"}, {0, nullptr},
    {ID_EDIT_CUT, "切り取り"}, {ID_EDIT_COPY, "コピー"}, {ID_EDIT_PASTE, "貼り付け"}, {0, nullptr},
    {ID_FILE_PRINT, "印刷"}, {0, nullptr}, {ID_SCANNER_INFO, "スキャナ情報"}, {0, nullptr},
    {ID_ENV_SETTINGS, "環境設定"}, {ID_SIZE_CORRECTION, "定形サイズ補正"}, {0, nullptr},
    {ID_FILENAME_TOOL, "ファイル名編集ツール"}, {0, nullptr}, {ID_CSV_LINK, "CSV連携"},
    {ID_CSV_WIZARD, "CSV連携設定ウィザード"}, {0, nullptr}, {ID_APP_ABOUT, "バージョン情報"},
};

// The image toolbar's buttons show a glyph, as the preview's tool buttons do, so that the whole
// bar fits on a screen's width; the label is their tool tip, menu text and accessible name.
const Button kImageButtons[] = {
    {32200, "スクロール", toolglyph::kScroll}, {32201, "矩形領域選択", toolglyph::kRectangle}, {32202, "自由領域選択", toolglyph::kFreeForm}, {0, nullptr},
    {32203, "拡大", "+"}, {32204, "縮小", "-"}, {32205, "表示倍率"}, {0, nullptr},
    {32206, "最初のページ", "|◀"}, {32207, "前のページ", "◀"}, {32208, "ページ番号"}, {32209, "次のページ", "▶"},
    {32210, "最後のページ", "▶|"}, {0, nullptr}, {32300, "左へ90度回転", toolglyph::kTurnLeft}, {32301, "右へ90度回転", toolglyph::kTurnRight},
    {32302, "180度回転", toolglyph::kTurn180}, {0, nullptr}, {32303, "自動傾き補正", toolglyph::kAutoDeskew}, {32304, "手動傾き補正", toolglyph::kManualDeskew}, {0, nullptr},
    {32305, "ゴミ取り", toolglyph::kDespeckle}, {32306, "ゴミ取りのサイズ"}, {0, nullptr}, {32307, "網掛け", toolglyph::kHatch}, {0, nullptr},
    {32826, "文字入れ", toolglyph::kTextStamp}, {0, nullptr}, {32310, "サムネイル表示切り替え", "▤"},
};

// Image toolbar buttons that show a state: the three mouse tools and the thumbnail list switch.
constexpr int kCheckedButtons[] = {32200, 32201, 32202, 32310};

// Commands that change documents or settings: refused while a scan or a print runs. Printer
// setup (refused only while scanning) and the LPR settings (always offered: the worker takes
// the new list under its lock) decide for themselves.
bool ChangesDocumentsOrSettings(int id) {
  switch (id) {
    case ID_FILE_NEW: case ID_FILE_OPEN: case ID_FILE_CLOSE: case ID_FILE_SAVE: case ID_FILE_SAVE_AS: case ID_APP_EXIT:
    case ID_SCANNER_INFO: case ID_ENV_SETTINGS: case ID_SIZE_CORRECTION:
    case ID_FILENAME_TOOL: case ID_CSV_LINK: case ID_CSV_WIZARD: case ID_FILE_MRU_FILE1:
      return true;
    default:
      return false;
  }
}

const int kPaneWidths[6] = {250, 100, 100, 180, 180, 250};

// The automatic colours of the document tabs, given out in this order: each open document
// holds one, and a new document takes the first that no open document holds.
constexpr QRgb kTabColors[] = {0x9db7e8, 0xf7d774, 0xb5cf98, 0xeea0a0, 0xbca8e2, 0x93c6bb, 0xf4b887, 0xdcaecb};
const char* const kTabColorProperty = "documentTabColor";

// The menus by their commands, in order (0 = separator). Every kind has the same View, Tools
// and Help; the File menu of an open document adds that kind's own entries, and only a
// document's menu has a Window menu.
const std::initializer_list<int> kFileFrame = {ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, 0, ID_FILE_PRINT_SETUP,
                                               ID_LPR_SETTINGS, 0, ID_FILE_MRU_FILE1, 0, ID_APP_EXIT};
const std::initializer_list<int> kFileScanSettings = {
    ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, 0, ID_SAVE_DEFAULT_SETTINGS,
    ID_RESET_DEFAULT_SETTINGS, 0, ID_FILE_PRINT_SETUP, ID_LPR_SETTINGS, 0, ID_FILE_MRU_FILE1, 0, ID_APP_EXIT};
const std::initializer_list<int> kFileImage = {
    ID_FILE_NEW, ID_FILE_OPEN, ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, 0, ID_FILE_PRINT, ID_FILE_PRINT_PREVIEW,
    0, ID_FILE_PRINT_SETUP, ID_LPR_SETTINGS, 0, ID_FILE_MRU_FILE1, 0, ID_APP_EXIT};
const std::initializer_list<int> kViewMenu = {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR, ID_VIEW_CUSTOMIZE};
const std::initializer_list<int> kToolsMenu = {ID_FILENAME_TOOL, ID_CSV_LINK, ID_CSV_WIZARD};
const std::initializer_list<int> kWindowMenu = {ID_WINDOW_MANAGER};
const std::initializer_list<int> kHelpMenu = {ID_APP_ABOUT, ID_SCANNER_INFO, ID_ENV_SETTINGS, ID_SIZE_CORRECTION};

// The title of every message box of the program.
const QString kMessageBoxTitle = QStringLiteral("Pellaro v1.1");

QMessageBox::Icon MessageBoxIcon(unsigned type) {
  switch (type & 0xF0) {
    case MB_ICONERROR: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONWARNING: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// The title, text and icon of every message box of the program.
void DressMessageBox(QMessageBox& box, const QString& text, unsigned type) {
  box.setWindowTitle(kMessageBoxTitle);
  box.setText(text);
  if (const QMessageBox::Icon icon = MessageBoxIcon(type); icon != QMessageBox::NoIcon) box.setIcon(icon);
}

}  // namespace

QIcon ProgramIcon() {
  // A drawing sheet with a folded corner and the program's mark, drawn at the sizes the
  // window system asks for most.
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = size / 16.0;
    QPolygonF sheet({QPointF(2 * u, 1 * u), QPointF(10 * u, 1 * u), QPointF(14 * u, 5 * u), QPointF(14 * u, 15 * u),
                     QPointF(2 * u, 15 * u)});
    p.setPen(QPen(QColor(30, 60, 120), std::max(1.0, u * 0.8)));
    p.setBrush(QColor(235, 242, 255));
    p.drawPolygon(sheet);
    p.setBrush(QColor(30, 90, 180));
    p.drawPolygon(QPolygonF({QPointF(10 * u, 1 * u), QPointF(10 * u, 5 * u), QPointF(14 * u, 5 * u)}));
    p.setPen(QPen(QColor(30, 90, 180), std::max(1.0, u)));
    for (int line = 0; line < 3; ++line) p.drawLine(QPointF(4 * u, (8 + 2.5 * line) * u), QPointF(12 * u, (8 + 2.5 * line) * u));
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QByteArray CWindowPlacement::Encode() const {
  const int32_t words[11] = {kSize, flags, showCmd, minPos[0], minPos[1], maxPos[0], maxPos[1],
                             normal[0], normal[1], normal[2], normal[3]};
  QByteArray bytes(kSize, '\0');
  for (int i = 0; i < 11; ++i) qToLittleEndian<int32_t>(words[i], bytes.data() + 4 * i);
  return bytes;
}

std::optional<CWindowPlacement> CWindowPlacement::Decode(const QByteArray& bytes) {
  if (bytes.size() != kSize) return std::nullopt;
  int32_t w[11];
  for (int i = 0; i < 11; ++i) w[i] = qFromLittleEndian<int32_t>(bytes.constData() + 4 * i);
  CWindowPlacement p;
  p.flags = w[1];
  p.showCmd = w[2];
  p.minPos[0] = w[3];
  p.minPos[1] = w[4];
  p.maxPos[0] = w[5];
  p.maxPos[1] = w[6];
  for (int i = 0; i < 4; ++i) p.normal[i] = w[7 + i];
  if (p.normal[2] <= p.normal[0] || p.normal[3] <= p.normal[1]) return std::nullopt;
  return p;
}

CMainFrame::CMainFrame(CAppState& app, QWidget* parent) : QMainWindow(parent), m_app(app) {
  setWindowTitle(QStringLiteral("Pellaro6"));
  KeepMinimumOnScreen();
  WatchWindowFrame(this, [this] { OnFrameChanged(); }, [this] { OnExposed(); });
  // Files dropped anywhere a view does not take them itself.
  setAcceptDrops(true);

  m_pMdiArea = new QMdiArea(this);
  m_pMdiArea->setViewMode(QMdiArea::TabbedView);
  m_pMdiArea->setTabsClosable(true);
  m_pMdiArea->setDocumentMode(true);
  setCentralWidget(m_pMdiArea);
  // The tabs show no document icons and a colour of their own per document (DecorateDocumentTabs).
  m_pTabBar = m_pMdiArea->findChild<QTabBar*>();
  if (m_pTabBar) {
    m_pTabBar->installEventFilter(this);
    connect(m_pTabBar, &QTabBar::currentChanged, this, [this] { ShowCloseButtonOnActiveTab(); });
    // The document menu at the right edge of the tab area: every open document, to choose one
    // whose tab has scrolled out of sight.
    m_pDocumentMenuButton = new QToolButton(m_pMdiArea);
    m_pDocumentMenuButton->setObjectName(QStringLiteral("documentMenu"));
    m_pDocumentMenuButton->setArrowType(Qt::DownArrow);
    m_pDocumentMenuButton->setAutoRaise(true);
    m_pDocumentMenuButton->setFocusPolicy(Qt::NoFocus);
    m_pDocumentMenuButton->setPopupMode(QToolButton::InstantPopup);
    m_pDocumentMenuButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));  // the arrow says it
    m_pDocumentMenuButton->setToolTip(QString::fromUtf8("開いているドキュメント"));
    m_pDocumentMenuButton->setAccessibleName(m_pDocumentMenuButton->toolTip());
    auto* documents = new QMenu(m_pDocumentMenuButton);
    connect(documents, &QMenu::aboutToShow, this, [this, documents] {
      documents->clear();
      for (QMdiSubWindow* w : m_pMdiArea->subWindowList(QMdiArea::CreationOrder))
        AddDocumentEntry(documents, w, LiteralWindowTitle(w).replace(u'&', QStringLiteral("&&")));
    });
    m_pDocumentMenuButton->setMenu(documents);
    m_pDocumentMenuButton->hide();
  }
  connect(m_pMdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* active) {
    // A document's title changes with Save As, and an image document's with its page.
    disconnect(m_titleSource);
    if (active) m_titleSource = connect(active, &QWidget::windowTitleChanged, this, [this] { UpdateFrameTitle(); });
    DecorateDocumentTabs();
    UpdateCommandStates();
  });
  m_pUpdateTimer = new QTimer(this);
  m_pUpdateTimer->setInterval(250);
  connect(m_pUpdateTimer, &QTimer::timeout, this, [this] { UpdateCommandStates(); });
  m_pUpdateTimer->start();

  // The commands of the menus, with their menu texts; the toolbars below add the rest.
  const struct {
    int id;
    const char* text;
  } menuCommands[] = {
      {ID_FILE_NEW, "新規読み取り設定(&N)\tCtrl+N"}, {ID_FILE_OPEN, "開く(&O)...\tCtrl+O"}, {ID_FILE_CLOSE, "閉じる(&C)"},
      {ID_FILE_SAVE, "上書き保存(&S)"}, {ID_FILE_SAVE_AS, "名前を付けて保存(&A)..."},
      {ID_SAVE_DEFAULT_SETTINGS, "標準設定として保存"}, {ID_RESET_DEFAULT_SETTINGS, "標準設定を初期値に戻す"},
      {ID_FILE_PRINT, "印刷(&P)..."}, {ID_FILE_PRINT_PREVIEW, "印刷プレビュー(&V)"},
      {ID_FILE_PRINT_SETUP, "プリンタの設定..."}, {ID_LPR_SETTINGS, "LPRプリント設定(&R)..."},
      {ID_FILE_MRU_FILE1, "最近使ったファイル"}, {ID_APP_EXIT, "アプリケーションの終了(&X)"},
      {ID_VIEW_TOOLBAR, "ツール バー(&T)"}, {ID_VIEW_STATUS_BAR, "ステータス バー(&S)"},
      {ID_WINDOW_MANAGER, "ウィンドウの管理(&W)..."}, {ID_FILENAME_TOOL, "ファイル名編集ツール"},
      {ID_CSV_LINK, "CSV連携"}, {ID_CSV_WIZARD, "CSV連携設定ウィザード"},
      {ID_APP_ABOUT, "バージョン情報 Pellaro(&A)..."}, {ID_SCANNER_INFO, "スキャナ情報(&T)..."},
      {ID_ENV_SETTINGS, "環境設定..."}, {ID_SIZE_CORRECTION, "定形サイズ補正..."},
  };
  for (const auto& c : menuCommands) AddCommand(c.id, QString::fromUtf8(c.text));
  AddCommand(ID_VIEW_CUSTOMIZE, LoadStringRes(IDS_TOOLBAR_CUSTOMIZE));
  Command(ID_FILE_SAVE)->setShortcut(QKeySequence::Save);
  QAction* toolbars = Command(ID_VIEW_TOOLBAR);
  QAction* statusbar = Command(ID_VIEW_STATUS_BAR);

  // Toolbars; every command keeps one action, shared by menus and buttons: the menus show its
  // text, a button its icon text (the short label) with the label as tool tip.
  auto fill = [this](QToolBar* bar, const auto& buttons) {
    for (const Button& b : buttons) {
      if (b.id == 0) {
        bar->addSeparator();
        continue;
      }
      QAction* a = Command(b.id);
      if (!a) a = AddCommand(b.id, QString::fromUtf8(b.label));
      if (QWidget* control = MakeToolbarControl(b.id)) {
        // The control takes the button's place; the image views drive it, and it is enabled
        // as its command is.
        SetControlLabel(control, QString::fromUtf8(b.label));
        control->setObjectName(QStringLiteral("control%1").arg(b.id));
        control->setEnabled(false);
        connect(a, &QAction::changed, control, [a, control] { control->setEnabled(a->isEnabled()); });
        m_controls.insert(b.id, control);
        bar->addWidget(control);
        continue;
      }
      // The tools and the list switch show their state as a check.
      a->setCheckable(std::find(std::begin(kCheckedButtons), std::end(kCheckedButtons), b.id) != std::end(kCheckedButtons));
      a->setIconText(QString::fromUtf8(b.glyph ? b.glyph : b.label));
      a->setToolTip(QString::fromUtf8(b.label));
      bar->addAction(a);
    }
    NameToolbarButtons(bar);
  };
  m_pStandardBar = addToolBar(LoadStringRes(IDS_TOOLBAR_STANDARD));
  m_pStandardBar->setObjectName(QStringLiteral("toolbar%1").arg(IDR_TOOLBAR_STANDARD));
  fill(m_pStandardBar, kStandardButtons);
  // The image toolbar has a row of its own: beside the standard one it had no room.
  addToolBarBreak();
  m_pImageBar = addToolBar(LoadStringRes(IDS_TOOLBAR_IMAGE));
  m_pImageBar->setObjectName(QStringLiteral("toolbar%1").arg(IDR_TOOLBAR_IMAGE));
  fill(m_pImageBar, kImageButtons);
  for (QToolBar* bar : {m_pStandardBar, m_pImageBar}) bar->setAllowedAreas(Qt::TopToolBarArea);

  BuildMenus();

  // The keys the menu texts name. They reach the active view like the buttons; a text box that
  // has the focus keeps its own editing keys, as it is asked first.
  const std::pair<int, QKeySequence::StandardKey> keys[] = {
      {ID_FILE_NEW, QKeySequence::New},   {ID_FILE_OPEN, QKeySequence::Open},   {ID_EDIT_CUT, QKeySequence::Cut},
      {ID_EDIT_COPY, QKeySequence::Copy}, {ID_EDIT_PASTE, QKeySequence::Paste}, {ID_EDIT_UNDO, QKeySequence::Undo}};
  for (const auto& [id, key] : keys) {
    QAction* a = Command(id);
    if (!a) a = AddCommand(id, QString());
    a->setShortcut(key);
    addAction(a);
  }

  Command(ID_CSV_LINK)->setCheckable(true);
  toolbars->setCheckable(true);
  toolbars->setChecked(true);
  statusbar->setCheckable(true);
  statusbar->setChecked(true);

  // The frame's own commands.
  OnCommand(ID_APP_EXIT, [this] { close(); });
  OnCommand(ID_FILE_CLOSE, [this] {
    if (QMdiSubWindow* w = m_pMdiArea->activeSubWindow()) w->close();
  });
  OnUpdateCommand(ID_FILE_CLOSE, [this](CCmdUI& ui) { ui.Enable(m_pMdiArea->activeSubWindow() != nullptr); });
  // CSV linkage with no document open: a new scan settings document takes the command.
  OnCommand(ID_CSV_LINK, [this] { OnCsvLink(); });
  OnUpdateCommand(ID_CSV_LINK, [this](CCmdUI& ui) {
    ui.Enable(!m_app.m_bScanning);
    auto* doc = dynamic_cast<CScanPrefDoc*>(GetActiveDocument());
    ui.SetCheck(doc && doc->m_bCsvLink);
  });
  OnCommand(ID_VIEW_TOOLBAR, [this] {
    const bool show = m_pStandardBar->isHidden();
    m_pStandardBar->setVisible(show);
    m_pImageBar->setVisible(show);
  });
  OnUpdateCommand(ID_VIEW_TOOLBAR, [this](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(!m_pStandardBar->isHidden());
  });
  // Toolbar customisation works on this session's bars only: start-up never restores a saved
  // arrangement.
  OnCommand(ID_VIEW_CUSTOMIZE, [this] {
    QList<QAction*> commands;
    for (int id : CommandIds())
      if (QAction* a = Command(id); a && !a->text().isEmpty()) commands << a;
    (new CCustomizeDlg(this, commands, this))->show();
  });
  OnCommand(ID_WINDOW_MANAGER, [this] {
    CWindowsDlg dialog(m_pMdiArea, this);
    dialog.exec();
  });
  OnUpdateCommand(ID_WINDOW_MANAGER, [this](CCmdUI& ui) { ui.Enable(!m_pMdiArea->subWindowList().isEmpty()); });
  // Going from document to document by key, as in every window with several documents.
  // Shift+Tab arrives in two forms: as Backtab with Ctrl+Shift where the key's own modifiers
  // are matched (offscreen, other platforms), and as Tab with Ctrl+Shift where the keyboard
  // map is asked for the key's base symbol (X11: its candidates are Ctrl+Shift+Tab and
  // Ctrl+Backtab, never Ctrl+Shift+Backtab). Each form matches one sequence only, so the
  // shortcut is never ambiguous.
  const std::pair<QKeySequence, bool> documentKeys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_F6), true},
      {QKeySequence(Qt::CTRL | Qt::Key_Tab), true},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_F6), false},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab), false},
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), false}};
  for (const auto& [key, next] : documentKeys) {
    auto* a = new QAction(this);
    a->setShortcut(key);
    a->setShortcutContext(Qt::WindowShortcut);
    connect(a, &QAction::triggered, m_pMdiArea, next ? &QMdiArea::activateNextSubWindow : &QMdiArea::activatePreviousSubWindow);
    addAction(a);
  }
  // Ctrl+F4 is the active document window's own close, as its close box: the window asks its
  // questions (whether to save, or in CSV linkage whether to stop it), also in the views that
  // do not offer File > Close. While a scan or a print runs it is refused without a word, as
  // the document commands are. The menu entry names no key.
  auto* closeKey = new QAction(this);
  closeKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F4));
  closeKey->setShortcutContext(Qt::WindowShortcut);
  connect(closeKey, &QAction::triggered, this, [this] {
    if (m_app.m_bScanning || m_app.m_bPrinting) return;
    if (QMdiSubWindow* w = m_pMdiArea->activeSubWindow()) w->close();
  });
  addAction(closeKey);
  OnCommand(ID_VIEW_STATUS_BAR, [this] { statusBar()->setVisible(statusBar()->isHidden()); });
  OnUpdateCommand(ID_VIEW_STATUS_BAR, [this](CCmdUI& ui) {
    ui.Enable();
    ui.SetCheck(!statusBar()->isHidden());
  });

  // Status bar: six panes; pane 0 is the prompt line ("レディ" while it has nothing to say), the
  // others are empty at first; pane 2 also holds the progress bar.
  for (int i = 0; i < 6; ++i) {
    auto* label = new QLabel(i == 0 ? LoadStringRes(IDS_IDLE_MESSAGE) : QString(), this);
    label->setMinimumWidth(kPaneWidths[i]);
    label->setObjectName(QStringLiteral("pane%1").arg(i));
    m_panes.append(label);
    if (i == 5) statusBar()->addWidget(label, 1);
    else statusBar()->addWidget(label);
  }
  m_pProgress = new QProgressBar(this);
  m_pProgress->setMaximumWidth(kPaneWidths[2]);
  m_pProgress->setTextVisible(false);
  m_pProgress->hide();
  statusBar()->insertWidget(3, m_pProgress);

  m_pLprTimer = new QTimer(this);
  m_pLprTimer->setInterval(1000);
  connect(m_pLprTimer, &QTimer::timeout, this, [this] { OnTimer(IDT_LPR_STATUS); });
  m_pLprTimer->start();
  OnTimer(IDT_LPR_STATUS);
  UpdateCommandStates();
}

CMainFrame::~CMainFrame() = default;

QAction* CMainFrame::AddCommand(int id, const QString& text) {
  auto* action = new QAction(text, this);
  AddCommandAction(action, id);
  // A command put on a toolbar of the operator's own shows its menu text as a button would:
  // without access key, dots and key hint. The standard toolbars set their own labels.
  const QString label = ButtonLabel(text);
  action->setIconText(label);
  action->setToolTip(label);
  return action;
}

QWidget* CMainFrame::MakeToolbarControl(int id) {
  switch (id) {
    case ID_PAGE_NUMBER: {
      auto* edit = new QLineEdit(QStringLiteral("1"), this);
      edit->setAlignment(Qt::AlignCenter);
      edit->setMaxLength(5);
      edit->setFixedWidth(60);
      edit->setAcceptDrops(false);  // a file dropped here opens, as anywhere on the bars
      return edit;
    }
    case ID_SPECKLE_SIZE: {
      auto* combo = new QComboBox(this);
      for (int i = 1; i <= 30; ++i) combo->addItem(QStringLiteral("%1x%1").arg(i), i);
      combo->setFixedWidth(std::max(60, combo->sizeHint().width()));  // "30x30" whole
      return combo;
    }
    case ID_ZOOM_RATIO: {
      auto* combo = new QComboBox(this);
      MakeTypedBox(combo);
      combo->lineEdit()->setMaxLength(5);
      combo->lineEdit()->setAcceptDrops(false);
      const int data[] = {0, 10, 25, 50, 75, 100};
      for (int i = 0; i < 6; ++i) combo->addItem(LoadStringRes(309 + i), data[i]);
      combo->setFixedWidth(85);
      return combo;
    }
    case ID_HATCHING:
    case ID_TEXT_STAMP: {
      auto* button = new QToolButton(this);
      button->setPopupMode(QToolButton::MenuButtonPopup);
      auto* menu = new QMenu(button);
      const struct {
        int id;
        const char* text;
        bool tick;  // a pattern or a colour: the current one is ticked
      } hatch[] = {{32835, "黒　斜線", true}, {32836, "黒　縦線", true}, {32837, "黒　横線", true},
                   {32838, "赤　斜線", true}, {32839, "赤　縦線", true}, {32840, "赤　横線", true}},
        stamp[] = {{32841, "黒", true}, {32843, "赤", true}, {32845, "グレー", true}, {0, nullptr, false},
                   {32870, "すべてのページに文字入れを実行", false}, {32827, "文字入れ設定", false}};
      for (const auto& item : id == ID_HATCHING ? std::vector(std::begin(hatch), std::end(hatch)) : std::vector(std::begin(stamp), std::end(stamp))) {
        if (!item.text) {
          menu->addSeparator();
          continue;
        }
        QAction* action = menu->addAction(QString::fromUtf8(item.text));
        action->setData(item.id);
        action->setCheckable(item.tick);
      }
      // Each item shows its command's state as the menu opens: enabled, and the current pattern
      // or colour ticked.
      connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* action : menu->actions()) {
          if (action->isSeparator()) continue;
          const CCmdUI ui = CommandState(action->data().toInt());
          action->setEnabled(ui.IsEnabled());
          if (action->isCheckable() && ui.Check()) action->setChecked(*ui.Check());
        }
      });
      button->setMenu(menu);
      button->setText(id == ID_HATCHING ? QStringLiteral("網掛け") : QStringLiteral("文字入れ"));
      // A click runs the button's command, a menu item its own (pattern, colour, settings).
      connect(button, &QToolButton::clicked, this, [this, id] { ExecuteCommand(id); });
      connect(menu, &QMenu::triggered, this, [this](QAction* item) { ExecuteCommand(item->data().toInt()); });
      return button;
    }
    default:
      return nullptr;
  }
}

QLabel* CMainFrame::GetPane(int index) const { return index >= 0 && index < m_panes.size() ? m_panes[index] : nullptr; }

void CMainFrame::FilterCommandState(CCmdUI& ui) const {
  if ((m_app.m_bScanning || m_app.m_bPrinting) && ChangesDocumentsOrSettings(ui.m_nID)) ui.Enable(false);
}

QToolBar* CMainFrame::GetToolBar(int resourceId) const {
  switch (resourceId) {
    case IDR_TOOLBAR_STANDARD: return m_pStandardBar;
    case IDR_TOOLBAR_IMAGE: return m_pImageBar;
    default: return nullptr;
  }
}

void CMainFrame::SetPaneText(int pane, const QString& text) {
  QLabel* label = GetPane(pane);
  if (label && label->text() != text) label->setText(text);
}

void CMainFrame::OnTimer(int timerId) {
  if (timerId != IDT_LPR_STATUS) return;
  SetPaneText(3, LoadStringRes(m_app.m_bEnableLprPrint ? IDS_LPR_ON : IDS_LPR_OFF));
  SetPaneText(4, LoadStringRes(IDS_LPR_REMAINING) + QString::number(m_app.LprRemainingCopies()));
  const int result = m_app.m_nLprResult;
  QString job;
  if (result == 0) job = m_app.LprCurrentJob();
  else if (result >= 1 && result <= 4) job = LoadStringRes(202 + result);
  SetPaneText(5, job);
}

void CMainFrame::AddChildFrame(CChildFrame* frame) {
  ShowChildFrame(m_pMdiArea, frame);
  UpdateCommandStates();
}

void CMainFrame::OnCsvLink() {
  if (m_pMdiArea->activeSubWindow()) return;
  if (!ExecuteCommand(ID_FILE_NEW) || !m_pMdiArea->activeSubWindow()) return;
  ExecuteCommand(ID_CSV_LINK);
}

namespace {

// A click on a disabled entry closes the menus as a click on an enabled one does, having run
// nothing, and so does the key of a disabled entry (its underlined letter). Left open, the menu
// would take the operator's next click elsewhere only to close itself (the window system does
// not pass that click on), so that click would do nothing.
class CDisabledEntryClosesMenu : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (!menu) return false;
    QAction* entry = nullptr;
    if (event->type() == QEvent::MouseButtonRelease)
      entry = menu->actionAt(static_cast<QMouseEvent*>(event)->position().toPoint());
    else if (event->type() == QEvent::KeyPress)
      entry = ChosenByKey(menu, *static_cast<QKeyEvent*>(event));
    else
      return false;
    if (!entry || entry->isEnabled() || entry->isSeparator() || entry->menu()) return false;
    CloseMenus();
    return true;
  }

 private:
  // The entry a letter runs as the menu reads it: the only entry that underlines it (a letter
  // that several share only moves between them).
  static QAction* ChosenByKey(const QMenu* menu, const QKeyEvent& key) {
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    if (key.text().size() != 1 || (modifiers != Qt::NoModifier && modifiers != Qt::AltModifier &&
                                   modifiers != Qt::ShiftModifier))
      return nullptr;
    const int letter = key.text().at(0).toUpper().unicode();
    QAction* found = nullptr;
    for (QAction* a : menu->actions()) {
      if (!a->isVisible() || a->isSeparator()) continue;
      const QKeySequence mnemonic = QKeySequence::mnemonic(a->text());
      if (mnemonic.isEmpty() || (mnemonic[0].toCombined() & 0xffff) != letter) continue;
      if (found) return nullptr;
      found = a;
    }
    return found;
  }

  // Every open menu closes; a menu bar that a key had opened them from gives the focus back to
  // the control that had it, as after an entry is run.
  static void CloseMenus() {
    for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i) QApplication::activePopupWidget()->close();
    if (auto* bar = qobject_cast<QMenuBar*>(QApplication::focusWidget())) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(bar, &escape);
    }
  }
};

}  // namespace

void CMainFrame::BuildMenus() {
  auto* closer = new CDisabledEntryClosesMenu(this);
  auto make = [this, closer](const char* title, std::initializer_list<int> ids) {
    auto* menu = new QMenu(QString::fromUtf8(title), this);
    menu->installEventFilter(closer);
    for (int id : ids) {
      if (id) menu->addAction(Command(id));
      else menu->addSeparator();
    }
    return menu;
  };
  QMenu* view = make("表示(&V)", kViewMenu);
  QMenu* tools = make("ツール(&T)", kToolsMenu);
  QMenu* window = make("ウィンドウ(&W)", kWindowMenu);
  m_pWindowMenu = window;
  connect(window, &QMenu::aboutToShow, this, [this] { FillWindowMenu(); });
  QMenu* help = make("ヘルプ(&H)", kHelpMenu);
  m_menus[kFrameMenu] = {make("ファイル(&F)", kFileFrame), view, tools, help};
  m_menus[kScanSettingsMenu] = {make("ファイル(&F)", kFileScanSettings), view, tools, window, help};
  m_menus[kImageMenu] = {make("ファイル(&F)", kFileImage), view, tools, window, help};
}

void CMainFrame::UpdateFrameTitle() {
  // The window the operator worked in last, also while a dialog has the focus.
  QString document;
  if (QMdiSubWindow* current = m_pMdiArea->currentSubWindow()) {
    const auto* frame = dynamic_cast<IChildFrame*>(current);
    const CView* view = frame ? frame->GetActiveView() : nullptr;
    document = view && view->GetDocument() ? view->GetDocument()->GetTitle() : LiteralWindowTitle(current);
  }
  const QString title = document.isEmpty() ? QStringLiteral("Pellaro6") : QStringLiteral("Pellaro6 - ") + document;
  if (LiteralWindowTitle(this) != title) SetLiteralWindowTitle(this, title);
}

void CMainFrame::OnUpdatePass() {
  UpdateFrameTitle();
  ShowCloseButtonOnActiveTab();  // also for a tab added behind the active one
  QMdiSubWindow* active = m_pMdiArea->activeSubWindow();
  const int menu = !active ? kFrameMenu : dynamic_cast<CChildFrame*>(active) ? kScanSettingsMenu : kImageMenu;
  if (menu == m_nMenuShown) return;
  m_nMenuShown = menu;
  // The bar holds the menus of one kind at a time; the menus and their actions stay.
  for (QAction* a : menuBar()->actions()) menuBar()->removeAction(a);
  for (QMenu* m : m_menus.value(menu)) menuBar()->addMenu(m);
}

void CMainFrame::FillWindowMenu() {
  for (QAction* a : std::exchange(m_windowEntries, {})) {
    m_pWindowMenu->removeAction(a);
    a->deleteLater();
  }
  const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
  if (windows.isEmpty()) return;
  m_windowEntries << m_pWindowMenu->addSeparator();
  int number = 0;
  for (QMdiSubWindow* w : windows) {
    ++number;
    QString title = LiteralWindowTitle(w);
    title.replace(u'&', QStringLiteral("&&"));
    // The first nine are reached by their digit.
    const QString text = number <= 9 ? QStringLiteral("&%1 %2").arg(number).arg(title)
                                     : QStringLiteral("%1 %2").arg(number).arg(title);
    m_windowEntries << AddDocumentEntry(m_pWindowMenu, w, text);
  }
}

QAction* CMainFrame::AddDocumentEntry(QMenu* menu, QMdiSubWindow* window, const QString& text) {
  QAction* entry = menu->addAction(text);
  entry->setCheckable(true);
  entry->setChecked(window == m_pMdiArea->activeSubWindow());
  QPointer<QMdiSubWindow> target(window);
  connect(entry, &QAction::triggered, this, [this, target] {
    if (target) m_pMdiArea->setActiveSubWindow(target);
  });
  return entry;
}

CChildFrame* CMainFrame::ActiveChildFrame() const {
  return dynamic_cast<CChildFrame*>(m_pMdiArea->activeSubWindow());
}

IChildFrame* CMainFrame::GetActiveChildFrame() const {
  return dynamic_cast<IChildFrame*>(m_pMdiArea->activeSubWindow());
}

QList<CChildFrame*> CMainFrame::ChildFrames() const {
  QList<CChildFrame*> frames;
  for (QMdiSubWindow* w : m_pMdiArea->subWindowList(QMdiArea::ActivationHistoryOrder))
    if (auto* f = dynamic_cast<CChildFrame*>(w)) frames.append(f);
  return frames;
}

void CMainFrame::closeEvent(QCloseEvent* event) {
  // The session's end closes nothing and asks nothing: it ends the event loops itself once the
  // run has ended.
  if (const CSessionEnd* end = RunningSessionEnd(); end && end->IsRequested()) {
    event->ignore();
    return;
  }
  // A close while printing, scanning or waiting for a scan to stop is dropped silently, as is
  // one while the thread of a run that has ended is still finishing.
  if (m_app.m_bPrinting || m_app.m_bScanning || m_app.m_bStopPending || IsScanThreadRunning()) {
    event->ignore();
    return;
  }
  // A document in CSV linkage mode asks before the program stops it; starting with the active one.
  QList<CChildFrame*> frames = ChildFrames();
  std::reverse(frames.begin(), frames.end());
  for (CChildFrame* f : frames) {
    if (!f->Document().m_bCsvLink) continue;
    m_pMdiArea->setActiveSubWindow(f);
    if (AfxMessageBox(IDS_CSV_STOP_QUESTION, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES) {
      event->ignore();
      return;
    }
    break;
  }
  // Every modified document is offered for saving first; a Cancel keeps everything open.
  for (CChildFrame* f : ChildFrames())
    if (!f->Document().SaveModified()) {
      event->ignore();
      return;
    }
  // Other document windows (images) ask their own question as they close.
  for (QMdiSubWindow* w : m_pMdiArea->subWindowList())
    if (!dynamic_cast<CChildFrame*>(w) && !w->close()) {
      event->ignore();
      return;
    }
  for (CChildFrame* f : ChildFrames()) {
    f->SetClosingWithProgram();
    f->close();
  }
  event->accept();
}

void CMainFrame::CloseForSessionEnd() {
  for (QMdiSubWindow* w : m_pMdiArea->subWindowList()) {
    if (auto* f = dynamic_cast<CChildFrame*>(w)) {
      f->SetClosingWithProgram();
      f->close();
      continue;
    }
    if (auto* frame = dynamic_cast<IChildFrame*>(w))
      if (CView* view = frame->GetActiveView())
        if (CDocument* doc = view->GetDocument()) doc->SetModifiedFlag(false);
    w->close();
  }
}

void CMainFrame::DecorateDocumentTabs() {
  if (!m_pTabBar) return;
  const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
  // How many open documents hold each colour.
  std::vector<int> holders(std::size(kTabColors), 0);
  for (QMdiSubWindow* w : windows)
    if (const QVariant held = w->property(kTabColorProperty); held.isValid()) ++holders[held.toInt()];
  for (int i = 0; i < m_pTabBar->count() && i < windows.size(); ++i) {
    // The area gives every tab its window's icon, as it adds the tab and as the icon changes.
    if (!m_pTabBar->tabIcon(i).isNull()) m_pTabBar->setTabIcon(i, QIcon());
    if (windows[i]->property(kTabColorProperty).isValid()) continue;
    // The colour held least, the first of those; with fewer documents than colours, a free one.
    const auto least = std::min_element(holders.begin(), holders.end());
    ++*least;
    windows[i]->setProperty(kTabColorProperty, static_cast<int>(least - holders.begin()));
  }
}

void CMainFrame::ShowCloseButtonOnActiveTab() {
  if (!m_pTabBar) return;
  // Only the active document's tab can be closed with a click; the others are only chosen.
  for (int i = 0; i < m_pTabBar->count(); ++i) {
    for (auto side : {QTabBar::LeftSide, QTabBar::RightSide})
      if (QWidget* button = m_pTabBar->tabButton(i, side); button && button->isVisibleTo(m_pTabBar) != (i == m_pTabBar->currentIndex()))
        button->setVisible(i == m_pTabBar->currentIndex());
  }
}

QColor CMainFrame::DocumentTabColor(const QMdiSubWindow* window) const {
  const QVariant held = window ? window->property(kTabColorProperty) : QVariant();
  return held.isValid() ? QColor(kTabColors[held.toInt()]) : QColor();
}

void CMainFrame::PlaceDocumentMenuButton() {
  if (!m_pTabBar || !m_pDocumentMenuButton) return;
  const bool shown = m_pTabBar->isVisibleTo(m_pMdiArea) && m_pTabBar->count() > 0;
  if (!shown) {
    m_pDocumentMenuButton->hide();
    return;
  }
  // The area lays its tab bar over its whole width; the bar gives up the right edge to the
  // button, so its own scroll arrows stay in sight.
  const int side = m_pTabBar->height();
  QRect bar = m_pTabBar->geometry();
  const int full = m_pMdiArea->viewport()->geometry().right() + 1 - bar.left();
  if (bar.width() > full - side) {
    bar.setWidth(std::max(0, full - side));
    m_pTabBar->setGeometry(bar);
  }
  m_pDocumentMenuButton->setGeometry(bar.right() + 1, bar.top(), side, side);
  m_pDocumentMenuButton->show();
  m_pDocumentMenuButton->raise();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_pTabBar && (event->type() == QEvent::Resize || event->type() == QEvent::Move ||
                               event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
    // After the area's own layout of the bar, which this event reports.
    QTimer::singleShot(0, this, [this] { PlaceDocumentMenuButton(); });
    return QMainWindow::eventFilter(watched, event);
  }
  if (watched != m_pTabBar || event->type() != QEvent::Paint) return QMainWindow::eventFilter(watched, event);
  // The bar paints its tabs, then each tab takes its document's colour. Multiplying keeps the
  // text, the frame and the close button as dark as they were.
  DecorateDocumentTabs();
  static_cast<QObject*>(m_pTabBar)->event(event);
  const QList<QMdiSubWindow*> windows = m_pMdiArea->subWindowList(QMdiArea::CreationOrder);
  QPainter painter(m_pTabBar);
  painter.setCompositionMode(QPainter::CompositionMode_Multiply);
  for (int i = 0; i < m_pTabBar->count() && i < windows.size(); ++i)
    if (const QColor color = DocumentTabColor(windows[i]); color.isValid())
      painter.fillRect(m_pTabBar->tabRect(i), color);
  return true;
}

void CMainFrame::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  m_bWasShown = true;
  KeepMinimumOnScreen();
  // The document windows' views have been shown before this window: their size is final now.
  if (m_pendingFit == PendingFit::Default && !event->spontaneous()) ApplyDefaultPlacement();
  if (!m_bExposedFramed) m_mappedSize = size();  // what the window system is asked to show
}

void CMainFrame::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // Moved to another screen, or framed by the window manager: the frame is known now.
  KeepMinimumOnScreen();
}

void CMainFrame::KeepMinimumOnScreen() {
  const QScreen* screen = this->screen();
  const QSize inside =
      MinimumInsideSize(kMinimumOuterSize, WindowFrameMargins(this), screen ? screen->availableGeometry() : QRect());
  if (minimumSize() == inside) return;
  // A larger minimum resizes the window, and a window manager takes a resize of a maximised
  // window as the end of that state: while the window waits for its maximised size, the
  // minimum waits for it too.
  if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) &&
      (width() < inside.width() || height() < inside.height()))
    return;
  setMinimumSize(inside);
}

void CMainFrame::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  KeepMinimumOnScreen();
}

void CMainFrame::OnFrameChanged() {
  KeepMinimumOnScreen();
  if (OwnWindowFrame(this).isNull()) return;
  switch (std::exchange(m_pendingFit, PendingFit::None)) {
    case PendingFit::Default:
      ApplyDefaultPlacement();
      break;
    case PendingFit::Stored:
      if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        PlaceOnScreen(this, geometry(), Qt::WindowNoState);
      break;
    case PendingFit::None:
      break;
  }
}

namespace {

// The local files a drag carries, in its order; anything else is not ours to open.
QStringList DroppedLocalFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files << url.toLocalFile();
  return files;
}

// Files are opened, never moved away from where they were dragged from.
void AcceptAsCopy(QDropEvent* event) {
  if (event->possibleActions() & Qt::CopyAction) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->acceptProposedAction();
  }
}

}  // namespace

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) {
  if (m_dropHandler && !DroppedLocalFiles(event->mimeData()).isEmpty()) AcceptAsCopy(event);
  else event->ignore();
}

void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
  if (m_dropHandler && !DroppedLocalFiles(event->mimeData()).isEmpty()) AcceptAsCopy(event);
  else event->ignore();
}

void CMainFrame::dropEvent(QDropEvent* event) {
  const QStringList files = DroppedLocalFiles(event->mimeData());
  if (!m_dropHandler || files.isEmpty()) {
    event->ignore();
    return;
  }
  AcceptAsCopy(event);
  QMetaObject::invokeMethod(this, [this, files] {
    if (m_dropHandler) m_dropHandler(files);
  }, Qt::QueuedConnection);
}

void CMainFrame::DisableScanStartButtons() {
  if (!m_app.m_bScanning) return;
  for (CChildFrame* frame : ChildFrames()) {
    for (CScanDocFormView* view : {frame->m_pScanPrefView, frame->m_pCheckinView}) {
      if (view && !view->OwnsScan()) view->DisableScanStart();
    }
  }
}

void CMainFrame::RefreshMaximizedChild() {
  QMdiSubWindow* child = m_pMdiArea->activeSubWindow();
  if (!child || !child->isMaximized()) return;
  child->showMaximized();
}

void CMainFrame::EnableFrameBars(bool enable) {
  for (QWidget* w : {static_cast<QWidget*>(menuBar()), static_cast<QWidget*>(m_pStandardBar),
                     static_cast<QWidget*>(m_pImageBar)}) {
    w->setVisible(enable);
    w->setEnabled(enable);
  }
}

CWindowPlacement CMainFrame::Placement() const {
  CWindowPlacement p;
  p.showCmd = isMinimized() ? 2 : isMaximized() ? 3 : 1;
  const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
  p.normal[0] = r.left();
  p.normal[1] = r.top();
  p.normal[2] = r.left() + r.width();
  p.normal[3] = r.top() + r.height();
  return p;
}

bool CMainFrame::ApplyDefaultPlacement() {
  // Until the window manager has framed the window, its frame is a guess.
  m_pendingFit = OwnWindowFrame(this).isNull() || !isVisible() ? PendingFit::Default : PendingFit::None;
  // The area does not tell the window's layout when its document windows come and go: it is
  // asked again. It asks its child frames, which ask their form views for the whole form.
  m_pMdiArea->updateGeometry();
  QSize want = sizeHint();
  if (const QTabBar* tabs = m_pMdiArea->findChild<QTabBar*>()) want.rheight() += tabs->sizeHint().height();
  want = want.expandedTo(minimumSize());  // what the window becomes in any case
  const QScreen* screen = this->screen();
  const QRect available = screen ? screen->availableGeometry() : QRect();
  if (available.isEmpty()) {
    resize(want);
    return true;
  }
  const QMargins frame = WindowFrameMargins(this);
  const bool fits = want.width() + frame.left() + frame.right() <= available.width() &&
                    want.height() + frame.top() + frame.bottom() <= available.height();
  const Qt::WindowStates others = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen);
  if (fits && windowState() != others) setWindowState(others);
  if (!(windowState() & Qt::WindowMaximized)) {
    // Centred, as large as wanted; the normal rectangle of a window that is maximised next is
    // what the screen takes of that.
    QRect outer(QPoint(), want.grownBy(frame));
    outer.moveCenter(available.center());
    setGeometry(FitInsideArea(outer.marginsRemoved(frame), frame, minimumSize(), available));
  }
  if (!fits && !(windowState() & Qt::WindowMaximized)) setWindowState(others | Qt::WindowMaximized);
  m_defaultSize = fits ? size() : QSize();
  return fits;
}

void CMainFrame::OnExposed() {
  // A window manager that takes the window on may give it back the size it was mapped with
  // before it shows it the first time: the default size is given again then, once.
  if (m_bExposedFramed || OwnWindowFrame(this).isNull()) return;
  m_bExposedFramed = true;
  if (m_defaultSize.isValid() && !(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) &&
      size() != m_defaultSize && (size() == m_mappedSize || size() == m_mappedSize.expandedTo(minimumSize())))
    ApplyDefaultPlacement();
}

void CMainFrame::ApplyPlacement(const CWindowPlacement& placement) {
  const QRect r(placement.normal[0], placement.normal[1], placement.normal[2] - placement.normal[0],
                placement.normal[3] - placement.normal[1]);
  // The smallest size is that of the screen the window lands on, which may be smaller than the
  // one the placement was stored on.
  setScreen(ScreenForRect(r.marginsAdded(WindowFrameMargins(this))));
  KeepMinimumOnScreen();
  PlaceOnScreen(this, r, placement.showCmd == 3 ? Qt::WindowMaximized : Qt::WindowNoState);
  m_pendingFit = PendingFit::Stored;
}

int CMainFrame::MessageBox(const QString& text, unsigned type) {
  if (QThread::currentThread() != thread()) {
    int answer = IDCANCEL;
    QMetaObject::invokeMethod(this, [&] { answer = MessageBox(text, type); }, Qt::BlockingQueuedConnection);
    return answer;
  }
  return ShowMessageBox(MessageOwner(this), text, type);
}

void CMainFrame::ShowNotice(const QString& text, unsigned type) {
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this, text, type] { ShowNotice(text, type); }, Qt::QueuedConnection);
    return;
  }
  // Not modal, and nothing waits for it: the preview and the scan it serves stay usable. A
  // notice may name many files: its text scrolls where the screen is too low for it.
  auto* box = new CNoticeBox(this);
  box->setWindowTitle(kMessageBoxTitle);
  box->SetText(text);
  box->SetIcon(MessageBoxIcon(type));
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->show();
}

int CMainFrame::ConfirmOverwrite(const QString& text, bool* applyToAll) {
  if (QThread::currentThread() != thread()) {
    int answer = IDCANCEL;
    QMetaObject::invokeMethod(this, [&] { answer = ConfirmOverwrite(text, applyToAll); },
                              Qt::BlockingQueuedConnection);
    return answer;
  }
  if (IsProgramEnding()) return IDCANCEL;  // nobody answers: nothing is overwritten
  const CNormalCursorWhileAsking pointer;
  return CConfirmOWDlg::Ask(MessageOwner(this), text, applyToAll);
}

int CMessageBoxUIServices::MessageBox(const QString& text, unsigned type) {
  QObject* app = QCoreApplication::instance();
  if (app && QThread::currentThread() != app->thread()) {
    int answer = IDCANCEL;
    QMetaObject::invokeMethod(app, [&] { answer = MessageBox(text, type); }, Qt::BlockingQueuedConnection);
    return answer;
  }
  return ShowMessageBox(MessageOwner(nullptr), text, type);
}

QWidget* MessageOwner(QWidget* fallback) {
  // A box owned by the main window while a dialog is open would make a window manager raise
  // the main window over that dialog: the dialog the operator works in owns the box.
  if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
  if (QWidget* active = QApplication::activeWindow(); active && active->isVisible()) return active;
  return fallback && fallback->isVisible() ? fallback : nullptr;
}

int ShowMessageBox(QWidget* parent, const QString& text, unsigned type) {
  QMessageBox box(parent);
  DressMessageBox(box, text, type);
  struct B {
    QMessageBox::StandardButton button;
    int answer;
  };
  std::vector<B> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNOCANCEL: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}};
  }
  // Nobody answers while the program ends: the answer is the one its box gives when closed.
  if (IsProgramEnding()) return buttons.size() == 1 ? IDOK : IDCANCEL;
  for (const B& b : buttons) box.addButton(b.button);
  box.setDefaultButton(buttons[(type & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0].button);
  int clicked;
  {
    const CNormalCursorWhileAsking pointer;
    clicked = box.exec();
  }
  for (const B& b : buttons)
    if (b.button == clicked) return b.answer;
  return buttons.size() == 1 ? IDOK : IDCANCEL;
}

void CMainFrame::SetStatusText(const QString& text) {
  QMetaObject::invokeMethod(this, [this, text] {
    SetPaneText(1, text);
    if (QLabel* l = GetPane(1)) l->repaint();
  }, QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void CMainFrame::SetProgressRange(int total) {
  QMetaObject::invokeMethod(this, [this, total] {
    if (total < 0) {
      // Gone from the screen at once, not when the work that follows has ended.
      const bool shown = m_pProgress->isVisible();
      m_pProgress->hide();
      if (shown) statusBar()->repaint();
      return;
    }
    m_pProgress->setRange(0, total);
    m_pProgress->setValue(0);
    m_pProgress->show();
    PaintProgressNow(true);
  }, QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void CMainFrame::SetProgressPos(int pos) {
  QMetaObject::invokeMethod(this, [this, pos] {
    m_pProgress->setValue(pos);
    PaintProgressNow(false);
  }, QThread::currentThread() == thread() ? Qt::DirectConnection : Qt::QueuedConnection);
}

void CMainFrame::PaintProgressNow(bool shown) {
  // Long work runs on this thread and serves no events until it ends: the pane is laid out and
  // painted here, at most every few hundredths of a second so that fine steps cost little.
  if (!m_pProgress->isVisible()) return;
  if (!shown && m_progressPainted.isValid() && m_progressPainted.elapsed() < kProgressPaintIntervalMs) return;
  if (shown) {
    QCoreApplication::sendPostedEvents(statusBar(), QEvent::LayoutRequest);
    if (QLayout* layout = statusBar()->layout()) layout->activate();
    statusBar()->repaint();
  } else {
    m_pProgress->repaint();
  }
  m_progressPainted.start();
}

bool CMainFrame::focusNextPrevChild(bool next) {
  // A toolbar control disabled while it has the focus leaves it with the window, where the
  // next key changes nothing unseen.
  return KeepFocusOfDisabledControl(this) || QMainWindow::focusNextPrevChild(next);
}
