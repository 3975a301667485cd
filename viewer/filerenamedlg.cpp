#include "viewer/filerenamedlg.h"

#include "controls/accessiblename.h"
#include "controls/browsefolder.h"
#include "controls/controlid.h"
#include "controls/dialogunits.h"
#include "controls/enterkey.h"
#include "controls/imagingprogress.h"
#include "controls/myprogressctrl.h"
#include "controls/toolglyphs.h"
#include "controls/mylistctrl.h"
#include "controls/taborder.h"
#include "controls/typedcombo.h"
#include "imagefiles/imaginghelper.h"
#include "imagefiles/imaging/imgfile.h"
#include "imagefiles/pdfparse.h"
#include "imagefiles/xdwdecoder.h"
#include "platform/codepage.h"
#include "platform/filesystemname.h"
#include "platform/publish.h"
#include "platform/madeitems.h"
#include "platform/safefile.h"
#include "platform/sharelock.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "settings/appstate.h"
#include "settings/datafolders.h"
#include "settings/filehelpers.h"
#include "settings/filenames.h"
#include "viewer/imagefileview.h"
#include "viewer/imageframewnd.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFocusEvent>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryFile>
#include <algorithm>
#include <unistd.h>

namespace {
constexpr int IDC_CLOSE = 1044, IDC_FOLDER = 1027, IDC_BROWSE = 1022, IDC_LIST = 1028, IDC_REFRESH = 1030,
              IDC_CONVERT = 1032, IDC_NAME = 1038, IDC_RENAME = 1039, IDC_ZOOM = 1070, IDC_PAGE = 1072,
              IDC_PLACEHOLDER = 1098, IDC_PROGRESS = 1001;
constexpr int ID_ZOOM_IN = 32203, ID_ZOOM_OUT = 32204, ID_ROT_LEFT = 32300, ID_ROT_RIGHT = 32301, ID_ROT_180 = 32302,
              ID_FIRST = 32206, ID_PREV = 32207, ID_NEXT = 32209, ID_LAST = 32210, ID_THUMBS = 12013;
constexpr int IDC_TOPLEFT = 1034, IDC_TOPRIGHT = 1035, IDC_BOTTOMLEFT = 1036, IDC_BOTTOMRIGHT = 1037;
constexpr int kMaxName = 256;
constexpr int kZoomPresets[] = {0, 10, 25, 50, 75, 100};

struct WaitCursor {
  WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

// A new unique work name in the tool's folder, claimed by creating it ("ftemp....tmp").
QString NewWorkName() {
  QTemporaryFile file(CFileRenameDlg::WorkFolder() + QStringLiteral("ftempXXXXXX.tmp"));
  file.setAutoRemove(false);
  return file.open() ? file.fileName() : QString();
}

void RemoveWorkFile(const QString& tif) {
  if (tif.isEmpty()) return;
  (void)RemoveMade(tif);  // what stays keeps its record: a later start removes it
  if (tif.endsWith(QStringLiteral(".tif"))) (void)RemoveMade(tif.chopped(4));  // its claimed ".tmp"
}
}  // namespace

QString CFileRenameDlg::WorkFolder() {
  const QString folder = GetTempWorkDirectory() + QStringLiteral("filerename/");
  QDir().mkpath(folder);
  return folder;
}

CFileRenameDlg::CFileRenameDlg(QWidget* parent)
    : CResizableDialog(parent),
      m_pList(new CMyListCtrl(this)),
      m_pPlaceholder(new QFrame(this)),
      // Editable from the start: its edit follows it in the focus chain, which Tab relies on.
      m_pZoom([this] {
        auto* box = new QComboBox(this);
        MakeTypedBox(box);
        return box;
      }()),
      m_pFolder(new QLineEdit(this)),
      m_pName(new QLineEdit(this)),
      m_pPage(new QLineEdit(this)),
      m_pProgress(new CMyProgressCtrl(this)) {
  setObjectName(QStringLiteral("381"));
  setWindowTitle(QStringLiteral("ファイル名編集"));
  // Enter acts by the box that has the focus and is swallowed elsewhere, also on a button.
  KeepEnterFromButtons(this);
  // The close box is off: only the Close button, which cleans the work folder, ends the tool.
  setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMaximizeButtonHint) & ~Qt::WindowCloseButtonHint);
  const CDialogUnits du = CDialogUnits::ForWidget(this);
  resize(du.Size(478, 381));

  struct Ctl {
    int id;
    const char* text;
    int x, y, cx, cy;
    int tip;
  };
  // Template order, which is also the tab order.
  static const Ctl kButtons[] = {
      {IDC_CLOSE, "閉じる", 418, 7, 50, 14, 0},    {IDC_BROWSE, "...", 448, 61, 15, 14, 0},
      {IDC_REFRESH, "最新の情報に更新", 402, 294, 61, 14, 0}, {IDC_CONVERT, "マルチページに変換", 327, 294, 70, 14, 0},
      {IDC_RENAME, "変更", 439, 335, 24, 14, 0},    {ID_ZOOM_IN, "+", 63, 7, 13, 14, 3524},
      {ID_ZOOM_OUT, "-", 76, 7, 13, 14, 3525},     {IDC_TOPLEFT, "┌", 323, 6, 14, 14, 4500},
      {IDC_TOPRIGHT, "┐", 339, 6, 14, 14, 4501},   {IDC_BOTTOMLEFT, "└", 323, 22, 14, 14, 4502},
      {IDC_BOTTOMRIGHT, "┘", 339, 22, 14, 14, 4503}, {ID_ROT_LEFT, toolglyph::kTurnLeft, 257, 7, 13, 14, 3526},
      {ID_ROT_RIGHT, toolglyph::kTurnRight, 270, 7, 13, 14, 3527},   {ID_ROT_180, toolglyph::kTurn180, 283, 7, 13, 14, 3528},
      {ID_LAST, "»", 230, 7, 13, 14, 3532},        {ID_FIRST, "«", 150, 7, 13, 14, 3529},
      {ID_PREV, "‹", 163, 7, 13, 14, 3530},        {ID_NEXT, "›", 216, 7, 13, 14, 3531},
      {ID_THUMBS, "▤", 36, 7, 13, 14, 3523},
  };
  for (const Ctl& c : kButtons) {
    auto* b = new QPushButton(QString::fromUtf8(c.text), this);
    b->setAutoDefault(false);
    SetControlId(b, c.id);
    du.Place(b, c.x, c.y, c.cx, c.cy);
    if (c.tip) SetControlLabel(b, LoadStringRes(c.tip));
  }
  static const Ctl kGroups[] = {{1047, "フォルダ指定", 323, 46, 145, 35, 0},
                                {1049, "ファイルリスト", 323, 84, 145, 234, 0},
                                {1050, "ファイル名", 323, 325, 145, 29, 0}};
  for (const Ctl& c : kGroups) {
    auto* g = new QGroupBox(QString::fromUtf8(c.text), this);
    SetControlId(g, c.id);
    du.Place(g, c.x, c.y, c.cx, c.cy);
    // The template puts a group's controls 10 units under its top, for a frame line drawn
    // through the title. Where the style draws the line under the title, the group reaches up
    // by what that takes, so its controls stay off the line.
    if (const int lift = g->contentsMargins().top() - du.Y(10); lift > 0)
      g->setGeometry(g->geometry().adjusted(0, -lift, 0, 0));
    g->lower();
  }
  SetControlId(m_pFolder, IDC_FOLDER);
  du.Place(m_pFolder, 326, 61, 119, 14);
  SetControlId(m_pList, IDC_LIST);
  du.Place(m_pList, 327, 94, 133, 191);
  SetControlId(m_pName, IDC_NAME);
  du.Place(m_pName, 326, 335, 112, 14);
  m_pName->setMaxLength(kMaxName);
  SetControlId(m_pZoom, IDC_ZOOM);
  m_pZoom->setAccessibleName(QStringLiteral("表示倍率"));  // beside the zoom buttons, without a label
  du.Place(m_pZoom, 89, 7, 50, 14);  // right of the zoom-out button, not over it
  m_pZoom->addItems({QStringLiteral("全体表示"), QStringLiteral("10%"), QStringLiteral("25%"), QStringLiteral("50%"),
                     QStringLiteral("75%"), QStringLiteral("100%")});
  SetControlId(m_pPage, IDC_PAGE);
  du.Place(m_pPage, 182, 7, 30, 14);
  m_pPage->setAlignment(Qt::AlignCenter);
  m_pPage->setValidator(new QIntValidator(0, 999999, m_pPage));
  SetControlId(m_pPlaceholder, IDC_PLACEHOLDER);
  du.Place(m_pPlaceholder, 7, 28, 309, 346);
  m_pPlaceholder->setFrameStyle(QFrame::Box | QFrame::Sunken);
  // The boxes are named by the groups around them, the page box and "..." by what they hold and do.
  m_pFolder->setAccessibleName(QStringLiteral("フォルダ指定"));
  m_pName->setAccessibleName(QStringLiteral("ファイル名"));
  m_pPage->setAccessibleName(QStringLiteral("ページ番号"));
  Item(IDC_BROWSE)->setAccessibleName(LoadStringRes(4504));
  SetControlId(m_pProgress, IDC_PROGRESS);
  du.Place(m_pProgress, 329, 360, 134, 7);
  m_pProgress->hide();

  const auto click = [this](int id, auto fn) {
    connect(static_cast<QPushButton*>(Item(id)), &QPushButton::clicked, this, fn);
  };
  click(IDC_CLOSE, [this] { OnCloseButton(); });
  click(IDC_BROWSE, [this] { OnBrowseFolder(); });
  click(IDC_REFRESH, [this] { RefreshFileList(); });
  click(IDC_RENAME, [this] { OnRename(); });
  click(IDC_CONVERT, [this] { OnConvert(); });
  click(ID_ZOOM_IN, [this] {
    if (View()) View()->ZoomIn();
    UpdateZoomDisplay();
  });
  click(ID_ZOOM_OUT, [this] {
    if (View()) View()->ZoomOut();
    UpdateZoomDisplay();
  });
  click(ID_FIRST, [this] { OnGoPage(ID_FIRST); });
  click(ID_PREV, [this] { OnGoPage(ID_PREV); });
  click(ID_NEXT, [this] { OnGoPage(ID_NEXT); });
  click(ID_LAST, [this] { OnGoPage(ID_LAST); });
  click(ID_ROT_LEFT, [this] { OnRotate(3); });
  click(ID_ROT_RIGHT, [this] { OnRotate(1); });
  click(ID_ROT_180, [this] { OnRotate(2); });
  click(IDC_TOPLEFT, [this] { OnCorner(1); });
  click(IDC_TOPRIGHT, [this] { OnCorner(2); });
  click(IDC_BOTTOMLEFT, [this] { OnCorner(3); });
  click(IDC_BOTTOMRIGHT, [this] { OnCorner(4); });
  click(ID_THUMBS, [this] { OnToggleThumbnails(); });
  connect(m_pZoom, &QComboBox::activated, this, [this](int index) { OnZoomSelChange(index); });
  m_pPage->installEventFilter(this);
  connect(m_pList, &CListCtrl::ItemStateChanged, this, [this](int, unsigned, unsigned) { OnListItemChanged(); });

  OnMessage(WM_IMAGEFRAMEWND_CHANGEPAGE, [this](WPARAM page, LPARAM) {
    m_pPage->setText(QString::number(static_cast<unsigned>(page)));
    UpdatePageButtons();
    return 0;
  });
  OnMessage(WM_IMAGEFRAMEWND_CHANGEZOOM, [this](WPARAM, LPARAM) {
    UpdateZoomDisplay();
    return 0;
  });
  OnMessage(WM_IMGVIEW_RBUTTONUP, [](WPARAM, LPARAM) { return 0; });
  NameFieldsByLabels(this);
}

CFileRenameDlg::~CFileRenameDlg() {
  qApp->removeEventFilter(this);
  DeletePreviewWorkFile();
  ForgetRawNames();
}

CImageFileView* CFileRenameDlg::View() const { return m_pFrame ? m_pFrame->ImageView() : nullptr; }

QWidget* CFileRenameDlg::Item(int id) const { return GetDlgItem(this, id); }

void CFileRenameDlg::EnableItems(std::initializer_list<int> ids, bool enable) {
  for (int id : ids)
    if (QWidget* w = Item(id)) w->setEnabled(enable);
}

void CFileRenameDlg::CleanWorkFolder() {
  // Only the tool's own folder: other parts of the program keep their files beside it.
  const QString folder = WorkFolder();
  QStringList files;
  ListFilesWithExtension(files, folder, QStringLiteral("tif"));
  for (const QString& f : files)
    // what stays keeps its record: a later start removes it
    if (f.contains(QStringLiteral(".tmp.tif"))) (void)RemoveMade(f);
  files.clear();
  ListFilesWithExtension(files, folder, QStringLiteral("tmp"));
  for (const QString& f : files) (void)RemoveMade(f);  // what stays keeps its record: a later start removes it
}

void CFileRenameDlg::DeletePreviewWorkFile() {
  RemoveWorkFile(m_strPreviewWork);
  m_strPreviewWork.clear();
}

bool CFileRenameDlg::OnInitDialog() {
  CleanWorkFolder();
  static const int kTopRight[] = {IDC_CLOSE, IDC_FOLDER, IDC_BROWSE, IDC_TOPLEFT, IDC_TOPRIGHT, IDC_BOTTOMLEFT,
                                  IDC_BOTTOMRIGHT, 1047};
  static const int kBottomRight[] = {IDC_REFRESH, IDC_CONVERT, IDC_NAME, IDC_RENAME, 1050, IDC_PROGRESS};
  static const int kTopCentre[] = {ID_ZOOM_IN, ID_ZOOM_OUT, IDC_ZOOM, ID_ROT_LEFT, ID_ROT_RIGHT, ID_ROT_180,
                                   ID_LAST, ID_FIRST, ID_PREV, ID_NEXT, IDC_PAGE, ID_THUMBS};
  for (int id : kTopRight) AddAnchorById(id, TOP_RIGHT);
  for (int id : kBottomRight) AddAnchorById(id, BOTTOM_RIGHT);
  for (int id : kTopCentre) AddAnchorById(id, TOP_CENTER);
  AddAnchorById(IDC_LIST, TOP_RIGHT, BOTTOM_RIGHT);
  AddAnchorById(1049, TOP_RIGHT, BOTTOM_RIGHT);
  AddAnchorById(IDC_PLACEHOLDER, TOP_LEFT, BOTTOM_RIGHT);
  CResizableDialog::OnInitDialog();
  EnableSaveRestore(QStringLiteral("CFileRenameDlg"), true);

  m_pFrame = new CImageFrameWnd(this, m_pPlaceholder->geometry());
  if (CImageFileView* view = View()) {
    view->SetHostKind(1);
    view->SetOwner(this);
  }
  AddAnchor(m_pFrame, TOP_LEFT, BOTTOM_RIGHT);
  m_pFrame->show();
  m_pPlaceholder->hide();
  // Tab goes in template order; the image frame, made last, comes last.
  {
    QList<QWidget*> order;
    for (int id : {IDC_CLOSE, IDC_FOLDER, IDC_BROWSE, IDC_LIST, IDC_REFRESH, IDC_CONVERT, IDC_NAME, IDC_RENAME,
                   ID_ZOOM_IN, ID_ZOOM_OUT, IDC_ZOOM, IDC_TOPLEFT, IDC_TOPRIGHT, IDC_BOTTOMLEFT, IDC_BOTTOMRIGHT,
                   ID_ROT_LEFT, ID_ROT_RIGHT, ID_ROT_180, ID_LAST, ID_FIRST, ID_PREV, ID_NEXT, IDC_PAGE, ID_THUMBS})
      order.append(Item(id));
    if (CImageFileView* view = View()) order.append(view->Canvas());
    SetTabOrder(order);
  }
  m_bInitialized = true;

  EnableItems({ID_ZOOM_OUT, ID_ZOOM_IN, ID_ROT_180, ID_ROT_RIGHT, ID_ROT_LEFT, IDC_TOPLEFT, IDC_TOPRIGHT,
               IDC_BOTTOMLEFT, IDC_BOTTOMRIGHT, ID_FIRST, ID_PREV, ID_NEXT, ID_LAST, IDC_CONVERT},
              false);
  m_pZoom->setCurrentIndex(0);

  m_pList->ModifyStyle(LVS_SINGLESEL, LVS_SHOWSELALWAYS | LVS_NOCOLUMNHEADER);
  m_pList->SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  m_pList->InsertColumn(0, QString(), LVCFMT_LEFT, 10000);
  m_pList->InsertColumn(1, QString(), LVCFMT_LEFT, 1);
  const bool rows = m_pList->GetItemCount() > 0;
  EnableItems({IDC_CONVERT, IDC_RENAME}, rows);

  m_pFolder->setText(theAppState().m_strFileRenameFolderPath);
  RefreshFileList();
  qApp->installEventFilter(this);
  return true;
}

void CFileRenameDlg::resizeEvent(QResizeEvent* event) { CResizableDialog::resizeEvent(event); }

void CFileRenameDlg::OnCloseButton() {
  DeletePreviewWorkFile();
  ForgetRawNames();
  CleanWorkFolder();
  m_bClosing = true;
  done(QDialog::Accepted);
}

void CFileRenameDlg::closeEvent(QCloseEvent* event) {
  // A close request of the window system (the close box is off, Alt+F4) does nothing.
  if (m_bClosing) {
    CResizableDialog::closeEvent(event);
    return;
  }
  event->ignore();
}

void CFileRenameDlg::OnBrowseFolder() {
  QString folder = BrowseFolder(this, LoadStringRes(4504), m_strFolder);
  if (folder.isEmpty()) return;
  QString target;
  if (ResolveShortcut(&target, folder, false) == 0 && !target.isEmpty()) folder = target;
  m_strFolder = folder;
  m_pFolder->setText(folder);
  RefreshFileList();
}

QString CFileRenameDlg::RowPath(int row) {
  const quintptr raw = m_pList->GetItemData(row);
  if (raw == 0 || raw > m_rawNames.size()) return m_pList->GetItemText(row, 1) + m_pList->GetItemText(row, 0);
  // A name that is no valid text cannot be given as a path: a link of a name that is stands
  // for the file, so that every reader reaches the real file.
  const QByteArray& name = m_rawNames[raw - 1];
  // The folder's bytes are joined to the raw name: a refused folder must not leave the name alone.
  if (!IsFileSystemPath(m_pList->GetItemText(row, 1))) return QString();
  const QString link = WorkFolder() + QStringLiteral("raw%1-%2%3")
                                          .arg(QCoreApplication::applicationPid())
                                          .arg(raw)
                                          .arg(QString::fromLatin1(name.right(4).toLower()));
  const QByteArray target = FileSystemName(m_pList->GetItemText(row, 1)) + name;
  const QByteArray linkBytes = FileSystemName(link);
  QDir().mkpath(WorkFolder());
  (void)RemoveMade(link);  // what stays keeps its record: a later start removes it
  if (!PublishFileNative(target, linkBytes, PublishHow::SymbolicLink, PublishDurability::Scratch)) return QString();
  if (!m_rawLinks.contains(link)) m_rawLinks << link;
  return link;
}

void CFileRenameDlg::ForgetRawNames() {
  // what stays keeps its record: a later start removes it
  for (const QString& link : std::as_const(m_rawLinks)) (void)RemoveMade(link);
  m_rawLinks.clear();
  m_rawNames.clear();
}

QString CFileRenameDlg::ReadableName(const QByteArray& name) {
  // Such names are mostly the code page 932 names of files from elsewhere; what is not even
  // that shows its undecodable bytes as replacement characters.
  const QString cp932Name = cp932::Decode(name);
  if (!cp932Name.contains(QChar::ReplacementCharacter) && cp932::Encode(cp932Name) == name) return cp932Name;
  return QString::fromUtf8(name);
}

void CFileRenameDlg::ShowBitmap(int id) {
  if (View()) View()->ShowBitmapResource(id);
  m_nShownBitmap = id;
}

void CFileRenameDlg::RefreshFileList() {
  {
    const QSignalBlocker block(m_pList);
    m_pList->DeleteAllItems();
  }
  ForgetRawNames();
  EnableItems({ID_ZOOM_IN, ID_ZOOM_OUT, IDC_ZOOM, ID_ROT_180, ID_ROT_RIGHT, ID_ROT_LEFT, ID_FIRST, ID_PREV, ID_NEXT,
               ID_LAST, IDC_PAGE, IDC_TOPLEFT, IDC_TOPRIGHT, IDC_BOTTOMLEFT, IDC_BOTTOMRIGHT, IDC_NAME, IDC_CONVERT,
               IDC_RENAME},
              false);
  m_pName->clear();
  QString folder = m_pFolder->text();
  // The folder is tested, never made the process's current folder: other threads run meanwhile.
  if (folder.isEmpty() || !QFileInfo(folder).isDir() || !QDir(folder).isReadable()) return;
  m_strFolder = folder;
  theAppState().m_strFileRenameFolderPath = folder;
  QStringList paths, extensions;
  for (const char* ext : {"tif", "pdf", "xdw", "jpg"}) {
    if (QByteArray(ext) == "xdw" && !theAppState().m_bXdwAvailable) continue;
    extensions << QString::fromLatin1(ext);
    ListFilesWithExtension(paths, folder, extensions.last());
  }
  const QList<QByteArray> rawNames = ListFilesWithUndecodableNames(folder, extensions);
  if (paths.isEmpty() && rawNames.isEmpty()) {
    ShowBitmap(395);
    return;
  }
  struct Entry {
    QString name;    // as shown
    QByteArray key;  // the name as the file system has it
    quintptr raw;    // 1 + index into m_rawNames; 0 for a name that is valid text
  };
  std::vector<Entry> entries;
  for (const QString& p : paths) {
    const QString name = GetFileNameFromPath(p);
    entries.push_back({name, FileSystemName(name), 0});
  }
  for (const QByteArray& raw : rawNames) {
    m_rawNames.push_back(raw);
    entries.push_back({ReadableName(raw), raw, quintptr(m_rawNames.size())});
  }
  // Ascending byte order of the names, upper case before lower case.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
  const QString folderText = folder.endsWith(u'/') ? folder : folder + u'/';
  {
    const QSignalBlocker block(m_pList);
    for (const Entry& e : entries) {
      const int row = m_pList->InsertItem(m_pList->GetItemCount(), e.name);
      m_pList->SetItemText(row, 1, folderText);
      m_pList->SetItemData(row, e.raw);
    }
  }
  m_pList->SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  m_pList->EnsureVisible(0, false);
}

void CFileRenameDlg::OnListItemChanged() {
  m_pPage->setText(QStringLiteral("1"));
  const int count = m_pList->GetSelectedCount();
  if (count == 0) return;
  if (count == 1) {
    m_pName->setText(m_pList->GetItemText(m_pList->GetNextItem(-1, LVNI_SELECTED), 0));
    EnableItems({IDC_RENAME, IDC_NAME, IDC_CONVERT}, true);
    static_cast<QPushButton*>(Item(IDC_CONVERT))->setText(LoadStringRes(4505));
  } else {
    m_pName->setText(LoadStringRes(4506));
    EnableItems({IDC_RENAME, IDC_NAME}, false);
    EnableItems({IDC_CONVERT}, true);
    static_cast<QPushButton*>(Item(IDC_CONVERT))->setText(LoadStringRes(4507));
  }
  PreviewSelectedFile();
  UpdatePageButtons();
}

void CFileRenameDlg::PreviewSelectedFile() {
  DeletePreviewWorkFile();
  const int row = m_pList->GetNextItem(-1, LVNI_SELECTED);
  CImageFileView* view = View();
  if (row < 0 || !view) return;
  WaitCursor wait;
  const QString path = RowPath(row);
  const QString ext = path.right(4).toLower();
  const auto failViewControls = [this] {
    EnableItems({ID_ROT_LEFT, ID_ROT_RIGHT, ID_ROT_180, ID_ZOOM_IN, ID_ZOOM_OUT, IDC_ZOOM, ID_THUMBS}, false);
  };
  {
    CShareLock probe;
    if (!probe.Acquire(path)) {
      ShowBitmap(386);
      failViewControls();
      return;
    }
  }
  QString load;
  if (ext == QStringLiteral(".tif") || ext == QStringLiteral(".jpg")) {
    load = path;
  } else if (ext == QStringLiteral(".pdf")) {
    imaging::FILEINFO info;
    if (imaging::ImgFileInfo(path, info, 0) == imaging::IMG_SUCCESS) {
      CPDFParse parse(path, true);
      const QString work = NewWorkName();
      if (!work.isEmpty() && parse.IsUsable() && parse.ExtractToTiff(work + QStringLiteral(".tif")) == 1) {
        const QString tif = work + QStringLiteral(".tif");
        const QString red = tif + QStringLiteral(".br.tif");
        if (QFileInfo::exists(red)) {
          MergeRedPlaneIntoTiff(tif, red);
          (void)RemoveMade(red);  // what stays keeps its record: a later start removes it
        }
        load = m_strPreviewWork = tif;
      } else {
        (void)RemoveMade(work);  // what stays keeps its record: a later start removes it
      }
    }
  } else if (ext == QStringLiteral(".xdw") && theAppState().m_bXdwAvailable) {
    XDWCONVERTER::CXDWDecoder decoder;
    const QString work = NewWorkName();
    const QString tif = work + QStringLiteral(".tif");
    const auto progress = [this](int kind, int value, int total) {
      if (kind == 0) {
        m_pProgress->setRange(0, total);
        m_pProgress->setValue(0);
        m_pProgress->show();
      } else if (kind == 1) {
        if (value > 0) m_pProgress->setValue(value);
        m_pProgress->repaint();
      } else {
        m_pProgress->hide();
        m_pProgress->setValue(0);
      }
    };
    if (!work.isEmpty() && decoder.IsLoaded() && decoder.ConvertXdwToTiff(tif, progress, path) == 0) {
      load = m_strPreviewWork = tif;
    } else {
      RemoveWorkFile(tif);
    }
  }
  if (load.isEmpty()) {
    ShowBitmap(385);
    failViewControls();
    return;
  }
  const int keepZoom = std::clamp(view->Zoom(), 0, 100);
  m_pProgress->show();
  CImagingProgress::SetDialogProgress(m_pProgress);
  view->SetHostKind(1);
  view->SetOwner(this);
  const bool ok = view->OpenImageFile(path, load);
  if (ok) {
    m_nShownBitmap = 0;
    view->SetZoom(keepZoom);
    if (m_nCorner) view->ScrollToCorner(m_nCorner);
    EnableItems({ID_ROT_LEFT, ID_ROT_RIGHT, ID_ROT_180, ID_ZOOM_IN, ID_ZOOM_OUT, IDC_ZOOM, ID_THUMBS}, true);
    UpdateZoomButtons();
    UpdatePageButtons();
  } else {
    ShowBitmap(387);
    failViewControls();
  }
  CImagingProgress::SetDialogProgress(nullptr);
  m_pProgress->hide();
}

bool CFileRenameDlg::ValidateNewName(const QString& newName, const QString& oldName) {
  QString test = newName.trimmed();
  if (test.isEmpty()) return CheckFileNameWithMessage(test) != 0;
  // Every refusal here is a warning; the shared check shows a device name as a plain box.
  if (!IsNotDeviceName(test)) {
    AfxMessageBox(1002, MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (GetPathExtension(newName).isEmpty()) test += GetPathExtension(oldName);
  return CheckFileNameWithMessage(test) != 0;
}

void CFileRenameDlg::OnRename() {
  const int row = m_pList->GetNextItem(-1, LVNI_SELECTED);
  if (row < 0) return;
  const QString typed = m_pName->text();
  const QString old = m_pList->GetItemText(row, 0);
  if (!ValidateNewName(typed, old)) {
    m_pName->undo();
    return;
  }
  // The old extension always stays; a typed one that differs is replaced.
  const QString ext = old.right(4);
  QString name = GetFileNameFromPath(typed);
  const QString typedExt = GetPathExtension(name);
  if (!typedExt.isEmpty()) name.chop(typedExt.size());
  name += ext;
  if (name.size() > kMaxName) {
    AfxMessageBox(2005);
    return;
  }
  const QString folder = m_pList->GetItemText(row, 1);
  // A name that is no valid text is renamed by its bytes.
  const quintptr raw = m_pList->GetItemData(row);
  if (!IsFileSystemPath(folder)) {
    AfxMessageBox(3015);
    return;
  }
  const QByteArray from = raw > 0 && raw <= m_rawNames.size() ? FileSystemName(folder) + m_rawNames[raw - 1]
                                                              : FileSystemName(folder + old);
  if (!PublishFileNative(from, FileSystemName(folder + name), PublishHow::NoReplace)) {
    AfxMessageBox(3015);
    return;
  }
  m_pList->SetItemText(row, 0, name);
  m_pList->SetItemData(row, 0);
  m_pList->SetItemState(row, 0, LVIS_SELECTED | LVIS_FOCUSED);
  if (row + 1 < m_pList->GetItemCount()) {
    m_pList->SetItemState(row + 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    m_pList->EnsureVisible(row + 1, false);
  }
}

void CFileRenameDlg::UpdateZoomDisplay() {
  const int zoom = View() ? View()->Zoom() : 0;
  ShowInTypedBox(m_pZoom, zoom == 0 ? m_pZoom->itemText(0) : QString::asprintf("%d%%", zoom));
  UpdateZoomButtons();
}

void CFileRenameDlg::UpdateZoomButtons() {
  const int zoom = View() ? View()->Zoom() : 0;
  EnableItems({ID_ZOOM_IN}, zoom < 100);
  EnableItems({ID_ZOOM_OUT, IDC_TOPLEFT, IDC_TOPRIGHT, IDC_BOTTOMLEFT, IDC_BOTTOMRIGHT}, zoom != 0);
}

void CFileRenameDlg::UpdatePageButtons() {
  const int n = View() ? View()->PageCount() : 0;
  const int c = View() ? View()->CurrentPage() : 0;
  EnableItems({ID_FIRST, ID_PREV}, n > 1 && c > 1);
  EnableItems({ID_NEXT, ID_LAST}, n > 1 && c != n);
  EnableItems({IDC_PAGE}, n > 1);
}

void CFileRenameDlg::OnZoomSelChange(int index) {
  if (index < 0 || index >= static_cast<int>(std::size(kZoomPresets))) return;
  m_pZoom->setEditText(QString::number(kZoomPresets[index]));
  if (View()) View()->SetZoom(kZoomPresets[index]);
  UpdateZoomDisplay();
  m_pZoom->setFocus();
}

void CFileRenameDlg::OnZoomTyped() {
  // A signed decimal at the start of the text; none reads as 0 (whole page).
  const QString text = m_pZoom->currentText().trimmed();
  int end = 0;
  if (end < text.size() && (text[end] == u'-' || text[end] == u'+')) ++end;
  while (end < text.size() && text[end].isDigit()) ++end;
  bool ok = false;
  long long value = text.left(end).toLongLong(&ok);
  if (!ok) value = 0;
  if (View() && value >= 0) View()->SetZoom(static_cast<int>(std::min<long long>(value, 100)));
  UpdateZoomDisplay();
}

void CFileRenameDlg::OnPageTyped() {
  CImageFileView* view = View();
  if (!view) return;
  const int n = view->PageCount();
  const int page = std::clamp(m_pPage->text().toInt(), 1, std::max(1, n));
  if (page != view->CurrentPage()) view->GoToPage(page);
  m_pPage->setText(QString::number(view->CurrentPage()));
  UpdatePageButtons();
}

void CFileRenameDlg::OnGoPage(int which) {
  CImageFileView* view = View();
  if (!view) return;
  const int c = view->CurrentPage();
  const int page = which == ID_FIRST ? 1 : which == ID_PREV ? c - 1 : which == ID_NEXT ? c + 1 : view->PageCount();
  view->GoToPage(page);
  m_pPage->setText(QString::number(view->CurrentPage()));
  UpdatePageButtons();
}

void CFileRenameDlg::OnRotate(int code) {
  CImageFileView* view = View();
  if (!view || view->TurnInProgress()) return;
  WaitCursor wait;
  view->ApplyTurnCode(code, true);
}

void CFileRenameDlg::OnCorner(int corner) {
  if (View()) View()->ScrollToCorner(corner);
  m_nCorner = corner;
}

void CFileRenameDlg::OnToggleThumbnails() {
  theAppState().m_bThumbViewFileNameDlg = theAppState().m_bThumbViewFileNameDlg ? 0 : 1;
  if (m_pFrame) m_pFrame->Core().ShowThumbnails(theAppState().m_bThumbViewFileNameDlg != 0);
}

bool CFileRenameDlg::OnCommand(int id) {
  // Escape is swallowed: a stray key must not end a rename session. Only Close ends the tool.
  if (id == 2) return true;
  if (id != 1) return false;
  QWidget* focus = QApplication::focusWidget();
  if (focus == m_pName)
    OnRename();
  else if (focus == m_pFolder)
    RefreshFileList();
  else if (focus == m_pPage)
    OnPageTyped();
  else if (focus == m_pZoom)
    OnZoomTyped();
  return true;
}

void CFileRenameDlg::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      OnCommand(1);
      return;
    case Qt::Key_Escape:
      OnCommand(2);
      return;
    default:
      CResizableDialog::keyPressEvent(event);
  }
}

bool CFileRenameDlg::eventFilter(QObject* watched, QEvent* event) {
  // The zoom box holds the focus for its edit and gets the keys; this filter, on the whole
  // application, sees the box. The box keeps Enter to itself: the typed zoom is applied here.
  if (watched == m_pZoom) {
    const TypingEnd end = TypingEndedBy(event);
    if (end != TypingEnd::None) OnZoomTyped();
    if (end == TypingEnd::Enter) return true;
  }
  if (event->type() == QEvent::FocusOut && watched == m_pPage) OnPageTyped();
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    auto* w = qobject_cast<QWidget*>(watched);
    const bool mine = w && w->window() == this;
    if (mine && (key->modifiers() & Qt::KeypadModifier) && (key->key() == Qt::Key_Plus || key->key() == Qt::Key_Minus) &&
        watched != m_pName && watched != m_pFolder) {
      if (View() && View()->HasFile()) {
        if (key->key() == Qt::Key_Plus)
          View()->ZoomIn();
        else
          View()->ZoomOut();
        UpdateZoomDisplay();
      }
      return true;
    }
  }
  return CResizableDialog::eventFilter(watched, event);
}
