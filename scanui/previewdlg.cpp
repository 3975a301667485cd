#include "scanui/previewdlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/enterkey.h"
#include "controls/formscrolling.h"
#include "controls/inputangledlg.h"
#include "controls/myprogressctrl.h"
#include "controls/taborder.h"
#include "controls/toolglyphs.h"
#include "controls/typedcombo.h"
#include "controls/waitcursor.h"
#include "docview/scanprefdoc.h"
#include "platform/filesystemname.h"
#include "platform/publish.h"
#include "platform/madeitems.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "scanui/pagesetup1.h"
#include "scanui/pagesetup2.h"
#include "scanui/pagesetup3.h"
#include "scanui/previewrules.h"
#include "scanui/rotatedlg.h"
#include "settings/appstate.h"
#include "settings/filenames.h"
#include "settings/installvalues.h"
#include "settings/scanparam.h"
#include "viewer/imagefileview.h"
#include "viewer/imageframewnd.h"
#include "viewer/imgviewer.h"
#include "viewer/viewerresources.h"

namespace {

constexpr int kMaxPageSide = 65500;
constexpr int kPageNumberText = 61507;  // "ページ %1"
const int kZoomPresets[] = {0, 10, 25, 50, 75, 100};

CPreviewDlg::RotateDlgHook& RotateHook() {
  static CPreviewDlg::RotateDlgHook hook;
  return hook;
}
std::function<void(QWidget*)>& StampSettingsHook() {
  static std::function<void(QWidget*)> hook;
  return hook;
}

}  // namespace

void CPreviewDlg::SetRotateDlgHook(RotateDlgHook hook) { RotateHook() = std::move(hook); }
void CPreviewDlg::SetStampSettingsHook(std::function<void(QWidget*)> hook) { StampSettingsHook() = std::move(hook); }

CPreviewDlg::CPreviewDlg(QWidget* ownerView, IScanPageHost* host)
    : CResizableDialog(ownerView), m_pOwnerView(ownerView), m_pHost(host) {
  m_channel = std::make_shared<CPreviewChannel>(this, this);
  setObjectName(QString::number(IDD));
  setWindowTitle(QStringLiteral("Dialog"));
  // A dialog window: the window manager keeps it in front of the window that owns it.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                 Qt::CustomizeWindowHint);
  setModal(false);
  // Enter has its own meaning here (the save of the page, or the value typed), whichever
  // button has the focus.
  KeepEnterFromButtons(this);
  BuildControls();
  ConnectControls();
  m_strSkipCaption = Item(IDC_SKIP)->property("text").toString();
  NameFieldsByLabels(this);
}

CPreviewDlg::~CPreviewDlg() {
  // Requests on their way fail from here on; the scan thread ends its run.
  // The page host may already be gone (the view that owns it goes first): it is not touched.
  m_channel->Detach();
}

QWidget* CPreviewDlg::Item(int id) const { return GetDlgItem(this, id); }

void CPreviewDlg::EnableItems(std::initializer_list<int> ids, bool enable) {
  for (int id : ids)
    if (QWidget* w = Item(id)) w->setEnabled(enable);
}

CScanPageSet CPreviewDlg::Pages() const { return m_pages; }

CImageFileView* CPreviewDlg::View() const { return m_pFrame ? m_pFrame->ImageView() : nullptr; }

CScanParam* CPreviewDlg::Settings() const {
  CScanPrefDoc* doc = m_pHost ? m_pHost->Document() : nullptr;
  return doc ? &doc->GetActiveScanParam() : nullptr;
}

bool CPreviewDlg::CsvLink() const {
  CScanPrefDoc* doc = m_pHost ? m_pHost->Document() : nullptr;
  return doc && doc->m_bCsvLink;
}

QString CPreviewDlg::Extension() const {
  const CScanParam* p = Settings();
  return p ? p->GetExtension() : QStringLiteral(".tif");
}

void CPreviewDlg::Status(const QString& text) {
  m_pStatus->setText(text);
  m_pStatus->repaint();
}

void CPreviewDlg::StatusId(int id) { Status(LoadStringRes(id)); }

// ---- Building ---------------------------------------------------------------------------------

void CPreviewDlg::BuildControls() {
  const CDialogUnits du = CDialogUnits::ForWidget(this);
  resize(du.Size(574, 391));
  auto button = [&](int id, const QString& text, int x, int y, int cx, int cy) {
    auto* b = new QPushButton(text, this);
    b->setAutoDefault(false);
    SetControlId(b, id);
    du.Place(b, x, y, cx, cy);
    return b;
  };
  // Tool buttons carry a glyph where the template has an icon; their tool tip names them.
  auto tool = [&](int id, const char* glyph, int x, int y, int tip, bool checkable = false) {
    auto* b = new QToolButton(this);
    b->setText(QString::fromUtf8(glyph));
    b->setCheckable(checkable);
    SetControlId(b, id);
    du.Place(b, x, y, 13, 14);
    SetControlLabel(b, LoadStringRes(tip));
    return b;
  };
  auto label = [&](const QString& text, int x, int y, int cx, int cy) {
    auto* l = new QLabel(text, this);
    du.Place(l, x, y, cx, cy);
    return l;
  };
  auto combo = [&](int id, const QStringList& items, int x, int y, int cx, bool editable = false) {
    auto* c = new QComboBox(this);
    if (editable) MakeTypedBox(c);
    c->addItems(items);
    SetControlId(c, id);
    du.Place(c, x, y, cx, 14);
    return c;
  };

  auto* group = new QGroupBox(this);
  SetControlId(group, IDC_GROUP);
  du.Place(group, 7, 339, 339, 45);
  button(IDC_STOP, QStringLiteral("読み取り中止"), 162, 367, 46, 15);
  button(IDC_SKIP, QStringLiteral("保存しない"), 223, 367, 51, 15);
  button(IDC_SAVE, QStringLiteral("保存する"), 281, 367, 60, 15);
  m_pNoPreview = new QCheckBox(QStringLiteral("以降のビュー確認をしない"), this);
  SetControlId(m_pNoPreview, IDC_NOPREVIEW);
  du.Place(m_pNoPreview, 162, 351, 90, 10);
  button(IDC_REREAD, QStringLiteral("再度読み取り"), 281, 347, 60, 15);
  m_pName = new QLineEdit(this);
  SetControlId(m_pName, IDC_NAME);
  du.Place(m_pName, 59, 13, 114, 14);

  m_pToolGroup = new QButtonGroup(this);
  m_pToolGroup->setExclusive(true);
  m_pToolGroup->addButton(tool(IDC_TOOL_SCROLL, toolglyph::kScroll, 9, 31, 4000, true), 0);
  m_pToolGroup->addButton(tool(IDC_TOOL_RECT, toolglyph::kRectangle, 22, 31, 4001, true), 1);
  m_pToolGroup->addButton(tool(IDC_TOOL_REGION, toolglyph::kFreeForm, 36, 31, 4017, true), 2);
  tool(IDC_ZOOM_IN, "+", 51, 31, 4002);
  tool(IDC_ZOOM_OUT, "-", 64, 31, 4003);
  m_pZoom = combo(IDC_ZOOM, {QStringLiteral("全体表示"), QStringLiteral("10%"), QStringLiteral("25%"),
                             QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%")},
                  77, 31, 51, true);
  SetControlLabel(m_pZoom, LoadStringRes(4004));
  tool(IDC_ROT_LEFT, toolglyph::kTurnLeft, 133, 31, 4005);
  tool(IDC_ROT_RIGHT, toolglyph::kTurnRight, 146, 31, 4006);
  tool(IDC_ROT_180, toolglyph::kTurn180, 159, 31, 4007);
  tool(IDC_AUTO_DESKEW, toolglyph::kAutoDeskew, 177, 31, 4008);
  tool(IDC_DESKEW_MENU, toolglyph::kManualDeskew, 190, 31, 4009);
  tool(IDC_DESPECKLE, toolglyph::kDespeckle, 207, 31, 4010);
  QStringList sizes;
  for (int n = 1; n <= 30; ++n) sizes << QStringLiteral("%1x%1").arg(n);
  m_pDespeckleSize = combo(IDC_DESPECKLE_SIZE, sizes, 223, 31, 40);
  SetControlLabel(m_pDespeckleSize, LoadStringRes(4011));
  label(QStringLiteral("ファイル名"), 21, 15, 31, 8)->setBuddy(m_pName);
  m_pRotation = combo(IDC_ROTATION,
                      {QStringLiteral("無し"), QStringLiteral("全て 90°"), QStringLiteral("全て180°"),
                       QStringLiteral("全て270°"), QStringLiteral("サイズ別")},
                      223, 15, 40);
  label(QStringLiteral("回転指定："), 182, 17, 36, 8)->setBuddy(m_pRotation);
  button(IDC_PER_SIZE, QStringLiteral("サイズ別"), 264, 15, 31, 14);
  tool(IDC_STAMP, toolglyph::kTextStamp, 302, 15, 4018);
  m_pTextColour = combo(IDC_TEXT_COLOUR, {QStringLiteral("黒"), QStringLiteral("赤"), QStringLiteral("グレー")}, 317, 15, 32);
  tool(IDC_HATCH, toolglyph::kHatch, 302, 31, 4019);
  m_pHatchPattern = combo(IDC_HATCH_PATTERN,
                          {QStringLiteral("黒斜"), QStringLiteral("黒縦"), QStringLiteral("黒横"),
                           QStringLiteral("赤斜"), QStringLiteral("赤縦"), QStringLiteral("赤横")},
                          317, 31, 32);
  // The two lists stand beside their tools, without labels.
  m_pTextColour->setAccessibleName(QStringLiteral("文字入れの文字色"));
  m_pHatchPattern->setAccessibleName(QStringLiteral("網掛けの模様"));
  m_pAutoStamp = new QCheckBox(QStringLiteral("自動文字入れ"), this);
  SetControlId(m_pAutoStamp, IDC_AUTO_STAMP);
  du.Place(m_pAutoStamp, 353, 17, 56, 10);
  button(IDC_STAMP_SETTINGS, QStringLiteral("文字入れ設定"), 410, 15, 50, 14);
  tool(IDC_DETAILS, toolglyph::kDetails, 362, 33, 4013);
  m_pProgressCtrl = new CMyProgressCtrl(this);
  SetControlId(m_pProgressCtrl, IDC_PROGRESS);
  du.Place(m_pProgressCtrl, 19, 371, 140, 7);
  m_pStatus = new QLabel(this);
  m_pStatus->setAlignment(Qt::AlignCenter);
  SetControlId(m_pStatus, IDC_STATUS);
  du.Place(m_pStatus, 19, 355, 140, 13);
  auto* dummy = button(IDC_DUMMY_OK, QStringLiteral("dummyok"), 489, 7, 9, 14);
  dummy->hide();
  auto* viewer = new QFrame(this);
  SetControlId(viewer, IDC_VIEWER);
  du.Place(viewer, 7, 53, 338, 281);
  viewer->hide();
  auto* tabs = new QFrame(this);
  SetControlId(tabs, IDC_TABS);
  du.Place(tabs, 348, 51, 219, 332);
  tabs->hide();
  group->lower();

  // The settings pages, made with the controls: the dialog gives them the room they ask for.
  m_pTabs = new QTabWidget(this);
  m_pTabs->setGeometry(tabs->geometry());
  TakeFocusOnTabClick(m_pTabs);
  auto* p1 = new CPageSetup1(m_pHost);
  auto* p2 = new CPageSetup2(m_pHost);
  auto* p3 = new CPageSetup3(m_pHost);
  m_pTabs->addTab(p1, LoadStringRes(513));
  m_pTabs->addTab(p2, LoadStringRes(514));
  m_pTabs->addTab(p3, LoadStringRes(515));
  m_pTabs->hide();
  m_pages = CScanPageSet{p1, p2, p3};

  m_pTimer = new QTimer(this);
  m_pTimer->setInterval(100);
}

void CPreviewDlg::ConnectControls() {
  auto click = [this](int id, auto fn) {
    if (auto* b = qobject_cast<QAbstractButton*>(Item(id))) connect(b, &QAbstractButton::clicked, this, fn);
  };
  for (int id : {int(IDC_SAVE), int(IDC_SKIP), int(IDC_REREAD), int(IDC_STOP)})
    click(id, [this, id] { OnDecision(id); });
  click(IDC_ROT_LEFT, [this] { OnRotateTool(3); });
  click(IDC_ROT_RIGHT, [this] { OnRotateTool(1); });
  click(IDC_ROT_180, [this] { OnRotateTool(2); });
  click(IDC_AUTO_DESKEW, [this] { OnAutoDeskewTool(); });
  click(IDC_DESKEW_MENU, [this] { OnDeskewMenu(); });
  click(IDC_DESPECKLE, [this] { OnDespeckleTool(); });
  click(IDC_STAMP, [this] { OnStampTool(); });
  click(IDC_HATCH, [this] { OnHatchTool(); });
  click(IDC_ZOOM_IN, [this] { OnZoomIn(); });
  click(IDC_ZOOM_OUT, [this] { OnZoomOut(); });
  click(IDC_PER_SIZE, [this] { OnPerSizeRotation(true); });
  click(IDC_DETAILS, [this] {
    theAppState().m_bDisplayPreviewTab = theAppState().m_bDisplayPreviewTab ? 0 : 1;
    ArrangeTabPane();
  });
  click(IDC_STAMP_SETTINGS, [this] { OnStampSettings(); });
  click(IDC_NOPREVIEW, [this] {
    if (CsvLink() || !m_pOwnerView) return;
    if (auto* own = GetDlgItemAs<QAbstractButton>(m_pOwnerView, 1045)) own->setChecked(!m_pNoPreview->isChecked());
  });
  click(IDC_AUTO_STAMP, [this] { theAppState().m_nStrpatOnScan = m_pAutoStamp->isChecked() ? 1 : 0; });
  connect(m_pToolGroup, &QButtonGroup::idClicked, this, [this](int tool) { SetMouseTool(tool); });
  connect(m_pZoom, &QComboBox::activated, this, [this](int index) {
    if (index >= 0 && index < 6) SetDialogZoom(kZoomPresets[index]);
  });
  connect(m_pRotation, &QComboBox::activated, this, [this](int index) { OnRotationChoice(index); });
  connect(m_pTextColour, &QComboBox::activated, this, [this](int index) { SetTextColour(index); });
  connect(m_pHatchPattern, &QComboBox::activated, this, [this](int index) { SetHatchPattern(index); });
  connect(m_pTimer, &QTimer::timeout, this, [this] { OnTimer(); });
  m_pName->installEventFilter(this);
  for (int id : kDecisionButtons) Item(id)->installEventFilter(this);
  m_pZoom->installEventFilter(this);  // the box, not its edit: it gets the keys and the focus

  OnMessage(WM_IMAGEFRAMEWND_CHANGEZOOM, [this](WPARAM, LPARAM) {
    const int zoom = View() ? View()->Zoom() : 0;
    m_nZoom = zoom;
    ShowInTypedBox(m_pZoom, zoom > 0 ? QStringLiteral("%1%").arg(zoom) : m_pZoom->itemText(0));
    UpdateZoomButtons();
    return 0;
  });
  OnMessage(WM_IMGVIEW_RBUTTONUP, [](WPARAM, LPARAM) { return 0; });
}

bool CPreviewDlg::OnInitDialog() {
  for (int id : {int(IDC_STATUS), int(IDC_PROGRESS), int(IDC_NOPREVIEW), int(IDC_REREAD), int(IDC_STOP),
                 int(IDC_SKIP), int(IDC_SAVE), int(IDC_GROUP)})
    AddAnchorById(id, BOTTOM_LEFT);
  AddAnchorById(IDC_TABS, TOP_RIGHT);
  AddAnchorById(IDC_DETAILS, TOP_LEFT);
  AddAnchorById(IDC_VIEWER, TOP_LEFT, BOTTOM_RIGHT);
  CResizableDialog::OnInitDialog();
#ifdef Q_OS_LINUX
  // Window managers place a window on their own; only X11 lets a program choose the position.
  EnableSaveRestore(QStringLiteral("CPreviewDlg"), QGuiApplication::platformName() != QLatin1String("xcb"));
#else
  EnableSaveRestore(QStringLiteral("CPreviewDlg"));
#endif

  QWidget* placeholder = Item(IDC_VIEWER);
  m_pFrame = new CImageFrameWnd(this, placeholder->geometry());
  SetControlId(m_pFrame, 0);
  if (CImageFileView* view = View()) {
    view->SetPreviewHost(this, InstallValues()->installPath, Extension());
    view->SetOwner(this);
  }
  m_pFrame->Core().ShowThumbnails(false);
  m_pFrame->show();
  // Tab goes through the controls in template order, then the page shown, then the settings
  // tabs with their pages, and back to the first control. The two rows at the bottom go as
  // the dialog shows them: the upper row first.
  SetTabOrderByIds(this, {IDC_NOPREVIEW, IDC_REREAD, IDC_STOP, IDC_SKIP, IDC_SAVE});
  if (CImageFileView* view = View()) {
    QWidget::setTabOrder(Item(IDC_DETAILS), view->Canvas());
    QWidget::setTabOrder(view->Canvas(), m_pTabs);
  }

  auto* p1 = m_pages.page1;
  auto* p2 = m_pages.page2;
  auto* p3 = m_pages.page3;
  if (auto* plain = dynamic_cast<CScanPageHost*>(m_pHost)) plain->SetPreviewPages(m_pages);
  for (CScanSettingsPage* page : std::initializer_list<CScanSettingsPage*>{p1, p2, p3}) page->InitPage();
  ArrangeTabPane();
  // Enter is the dialog's own key: no button here (not one of the pages' either) may look like
  // the one Enter presses.
  for (QPushButton* b : findChildren<QPushButton*>()) b->setAutoDefault(false);

  // Accelerators: the editing keys go to the viewer when neither edit has the focus.
  struct Key {
    QKeySequence keys;
    int command;
  };
  const Key keys[] = {{QKeySequence(Qt::CTRL | Qt::Key_C), 57634}, {QKeySequence(Qt::CTRL | Qt::Key_X), 57635},
                      {QKeySequence(Qt::CTRL | Qt::Key_V), 57637}, {QKeySequence(Qt::CTRL | Qt::Key_Z), 57643}};
  for (const Key& k : keys) {
    auto* s = new QShortcut(k.keys, this);
    connect(s, &QShortcut::activated, this, [this, command = k.command] {
      if (m_bNameEditFocus || m_bZoomEditFocus || !View()) return;
      View()->OnCommand(command);
    });
  }

  CAppState& state = theAppState();
  m_nHatchPattern = std::clamp(state.m_nFillpatPreview, 0, 5);
  m_nStampColor = std::clamp(state.m_nStrpatPreview, 0, 2);
  m_pHatchPattern->setCurrentIndex(m_nHatchPattern);
  m_pTextColour->setCurrentIndex(m_nStampColor);
  m_pAutoStamp->setChecked(state.m_nStrpatOnScan != 0);
  SetMouseTool(0);
  m_pZoom->setCurrentIndex(0);
  m_pDespeckleSize->setCurrentIndex(0);
  m_pTimer->start();
  return true;
}

void CPreviewDlg::ArrangeTabPane() {
  if (!m_pTabs || !m_pFrame) return;
  RemoveAllAnchors();
  const bool shown = theAppState().m_bDisplayPreviewTab != 0;
  m_pTabs->setVisible(shown);
  for (int id : {int(IDC_STATUS), int(IDC_PROGRESS), int(IDC_NOPREVIEW), int(IDC_REREAD), int(IDC_STOP),
                 int(IDC_SKIP), int(IDC_SAVE), int(IDC_GROUP)})
    AddAnchorById(id, BOTTOM_LEFT);
  AddAnchorById(IDC_TABS, TOP_RIGHT);
  AddAnchorById(IDC_DETAILS, TOP_LEFT);
  AddAnchor(m_pTabs, TOP_RIGHT);
  QWidget* placeholder = Item(IDC_VIEWER);
  QRect r = placeholder->geometry();
  r.setRight(shown ? m_pTabs->geometry().left() - 10 : m_pTabs->geometry().right());
  placeholder->setGeometry(r);
  m_pFrame->setGeometry(r);
  AddAnchor(placeholder, TOP_LEFT, BOTTOM_RIGHT);
  AddAnchor(m_pFrame, TOP_LEFT, BOTTOM_RIGHT);
}

// ---- Window behaviour -------------------------------------------------------------------------

void CPreviewDlg::closeEvent(QCloseEvent* event) {
  // The preview is hidden by the scan, never closed by the operator.
  event->ignore();
}

void CPreviewDlg::showEvent(QShowEvent* event) {
  CResizableDialog::showEvent(event);
  m_channel->SetShown(true);
}

void CPreviewDlg::hideEvent(QHideEvent* event) {
  m_channel->SetShown(false);
  CResizableDialog::hideEvent(event);
}

void CPreviewDlg::reject() {
  // Escape reads the sheet again.
  if (Item(IDC_REREAD)->isEnabled() && isVisible()) OnDecision(IDC_REREAD);
}

bool CPreviewDlg::eventFilter(QObject* watched, QEvent* event) {
  const bool zoomBox = watched == m_pZoom;
  if (watched == m_pName) {
    if (event->type() == QEvent::FocusIn) m_bNameEditFocus = 1;
    if (event->type() == QEvent::FocusOut && !m_bValidating) OnNameEditLeft();
  } else if (zoomBox) {
    if (event->type() == QEvent::FocusIn) m_bZoomEditFocus = 1;
    if (event->type() == QEvent::FocusOut) m_bZoomEditFocus = 0;
    if (TypingEndedBy(event) == TypingEnd::Left) ApplyTypedZoom();
  }
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (MoveAmongDecisionButtons(watched, key->key())) return true;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // Enter in the name edit does nothing: the name is checked when the edit is left and
      // when a decision is taken.
      if (zoomBox) ApplyTypedZoom();
      else if (watched != m_pName) return false;
      return true;
    }
  }
  return CResizableDialog::eventFilter(watched, event);
}

bool CPreviewDlg::MoveAmongDecisionButtons(QObject* from, int key) {
  int step = 0;
  if (key == Qt::Key_Right || key == Qt::Key_Down) step = 1;
  if (key == Qt::Key_Left || key == Qt::Key_Up) step = -1;
  const int* const end = std::end(kDecisionButtons);
  const int* at = std::find_if(std::begin(kDecisionButtons), end, [&](int id) { return Item(id) == from; });
  if (step == 0 || at == end) return false;
  // The arrows stay among the decisions and stop at either end: the focus on 保存する never
  // leaves for the name, where the next Space would replace the selected text.
  for (int i = int(at - kDecisionButtons) + step; i >= 0 && i < int(std::size(kDecisionButtons)); i += step) {
    QWidget* next = Item(kDecisionButtons[i]);
    if (next->isVisible() && next->isEnabled()) {
      next->setFocus(Qt::TabFocusReason);
      break;
    }
  }
  return true;
}

void CPreviewDlg::FocusSaveButton() {
  QWidget* save = Item(IDC_SAVE);
  save->setFocus(Qt::OtherFocusReason);
  // The operator goes from page to page by the keyboard: the button shows that it holds the
  // focus, as it does once Tab has moved it.
  setAttribute(Qt::WA_KeyboardFocusChange);
  save->update();
}

void CPreviewDlg::contextMenuEvent(QContextMenuEvent* event) {
  // At each page the focus goes to 保存する, not to the page: the Menu key and Shift+F10 on any
  // control without a menu of its own open the page's menu, as a right click on the page does.
  CImgViewer* canvas = View() ? View()->Canvas() : nullptr;
  if (event->reason() != QContextMenuEvent::Keyboard || !canvas || !canvas->isEnabled()) return event->ignore();
  event->accept();
  const QPoint centre = canvas->rect().center();
  QContextMenuEvent request(QContextMenuEvent::Keyboard, centre, canvas->mapToGlobal(centre), event->modifiers());
  QCoreApplication::sendEvent(canvas, &request);
}

void CPreviewDlg::keyPressEvent(QKeyEvent* event) {
  // No button here is auto-default, so Enter on any control (a settings page's button too)
  // arrives here and never presses a button.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    OnEnterKey();
    return;
  }
  CResizableDialog::keyPressEvent(event);
}

void CPreviewDlg::OnEnterKey() {
  if (m_bNameEditFocus) return;
  if (m_bZoomEditFocus) {
    ApplyTypedZoom();
    return;
  }
  LoadInstallSettings();
  if (InstallValues()->bPreviewEnterKeyForSave) OnDecision(IDC_SAVE);
}

// ---- Mirroring with the owner view ----------------------------------------------------------

namespace {

void CopyPages(const CScanPageSet& to, const CScanPageSet& from) {
  if (to.page1 && from.page1) to.page1->CopyControlStates(*from.page1);
  if (to.page2 && from.page2) to.page2->CopyControlStates(*from.page2);
  if (to.page3 && from.page3) to.page3->CopyControlStates(*from.page3);
}

}  // namespace

void CPreviewDlg::TakeFromOwner() { TakeFromView(m_pOwnerView, m_pHost ? m_pHost->ViewPages() : CScanPageSet{}); }

void CPreviewDlg::HandBackToOwner() { HandBackToView(m_pOwnerView, m_pHost ? m_pHost->ViewPages() : CScanPageSet{}); }

void CPreviewDlg::TakeFromView(QWidget* view, const CScanPageSet& pages) {
  if (!view) return;
  if (auto* own = GetDlgItemAs<QAbstractButton>(view, 1045)) m_pNoPreview->setChecked(!own->isChecked());
  if (auto* own = GetDlgItemAs<QComboBox>(view, IDC_ROTATION)) {
    m_pRotation->setCurrentIndex(own->currentIndex());
    m_pRotation->setEnabled(own->isEnabled());
  }
  if (QWidget* own = GetDlgItem(view, IDC_PER_SIZE)) Item(IDC_PER_SIZE)->setEnabled(own->isEnabled());
  CopyPages(m_pages, pages);
}

void CPreviewDlg::HandBackToView(QWidget* view, const CScanPageSet& pages) {
  if (!view) return;
  if (auto* own = GetDlgItemAs<QAbstractButton>(view, 1045)) own->setChecked(!m_pNoPreview->isChecked());
  if (auto* own = GetDlgItemAs<QComboBox>(view, IDC_ROTATION)) {
    const QSignalBlocker block(own);
    own->setCurrentIndex(m_pRotation->currentIndex());
    own->setEnabled(m_pRotation->isEnabled());
  }
  if (QWidget* own = GetDlgItem(view, IDC_PER_SIZE)) own->setEnabled(Item(IDC_PER_SIZE)->isEnabled());
  CopyPages(pages, m_pages);
}

// ---- Enabling ---------------------------------------------------------------------------------

void CPreviewDlg::EnableControls(bool enable) {
  EnableItems({IDC_STOP, IDC_REREAD, IDC_SAVE, IDC_SKIP, IDC_ZOOM_IN, IDC_ZOOM_OUT, IDC_ZOOM, IDC_NOPREVIEW,
               IDC_DESPECKLE_SIZE, IDC_ROT_180, IDC_ROT_RIGHT, IDC_ROT_LEFT, IDC_DESKEW_MENU, IDC_DESPECKLE,
               IDC_TOOL_SCROLL, IDC_TOOL_RECT, IDC_AUTO_DESKEW, IDC_TOOL_REGION, IDC_HATCH, IDC_STAMP,
               IDC_TEXT_COLOUR, IDC_HATCH_PATTERN},
              enable);
  const CScanParam* p = Settings();
  if (p && p->readMode != 0) Item(IDC_REREAD)->setEnabled(false);
  if (enable) {
    UpdateZoomButtons();
    UpdateToolButtons();
  }
}

void CPreviewDlg::UpdateToolButtons() {
  const bool sizeOk = m_nPageWidth <= kMaxPageSide && m_nPageHeight <= kMaxPageSide;
  EnableItems({IDC_ROT_RIGHT, IDC_ROT_LEFT}, sizeOk);
  EnableItems({IDC_ROT_180, IDC_DESKEW_MENU, IDC_AUTO_DESKEW}, true);
  CImgViewer* canvas = View() ? View()->Canvas() : nullptr;
  const bool deep = canvas && canvas->BitsPerPixel() > 1 && !canvas->IsRedBlackImage();
  EnableItems({IDC_DESPECKLE, IDC_DESPECKLE_SIZE, IDC_AUTO_DESKEW}, !deep);
  if (!m_bPageShown)
    EnableItems({IDC_DESKEW_MENU, IDC_ZOOM_OUT, IDC_ZOOM_IN, IDC_TOOL_SCROLL, IDC_TOOL_RECT, IDC_DESPECKLE_SIZE,
                 IDC_ZOOM, IDC_TOOL_REGION, IDC_HATCH, IDC_STAMP, IDC_TEXT_COLOUR, IDC_HATCH_PATTERN},
                false);
}

void CPreviewDlg::UpdateZoomButtons() {
  CImageFileView* view = View();
  Item(IDC_ZOOM_IN)->setEnabled(view && view->Zoom() < 100);
  CImgViewer* canvas = view ? view->Canvas() : nullptr;
  Item(IDC_ZOOM_OUT)->setEnabled(canvas && (canvas->HasHorzBar() || canvas->HasVertBar()));
}

void CPreviewDlg::OnTimer() {
  CImgViewer* canvas = View() ? View()->Canvas() : nullptr;
  const bool region = canvas && m_bPageShown && canvas->HasRegion();
  EnableItems({IDC_HATCH, IDC_HATCH_PATTERN}, region);
}

// ---- Showing a page ---------------------------------------------------------------------------

void CPreviewDlg::ShowPreviewPage() {
  InitDialog();
  Status(QStringLiteral(" "));
  if (m_strPagePath.isEmpty()) return;
  const CScanParam* p = Settings();
  m_pName->setEnabled(!CsvLink() && !(p && p->multipage));
  CWaitCursor wait;
  m_channel->SetPageModified(false);
  m_channel->ClearApplied();
  // A multi-page output keeps one name for all its pages: the title also says which page this is.
  QString title = LoadStringRes(4016) + m_strPreviewName;
  if (m_nPreviewPage > 0 && p && p->multipage)
    title += QStringLiteral("  ") + LoadStringRes(kPageNumberText).replace(QStringLiteral("%1"), QString::number(m_nPreviewPage));
  setWindowTitle(title);
  m_pName->setText(m_strPreviewName);
  m_bLoadFailed = 0;
  m_nPageWidth = m_nPageHeight = 0;
  m_bPageShown = 1;
  SetMouseTool(0);
  CImageFileView* view = View();
  bool ok = false;
  if (view) {
    view->SetOutputExtension(Extension());
    view->SetHostKind(0);
    view->SetOwner(this);
    view->ResetFile();
    ok = view->OpenImageFile(m_strPagePath, m_strPagePath);
  }
  CImgViewer* canvas = view ? view->Canvas() : nullptr;
  if (ok && canvas && canvas->PageWidth() > 0 && canvas->PageHeight() > 0) {
    m_nPageWidth = canvas->PageWidth();
    m_nPageHeight = canvas->PageHeight();
    m_pZoom->setCurrentIndex(0);
    SetDialogZoom(0);
    const CAppState& state = theAppState();
    if (!state.m_bPreviewAll) {
      SetDialogZoom(std::clamp(state.m_nPreviewScale, 0, 100));
      if (state.m_nPreviewPosition >= 1 && state.m_nPreviewPosition <= 4) view->ScrollToCorner(state.m_nPreviewPosition);
    }
    UpdateZoomButtons();
    if (isVisible()) FocusSaveButton();
    UpdateToolButtons();
  } else {
    m_bLoadFailed = 1;
    m_bPageShown = 0;
    AfxMessageBox(4015, MB_OK, m_strPreviewName);
  }
}

// ---- Decisions --------------------------------------------------------------------------------

bool CPreviewDlg::ValidateSaveName(QString& name) {
  if (CsvLink()) return true;
  const CScanParam* p = Settings();
  const int message = CheckPreviewSaveName(name, p ? p->OutputFolder() : QString());
  if (!message) return true;
  const unsigned icon = message == 1002 ? MB_OK : MB_OK | MB_ICONEXCLAMATION;
  AfxMessageBox(message, icon);
  return false;
}

void CPreviewDlg::OnNameEditLeft() {
  if (m_bValidating) return;
  m_bValidating = true;
  QString name = m_pName->text();
  if (ValidateSaveName(name)) {
    m_pName->setText(name);
    m_bNameEditFocus = 0;
  } else {
    CScanPrefDoc* doc = m_pHost ? m_pHost->Document() : nullptr;
    if (doc) m_pName->setText(doc->GetSaveName());
    m_pName->setFocus();
  }
  m_bValidating = false;
}

void CPreviewDlg::OnDecision(int id) {
  if (id == IDC_STOP) {
    if (m_bStopRunning) return;
    m_bStopRunning = 1;
  }
  if (id == IDC_REREAD) {
    for (CScanSettingsPage* page : std::initializer_list<CScanSettingsPage*>{m_pages.page1, m_pages.page2, m_pages.page3})
      if (page) page->setEnabled(false);
    EnableItems({IDC_ROT_180, IDC_ROT_RIGHT, IDC_ROT_LEFT, IDC_AUTO_DESKEW, IDC_DESKEW_MENU, IDC_DESPECKLE,
                 IDC_ZOOM_OUT, IDC_ZOOM_IN, IDC_TOOL_SCROLL, IDC_TOOL_REGION, IDC_TOOL_RECT, IDC_DESPECKLE_SIZE,
                 IDC_ZOOM, IDC_HATCH, IDC_STAMP, IDC_TEXT_COLOUR, IDC_HATCH_PATTERN},
                false);
  }
  m_bValidating = true;
  QString name = m_pName->text();
  const bool valid = ValidateSaveName(name);
  m_bValidating = false;
  CScanPrefDoc* doc = m_pHost ? m_pHost->Document() : nullptr;
  if (!valid) {
    if (doc) m_pName->setText(doc->GetSaveName());
    m_pName->setFocus();
    m_bStopRunning = 0;
    return;
  }
  m_pName->setText(name);
  // The name reaches the document before the decision is published: the scan thread saves
  // under the list's name as soon as it sees the decision.
  if (doc && !CsvLink()) doc->SetSaveName(name);
  if (CImageFileView* view = View()) view->Canvas()->CancelDeskewLine();
  // The codes are the buttons' ids, except that "保存する" decides 1.
  m_channel->Decide(id == IDC_SAVE ? 1 : id, !m_pNoPreview->isChecked());
  if (id == IDC_SAVE) hide();
  m_bStopRunning = 0;
}

// ---- Zoom ---------------------------------------------------------------------------------------

void CPreviewDlg::SetDialogZoom(int zoom) {
  CImageFileView* view = View();
  if (!view) return;
  view->SetZoom(zoom);
  CImgViewer* canvas = view->Canvas();
  if (zoom != 0 && canvas && (canvas->HasHorzBar() || canvas->HasVertBar())) {
    m_nZoom = zoom;
    ShowInTypedBox(m_pZoom, QStringLiteral("%1%").arg(zoom));
  } else {
    m_nZoom = 0;
    view->SetZoom(0);
    ShowInTypedBox(m_pZoom, m_pZoom->itemText(0));
  }
  UpdateZoomButtons();
}

void CPreviewDlg::ApplyTypedZoom() {
  QString text = m_pZoom->currentText();
  text.remove(QLatin1Char('%'));
  const int index = m_pZoom->findText(m_pZoom->currentText());
  if (index >= 0) {
    SetDialogZoom(kZoomPresets[index]);
    return;
  }
  bool ok = false;
  const int typed = int(int16_t(text.trimmed().toInt(&ok)));
  SetDialogZoom(ok ? std::clamp(typed, 0, 100) : 0);
}

void CPreviewDlg::OnZoomIn() {
  if (m_bNameEditFocus || !View()) return;
  View()->ZoomIn();
  m_nZoom = View()->Zoom();
  ShowInTypedBox(m_pZoom, QStringLiteral("%1%").arg(m_nZoom));
  UpdateZoomButtons();
}

void CPreviewDlg::OnZoomOut() {
  if (m_bNameEditFocus || m_nZoom == 0) return;
  SetDialogZoom(m_nZoom <= 5 ? 0 : m_nZoom - 5);
}

// ---- Tools --------------------------------------------------------------------------------------

bool CPreviewDlg::BackupForUndo() {
  CWaitCursor wait;
  m_channel->SetPageModified(true);
  CImageFileView* view = View();
  return view && view->Canvas()->SaveUndoCopy();
}

void CPreviewDlg::Undo() {
  CWaitCursor wait;
  if (CImageFileView* view = View()) view->Undo();
  UpdateToolButtons();
}

void CPreviewDlg::SetMouseTool(int tool) {
  m_nMouseTool = std::clamp(tool, 0, 2);
  if (QAbstractButton* b = m_pToolGroup->button(m_nMouseTool)) b->setChecked(true);
  if (CImageFileView* view = View()) view->SetTool(m_nMouseTool);
}

void CPreviewDlg::OnRotateTool(int code) {
  if (!BackupForUndo()) return;
  StatusId(2208);
  if (!View()->RotateImage(code)) {
    AfxMessageBox(2006, MB_OK | MB_ICONSTOP);
    Undo();
  } else if (code != 2) {
    std::swap(m_nPageWidth, m_nPageHeight);
  }
  Status(QString());
}

void CPreviewDlg::OnAutoDeskewTool() {
  if (!BackupForUndo()) return;
  Status(QStringLiteral(" "));
  if (m_nPageWidth <= kMaxPageSide) {
    StatusId(2207);
    View()->AutoDeskew();
  }
  m_channel->SetDeskewApplied();
  Status(QString());
}

void CPreviewDlg::OnDespeckleTool() {
  if (!BackupForUndo()) return;
  const int index = m_pDespeckleSize->currentIndex();
  m_channel->SetDespeckleApplied(index);
  StatusId(2206);
  if (!View()->Despeckle(index + 1)) AfxMessageBox(2006, MB_OK | MB_ICONSTOP);
  Status(QString());
}

void CPreviewDlg::OnDeskewMenu() {
  // The viewer's own deskew menu, the one the image view pops up: by a drawn line or a typed angle.
  QMenu* menu = ViewerMenu(320, this);
  menu->setAttribute(Qt::WA_DeleteOnClose);
  connect(menu, &QMenu::triggered, this, [this](QAction* a) { OnDeskewCommand(a->data().toInt()); });
  menu->popup(QCursor::pos());
}

void CPreviewDlg::OnDeskewCommand(int id) {
  if (id == ID_DESKEW_ANGLE) OnDeskewByAngle();
  else if (id == ID_DESKEW_LINE && View()) View()->OnCommand(ID_DESKEW_LINE);
}

void CPreviewDlg::OnDeskewByAngle() {
  CInputAngleDlg dlg(this);
  dlg.m_strAngle = QStringLiteral("0.00");
  if (dlg.exec() != QDialog::Accepted || dlg.m_dAngle == 0.0) return;
  StatusId(4014);
  if (BackupForUndo()) {
    m_channel->SetDeskewApplied();
    View()->Canvas()->RotateByAngle(dlg.m_dAngle);
  }
  Status(QString());
}

void CPreviewDlg::OnStampSettings() {
  if (StampSettingsHook()) StampSettingsHook()(this);
}

bool CPreviewDlg::XdwRefusesRed() const {
  const CScanParam* p = Settings();
  return p && p->colorMode <= 1 && Extension().toLower().contains(QLatin1String(".xdw")) &&
         !theAppState().m_bXdwDecoderOk;
}

void CPreviewDlg::OnStampTool() {
  if (m_nStampColor == 1 && XdwRefusesRed()) {
    AfxMessageBox(2039, MB_OK | MB_ICONSTOP);
    return;
  }
  if (!BackupForUndo()) return;
  int notFitted = 0;
  const bool ok = View()->Canvas()->StampText(notFitted, m_nStampColor, m_pName->text() + Extension());
  if (notFitted) AfxMessageBox(2058, MB_OK);
  else if (!ok) AfxMessageBox(2006, MB_OK | MB_ICONSTOP);
  if (notFitted || !ok) Undo();
  else UpdateToolButtons();
}

void CPreviewDlg::OnHatchTool() {
  if (m_nHatchPattern > 2 && XdwRefusesRed()) {
    AfxMessageBox(2039, MB_OK | MB_ICONSTOP);
    return;
  }
  if (!BackupForUndo()) return;
  if (!View()->Canvas()->HatchSelection(m_nHatchPattern)) {
    AfxMessageBox(2006, MB_OK | MB_ICONSTOP);
    Undo();
  }
}

void CPreviewDlg::SetHatchPattern(int pattern) {
  m_nHatchPattern = std::clamp(pattern, 0, 5);
  m_pHatchPattern->setCurrentIndex(m_nHatchPattern);
  theAppState().m_nFillpatPreview = m_nHatchPattern;
}

void CPreviewDlg::SetTextColour(int colour) {
  m_nStampColor = std::clamp(colour, 0, 2);
  m_pTextColour->setCurrentIndex(m_nStampColor);
  theAppState().m_nStrpatPreview = m_nStampColor;
}

int CPreviewDlg::DespeckleSizeIndex() const { return m_pDespeckleSize->currentIndex(); }

QString CPreviewDlg::SaveName() const { return m_pName->text(); }

IProgressControl* CPreviewDlg::ProgressBar() { return m_pProgressCtrl; }

void CPreviewDlg::SetMarquee(bool running) {
  if (m_pProgressCtrl) m_pProgressCtrl->SetMarquee(running);
}

// ---- Rotation of the following pages ------------------------------------------------------------

void CPreviewDlg::OnRotationChoice(int index) {
  CScanParam* p = Settings();
  if (!p) return;
  if (index == 4) {
    OnPerSizeRotation(false);
    return;
  }
  p->SetUniformRotation(index);
  p->rotation = index;
  if (auto* own = m_pOwnerView ? GetDlgItemAs<QComboBox>(m_pOwnerView, IDC_ROTATION) : nullptr) {
    const QSignalBlocker block(own);
    own->setCurrentIndex(index);
  }
}

void CPreviewDlg::OnPerSizeRotation(bool fromButton) {
  CScanParam* p = Settings();
  if (!p) return;
  uint32_t words[5];
  std::copy(std::begin(p->rotatePerSize), std::end(p->rotatePerSize), words);
  const bool ok = RotateHook() ? RotateHook()(this, words) : CRotateDlg::Edit(this, words);
  if (ok) std::copy(std::begin(words), std::end(words), p->rotatePerSize);
  p->rotation = p->RotationCodeOfPerSize();
  m_pRotation->setCurrentIndex(p->rotation);
  if (fromButton && CsvLink()) return;
  if (auto* own = m_pOwnerView ? GetDlgItemAs<QComboBox>(m_pOwnerView, IDC_ROTATION) : nullptr) {
    const QSignalBlocker block(own);
    own->setCurrentIndex(p->rotation);
  }
}

// ---- Requests of the scan thread ------------------------------------------------------------------

void CPreviewDlg::OnPreparePreview(const QString& pagePath, const QString& shownName) {
  Item(IDC_SKIP)->setProperty("text", CsvLink() ? LoadStringRes(146) : m_strSkipCaption);
  m_strPreviewName = shownName;
  m_strPagePath = pagePath;
  ShowPreviewPage();
}

void CPreviewDlg::DespeckleForRequest(int sizeIndex, bool deskew) {
  m_channel->SetPageModified(true);
  m_pDespeckleSize->setCurrentIndex(std::clamp(sizeIndex, 0, 29));
  m_nDespeckleLevel = std::clamp(sizeIndex, 0, 29) + 1;
  Status(QStringLiteral(" "));
  if (m_nPageWidth > kMaxPageSide || !View()) return;
  StatusId(2206);
  View()->Despeckle(m_nDespeckleLevel);
  if (deskew) {
    StatusId(2207);
    View()->AutoDeskew();
  }
  Status(QString());
}

void CPreviewDlg::OnDespeckleAutoDeskew(int sizeIndex) { DespeckleForRequest(sizeIndex, true); }

void CPreviewDlg::OnDespeckle(int sizeIndex) { DespeckleForRequest(sizeIndex, false); }

void CPreviewDlg::OnAutoDeskew() {
  m_channel->SetPageModified(true);
  Status(QStringLiteral(" "));
  if (m_nPageWidth > kMaxPageSide || !View()) return;
  StatusId(2207);
  View()->AutoDeskew();
  Status(QString());
}

void CPreviewDlg::OnDisposePreview() {
  CImageFileView* view = View();
  if (!view) return;
  CImgViewer* canvas = view->Canvas();
  std::lock_guard lock(canvas->Lock());
  if (canvas->HasPage()) canvas->FreePage();
}

int CPreviewDlg::OnResize(int* width, int* height) {
  const CScanParam* p = Settings();
  if (!p || !p->fixedSaveSize || !View()) return 0;
  const auto& sizes = theAppState().m_standardSizesBuiltIn;
  const int row = std::clamp(int(p->saveSizeIndex), 0, int(sizes.size()) - 1);
  const int dpi = p->readMode == 1 ? 600 : p->resolution;
  const PreviewFit fit = PreviewFitTarget(m_nPageWidth, m_nPageHeight, sizes[row].widthMm, sizes[row].heightMm, dpi);
  if (!fit.reduce) return 0;
  View()->Canvas()->FitIntoSize(fit.target.width(), fit.target.height(), m_nPageWidth, m_nPageHeight);
  m_channel->SetPageModified(true);
  *width = fit.target.width();
  *height = fit.target.height();
  return 1;
}

void CPreviewDlg::RotateForRequest(int angle) {
  StatusId(2208);
  const int code = angle == 90 ? 1 : angle == 180 ? 2 : angle == 270 ? 3 : 0;
  if (!View() || !View()->RotateImage(code)) {
    AfxMessageBox(2006, MB_OK | MB_ICONSTOP);
    Undo();
  } else if (code == 1 || code == 3) {
    std::swap(m_nPageWidth, m_nPageHeight);
  }
  Status(QString());
}

void CPreviewDlg::OnRotate(int degrees) {
  m_channel->SetPageModified(true);
  RotateForRequest(degrees);
}

void CPreviewDlg::OnCorrectSize(int width, int height, std::array<int, 4> margins, int turnCase) {
  if (!View()) return;
  const PreviewCorrection c = PreviewCorrectionGeometry(width, height, margins.data(), turnCase);
  View()->Canvas()->CorrectSize(c.canvas.width(), c.canvas.height(), c.offset.x(), c.offset.y(), width, height);
}

int CPreviewDlg::OnStrpat(int* stamped) {
  CWaitCursor wait;
  m_channel->SetPageModified(true);
  CImageFileView* view = View();
  if (!view) {
    *stamped = 0;
    return 1;
  }
  view->Canvas()->SaveUndoCopy();
  int notFitted = 0;
  const bool ok = view->Canvas()->StampText(notFitted, theAppState().m_nStrpatPreview, m_pName->text() + Extension());
  *stamped = ok ? 1 : 0;
  if (notFitted || !ok) view->Undo();
  return notFitted ? 0 : 1;
}

bool CPreviewDlg::OnSaveToFile(const QString& path, int* width, int* height) {
  CImageFileView* view = View();
  if (!view || !view->Canvas()->HasPage()) return false;
  // Written beside the page file and renamed over it: a failed write leaves the page as read.
  const QString temp = path + QStringLiteral(".new.tif");
  (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
  if (!view->Canvas()->SaveToFile(temp)) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return false;
  }
  // The page file is the scan's own, in the work folder; what the operator keeps is the
  // output made from it.
  if (!PublishFile(temp, path, PublishHow::Replace, PublishDurability::Scratch)) {
    (void)RemoveMade(temp);  // what stays keeps its record: a later start removes it
    return false;
  }
  // The size of the page as written: a reduction or size correction changed it too.
  *width = view->Canvas()->PageWidth();
  *height = view->Canvas()->PageHeight();
  return true;
}

void CPreviewDlg::OnRequestSave() {
  m_pName->setText(MakeSafeImageName(m_pName->text()));
  hide();
  OnDecision(IDC_SAVE);
}

void CPreviewDlg::OnShowForDecision(bool fullColour) {
  for (CScanSettingsPage* page : std::initializer_list<CScanSettingsPage*>{m_pages.page1, m_pages.page2, m_pages.page3})
    if (page) page->setEnabled(true);
  if (m_pages.page1) m_pages.page1->EnableControls(true);
  if (m_pages.page2) m_pages.page2->EnableControls(true);
  if (m_pages.page3) m_pages.page3->EnableControls(true);
  if (fullColour && m_pages.page2)
    for (int id : {1046, 1047})
      if (QWidget* w = GetDlgItem(m_pages.page2, id)) w->setEnabled(false);
  const bool comesUp = !isVisible();
  show();
  // On a screen smaller than the dialog its controls scroll: the page's decisions are what the
  // operator needs on every page, wherever the dialog was scrolled to before.
  if (ScrollArea()) ScrollIntoSight(Item(IDC_GROUP));
  // A page that comes up in the hidden dialog was loaded out of sight: 保存する takes the focus
  // now, as it does when a page is loaded into the shown dialog, wherever the last decision
  // left it.
  if (comesUp && m_bPageShown && Item(IDC_SAVE)->isEnabled()) FocusSaveButton();
  raise();
  activateWindow();
}

void CPreviewDlg::OnDisableReread() { Item(IDC_REREAD)->setEnabled(false); }

void CPreviewDlg::OnSetStampControls(int stampColour, int autoStamp) {
  m_nStampColor = std::clamp(stampColour, 0, 2);
  m_pTextColour->setCurrentIndex(m_nStampColor);
  m_pAutoStamp->setChecked(autoStamp != 0);
}
