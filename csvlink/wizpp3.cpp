#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "controls/controlid.h"
#include "controls/cp932validator.h"
#include "controls/mylistctrl.h"
#include "platform/codepage.h"
#include "csvlink/wizcolumnlist.h"
#include "csvlink/wizpages.h"
#include "csvlink/wizutil.h"
#include "resources/stringtable.h"
#include "settings/csvfields.h"
#include "settings/filenames.h"

namespace {
enum : int {
  kIdSaveNameColumn = 152,
  kIdResultColumn = 148,
  kIdNotDone = 153,
  kIdNoResultColumn = 3016,
  kIdEmptyExt = 3017,
  kIdBadExt = 3018,
  kIdImageExt = 3019,
  kIdForbiddenChars = 1001,
};
constexpr int kTextBytes = 63;
constexpr int kExtBytes = 4;



// The saved name of instruction line `line` (index into the lines), as the set will hold it.
QString SaveNameOf(const CCSVWizardData& s, qsizetype line, const QStringList& fields) {
  if (s.m_bAutoFileName) return AutoSaveName(s, int(line + 1 - (s.m_bSkipFirstRow ? 1 : 0)));
  return s.MakeSaveName(fields);
}
}  // namespace

// Page 4.

CWizPP3::CWizPP3(CCSVWizard* sheet) : CWizardPage(sheet, 347, QStringLiteral("CSV連携設定ウィザード  4 / 6")) {
  m_list = new CMyListCtrl(this);
  SetControlId(m_list, 1005);
  m_list->ModifyStyle(0, LVS_SINGLESEL);
  m_list->SetExtendedStyle(m_list->GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("以下の内容でスキャン進捗情報ファイルを生成します。\n"
                                              "よろしければ　”次へ”のボタンを押してください。"),
                               this));
  layout->addWidget(m_list, 1);
}

bool CWizPP3::OnSetActive() {
  CWizWaitCursor wait;
  SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
  const CCSVWizard& s = *m_WizardSheet;
  if (s.m_csvLines.isEmpty()) return false;
  const int n = CountCsvFields(s.m_csvLines.first());
  m_list->setUpdatesEnabled(false);
  m_list->DeleteAllItems();
  while (m_list->GetColumnCount() > 0 && m_list->DeleteColumn(m_list->GetColumnCount() - 1)) {
  }
  m_list->InsertColumn(0, LoadStringRes(kIdSaveNameColumn), LVCFMT_LEFT, 150);
  m_list->InsertColumn(1, LoadStringRes(kIdResultColumn), LVCFMT_LEFT, 80);
  int column = 2;
  for (int p = 0; p < n; ++p) {
    const int c = s.m_progressColumnOrder[size_t(p)];
    if (s.m_progressColumnSelect[size_t(c)] == 1) m_list->InsertColumn(column++, s.m_columnNames[size_t(c)], LVCFMT_LEFT, 80);
  }
  const QString notDone = LoadStringRes(kIdNotDone);
  QList<QTreeWidgetItem*> rows;
  for (qsizetype l = s.m_bSkipFirstRow ? 1 : 0; l < s.m_csvLines.size(); ++l) {
    QStringList fields;
    SplitCsvLine(s.m_csvLines.at(l), fields);
    auto* row = new CListItem;
    row->setText(0, SaveNameOf(s, l, fields));
    row->setText(1, notDone);
    int cell = 2;
    for (int p = 0; p < fields.size() && p < n; ++p) {
      const int c = s.m_progressColumnOrder[size_t(p)];
      if (s.m_progressColumnSelect[size_t(c)] == 1) row->setText(cell++, c < fields.size() ? fields.at(c) : QString());
    }
    rows.append(row);
  }
  m_list->addTopLevelItems(rows);
  m_list->setUpdatesEnabled(true);
  CResizablePage::OnSetActive();
  ContinueAutomaticRun();
  return true;
}

// Page 5.

CWizPP4::CWizPP4(CCSVWizard* sheet) : CWizardPage(sheet, 348, QStringLiteral("CSV連携設定ウィザード  5 / 6")) {
  m_radioGenerate = Named(new QRadioButton(QStringLiteral("スキャン結果情報ファイルを生成する"), this), 1110);
  m_radioNoResult = Named(new QRadioButton(QStringLiteral("スキャン結果情報ファイルを生成しない"), this), 1111);
  auto* group = new QButtonGroup(this);
  group->addButton(m_radioGenerate);
  group->addButton(m_radioNoResult);
  auto* instruction = Named(new QLabel(QStringLiteral("スキャン指示情報ファイルの列から指定\n"
                                                      "　スキャン結果情報に使用する列を選択してください。\n"
                                                      "　列のヘッダをドラッグして順番を指定してください"),
                                       this),
                            1051);
  m_list = new CWizColumnList(this, &sheet->m_resultColumnOrder, &sheet->m_resultColumnSelect);
  // Titles are edited on pages 2 and 3 only; the rows need no full-row look here.
  m_list->SetExtendedStyle(LVS_EX_HEADERDRAGDROP);
  auto* reset = Named(new QPushButton(QStringLiteral("列の並びをリセット"), this), 1000);
  auto* all = Named(new QPushButton(QStringLiteral("すべての列を選択"), this), 1004);
  auto* none = Named(new QPushButton(QStringLiteral("すべての列を解除"), this), 1006);
  m_checkSkip = Named(new QCheckBox(QStringLiteral("1行目をスキップ"), this), 1076);
  m_checkSkip->setVisible(false);
  m_checkSaveName = Named(new QCheckBox(QStringLiteral("保存ファイル名を出力する"), this), 1011);
  m_comboNamePosition = Named(new QComboBox(this), 1014);
  m_comboNamePosition->addItems({QStringLiteral("行の先頭"), QStringLiteral("行の最後")});
  m_checkLabel = Named(new QCheckBox(QStringLiteral("ラベルを出力する"), this), 1010);
  m_comboLabel = Named(new QComboBox(this), 1009);
  m_checkPerFile = Named(new QCheckBox(QStringLiteral("スキャンファイル毎に生成する"), this), 1012);
  m_editExt = Named(new QLineEdit(this), 1002);
  m_editExt->setValidator(new CCp932LimitValidator(kExtBytes, m_editExt));
  m_comboSeparator = Named(new QComboBox(this), 1013);
  m_comboSeparator->addItems({QStringLiteral("カンマ"), QStringLiteral("TAB")});
  m_checkAppend = Named(new QCheckBox(QStringLiteral("列にデータを付加する"), this), 1081);
  m_comboAppendColumn = Named(new QComboBox(this), 1016);
  m_editBefore = Named(new QLineEdit(this), 1082);
  m_editAfter = Named(new QLineEdit(this), 1083);
  for (QLineEdit* e : {m_editBefore, m_editAfter}) {
    e->setValidator(new CCp932LimitValidator(kTextBytes, e));
    e->installEventFilter(this);
  }
  m_preview = MakeWizardPreview(this, 1015);
  // The list and the preview share the height the page has. What each would like on its own
  // makes this the tallest page, and the wizard taller than a 768-pixel screen.
  for (QAbstractScrollArea* box : std::initializer_list<QAbstractScrollArea*>{m_list, m_preview}) {
    QSizePolicy policy = box->sizePolicy();
    policy.setVerticalPolicy(QSizePolicy::Ignored);
    box->setSizePolicy(policy);
  }
  m_list->setMinimumHeight(120);
  m_preview->setMinimumHeight(80);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_checkSkip);
  buttons->addStretch(1);
  buttons->addWidget(reset);
  buttons->addWidget(all);
  buttons->addWidget(none);
  auto* grid = new QGridLayout;
  grid->addWidget(m_checkSaveName, 0, 0);
  grid->addWidget(Named(new QLabel(QStringLiteral("保存ファイル名の位置："), this), 1080), 0, 1);
  grid->addWidget(m_comboNamePosition, 0, 2);
  grid->addWidget(m_checkLabel, 1, 0);
  grid->addWidget(Named(new QLabel(QStringLiteral("ラベルフォーマットデータ："), this), 1047), 1, 1);
  grid->addWidget(m_comboLabel, 1, 2);
  grid->addWidget(m_checkPerFile, 2, 0);
  grid->addWidget(Named(new QLabel(QStringLiteral("拡張子"), this), 1049), 2, 1);
  grid->addWidget(m_editExt, 2, 2);
  grid->addWidget(Named(new QLabel(QStringLiteral("セパレータ文字"), this), 1050), 3, 1);
  grid->addWidget(m_comboSeparator, 3, 2);
  grid->addWidget(m_checkAppend, 4, 0);
  grid->addWidget(Named(new QLabel(QStringLiteral("付加する列"), this), 1084), 4, 1);
  grid->addWidget(m_comboAppendColumn, 4, 2);
  auto* texts = new QHBoxLayout;
  texts->addWidget(Named(new QLabel(QStringLiteral("前"), this), 1085));
  texts->addWidget(m_editBefore);
  texts->addWidget(Named(new QLabel(QStringLiteral("後"), this), 1086));
  texts->addWidget(m_editAfter);
  grid->addLayout(texts, 5, 0, 1, 3);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_radioGenerate);
  layout->addWidget(instruction);
  layout->addLayout(buttons);
  layout->addWidget(m_list, 1);
  layout->addLayout(grid);
  layout->addWidget(Named(new QLabel(QStringLiteral("プレビュー"), this), 1042));
  layout->addWidget(m_preview, 1);
  layout->addWidget(m_radioNoResult);
  // The lists, edits and the preview are named by their labels.
  const std::pair<int, QWidget*> labelled[] = {{1080, m_comboNamePosition}, {1047, m_comboLabel}, {1049, m_editExt},
                                               {1050, m_comboSeparator},    {1084, m_comboAppendColumn},
                                               {1085, m_editBefore},        {1086, m_editAfter},
                                               {1042, m_preview}};
  for (const auto& [label, control] : labelled) GetDlgItemAs<QLabel>(this, label)->setBuddy(control);

  CCSVWizard* s = sheet;
  connect(m_radioGenerate, &QRadioButton::clicked, this, [this] { OnGenerate(true); });
  connect(m_radioNoResult, &QRadioButton::clicked, this, [this] { OnGenerate(false); });
  connect(m_checkSaveName, &QCheckBox::clicked, this, [this, s](bool on) {
    s->m_bOutputSaveName = on ? 1 : 0;
    RefreshPreview();
  });
  connect(m_checkLabel, &QCheckBox::clicked, this, [this] { OnOutputLabel(); });
  connect(m_checkPerFile, &QCheckBox::clicked, this, [this, s](bool on) {
    s->m_bResultFilePerScanFile = on ? 1 : 0;
    RefreshPreview();
  });
  connect(m_comboLabel, &QComboBox::activated, this, [this, s](int index) {
    s->m_nLabelFormat = index;
    RefreshPreview();
  });
  connect(m_comboSeparator, &QComboBox::activated, this, [this, s](int index) {
    s->m_strSeparator = index != 0 ? QStringLiteral("\t") : QStringLiteral(",");
    RefreshPreview();
  });
  connect(m_comboNamePosition, &QComboBox::activated, this, [this, s](int index) {
    s->m_nSaveNamePosition = index;
    RefreshPreview();
  });
  connect(m_comboAppendColumn, &QComboBox::activated, this, [this, s](int index) {
    s->m_nAppendColumn = index;
    RefreshPreview();
  });
  connect(m_checkAppend, &QCheckBox::clicked, this, [this] { OnAppendText(); });
  BindColumnList(m_list, reset, all, none, [this] { RefreshPreview(); });
}

bool CWizPP4::OnSetActive() {
  CWizWaitCursor wait;
  SetButtons(PSWIZB_BACK | PSWIZB_NEXT);
  CCSVWizard& s = *m_WizardSheet;
  if (s.m_csvLines.isEmpty()) return false;
  m_checkSkip->setChecked(s.m_bSkipFirstRow != 0);
  m_checkLabel->setChecked(s.m_bOutputLabel != 0);
  m_checkPerFile->setChecked(s.m_bResultFilePerScanFile != 0);
  m_comboSeparator->setCurrentIndex(s.m_strSeparator != QLatin1String(",") ? 1 : 0);
  m_comboNamePosition->setCurrentIndex(s.m_nSaveNamePosition != 0 ? 1 : 0);
  m_comboLabel->clear();
  for (const QString& file : s.m_labelFiles) m_comboLabel->addItem(GetFileNameFromPath(file, true));
  m_comboLabel->setCurrentIndex(s.m_nLabelFormat);
  m_checkSaveName->setChecked(s.m_bOutputSaveName != 0);
  m_editExt->setText(s.GetResultExt());
  m_list->Rebuild(s);
  m_checkAppend->setChecked(s.m_bAppendText != 0);
  if (m_comboAppendColumn->count() == 0)
    for (int i = 1; i <= CCSVWizardData::kColumns; ++i) m_comboAppendColumn->addItem(QString::number(i));
  m_comboAppendColumn->setCurrentIndex(s.m_nAppendColumn);
  m_editBefore->setText(s.m_strTextBefore);
  m_editAfter->setText(s.m_strTextAfter);
  OnGenerate(s.m_bGenerateResultFile != 0);
  CResizablePage::OnSetActive();
  ContinueAutomaticRun();
  return true;
}

void CWizPP4::EnableIds(std::initializer_list<int> ids, bool enable) {
  for (int id : ids)
    if (QWidget* w = GetDlgItem(this, id)) w->setEnabled(enable);
}

void CWizPP4::OnGenerate(bool on) {
  CCSVWizard& s = *m_WizardSheet;
  s.m_bGenerateResultFile = on ? 1 : 0;
  (on ? m_radioGenerate : m_radioNoResult)->setChecked(true);
  // Off greys the format, which keeps its values.
  EnableIds({1051, 1000, 1005, 1011, 1010, 1012, 1049, 1050, 1002, 1013, 1042, 1015, 1080, 1081, 1004, 1006, 1014}, on);
  EnableIds({1047, 1009}, on && m_checkLabel->isChecked());
  EnableIds({1082, 1083, 1016, 1084, 1085, 1086}, on && m_checkAppend->isChecked());
  RefreshPreview();
}

void CWizPP4::OnOutputLabel() {
  CCSVWizard& s = *m_WizardSheet;
  s.m_bOutputLabel = m_checkLabel->isChecked() ? 1 : 0;
  EnableIds({1047, 1009}, m_checkLabel->isChecked() && s.m_bGenerateResultFile);
  RefreshPreview();
}

void CWizPP4::OnAppendText() {
  CCSVWizard& s = *m_WizardSheet;
  s.m_bAppendText = m_checkAppend->isChecked() ? 1 : 0;
  EnableIds({1082, 1083, 1016, 1084, 1085, 1086}, m_checkAppend->isChecked() && s.m_bGenerateResultFile);
  RefreshPreview();
}

bool CWizPP4::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == m_editBefore || watched == m_editAfter)) {
    CCSVWizard& s = *m_WizardSheet;
    (watched == m_editBefore ? s.m_strTextBefore : s.m_strTextAfter) = static_cast<QLineEdit*>(watched)->text();
    RefreshPreview();
  }
  return CWizardPage::eventFilter(watched, event);
}

void CWizPP4::RefreshPreview() {
  CWizWaitCursor wait;
  CCSVWizard& s = *m_WizardSheet;
  const QString sep = m_comboSeparator->currentIndex() == 0 ? QStringLiteral(",") : QStringLiteral("<TAB>");
  QString text;
  if (s.m_bOutputLabel) {
    text += s.MakeLabelLine(s.m_nLabelFormat, sep);
    if (!text.isEmpty()) text += u'\n';
  }
  m_list->ReadOrder();
  const int n = m_list->GetColumnCount();
  const bool nameFirst = s.m_bOutputSaveName && s.m_nSaveNamePosition == 0;
  const bool nameLast = s.m_bOutputSaveName && s.m_nSaveNamePosition == 1;
  const int first = s.m_bSkipFirstRow ? 1 : 0;
  for (qsizetype l = first; l < s.m_csvLines.size(); ++l) {
    const int row = int(l - first);
    QStringList fields;
    SplitCsvLine(s.m_csvLines.at(l), fields);
    const QString name = (nameFirst || nameLast) ? SaveNameOf(s, l, fields) : QString();
    QString line = nameFirst ? name : QString();
    bool separate = nameFirst;
    for (int p = 0; p < n; ++p) {
      const int c = s.m_resultColumnOrder[size_t(p)];
      if (s.m_resultColumnSelect[size_t(c)] != 1) continue;
      if (separate) line += sep;
      const bool added = s.m_bAppendText && c == s.m_nAppendColumn;
      line += EncodeCsvField((added ? s.m_strTextBefore : QString()) + m_list->GetItemText(row, c) +
                             (added ? s.m_strTextAfter : QString()));
      separate = true;
    }
    if (nameLast) {
      if (!line.isEmpty()) line += sep;
      line += name;
    }
    text += line + u'\n';
  }
  m_preview->setPlainText(text);
}

int CWizPP4::RefuseExtension(int id, bool undo) {
  // An undone edit shows the extension in force again.
  if (undo) m_editExt->setText(m_WizardSheet->m_strResultExt);
  m_editExt->setFocus();
  return RefuseLater(id);
}

int CWizPP4::OnWizardNext() {
  CCSVWizard& s = *m_WizardSheet;
  if (s.m_bGenerateResultFile && s.CountResultColumns() == 0) return RefuseLater(kIdNoResultColumn);
  s.m_strTextBefore = m_editBefore->text();
  s.m_strTextAfter = m_editAfter->text();
  s.m_bAppendText = m_checkAppend->isChecked() ? 1 : 0;
  s.m_nAppendColumn = m_comboAppendColumn->currentIndex();
  const QString ext = m_editExt->text();
  if (ext.isEmpty() || ext == QLatin1String(".")) return RefuseExtension(kIdEmptyExt, true);
  if (std::any_of(ext.begin(), ext.end(), IsForbiddenFileNameChar))
    return RefuseExtension(kIdForbiddenChars, true);
  if (!ext.startsWith(u'.')) return RefuseExtension(kIdBadExt, false);
  const QString lower = ext.toLower();
  for (const char* image : {".tif", ".pdf", ".xdw", ".jpg"})
    if (lower == QLatin1String(image)) return RefuseExtension(kIdImageExt, true);
  // Also what the edit cannot hold: a longer extension from the settings.
  if (ext.endsWith(u'.') || cp932::ByteLength(ext) > kExtBytes || !cp932::CanCarry(ext)) return RefuseExtension(kIdBadExt, false);
  s.m_strResultExt = ext;
  return 0;
}
