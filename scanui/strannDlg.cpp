#include "scanui/strannDlg.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/accessiblename.h"
#include "controls/controlid.h"
#include "controls/taborder.h"
#include "platform/codepage.h"
#include "platform/uiservices.h"

namespace {

constexpr int kTextBytes = 62;  // the record's text field less its terminator

CStrAnnDlg::FontChooser& Chooser() {
  static CStrAnnDlg::FontChooser chooser;
  return chooser;
}

// A page outline with a mark in the given corner.
QPixmap CornerPicture(int corner) {
  QPixmap pixmap(48, 64);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  p.setBrush(Qt::white);
  p.drawRect(4, 4, 39, 55);
  p.setBrush(Qt::black);
  const int x = (corner == 0 || corner == 2) ? 8 : 28;
  const int y = (corner == 0 || corner == 1) ? 8 : 48;
  p.drawRect(x, y, 12, 6);
  return pixmap;
}

template <class W>
W* Named(W* widget, int id) {
  SetControlId(widget, id);
  return widget;
}

}  // namespace

void CStrAnnDlg::SetFontChooser(FontChooser chooser) { Chooser() = std::move(chooser); }

int CStrAnnDlg::ClampFontSize(int points) {
  if (points < 10) return 10;
  if (points > 1000) return 999;
  return points;
}

CStrAnnDlg::CStrAnnDlg(QWidget* parent) : QDialog(parent) {
  SetControlId(this, IDD);
  setWindowTitle(QStringLiteral("文字入れ設定"));
  const char* corners[4] = {"左上", "右上", "左下", "右下"};
  const char* formats[4] = {"yyyy/mm/dd hh:MM", "dd/mm/yyyy hh:MM", "mm/dd/yyyy hh:MM", "年月日　時分"};

  auto* position = new QGroupBox(QStringLiteral("文字入れ位置"), this);
  auto* posGrid = new QGridLayout(position);
  for (int i = 0; i < 4; ++i) {
    m_radioCorner[i] = Named(new QRadioButton(QString::fromUtf8(corners[i]), position), IDC_CORNER + i);
    posGrid->addWidget(m_radioCorner[i], i / 2, i % 2);
    connect(m_radioCorner[i], &QAbstractButton::clicked, this, [this, i] { OnCorner(i); });
  }
  m_picCorner = Named(new QLabel(position), IDC_CORNERPIC);
  posGrid->addWidget(m_picCorner, 0, 2, 2, 1);

  auto* offsets = new QGroupBox(QStringLiteral("角からのオフセット(mm)"), this);
  auto* offGrid = new QHBoxLayout(offsets);
  auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), this);
  m_editOffsetX = Named(new QLineEdit(offsets), IDC_OFFSET_X);
  m_editOffsetY = Named(new QLineEdit(offsets), IDC_OFFSET_Y);
  for (QLineEdit* e : {m_editOffsetX, m_editOffsetY}) e->setValidator(digits);
  offGrid->addWidget(new QLabel(QStringLiteral("横："), offsets));
  offGrid->addWidget(m_editOffsetX);
  offGrid->addWidget(new QLabel(QStringLiteral("縦："), offsets));
  offGrid->addWidget(m_editOffsetY);

  auto* textBox = new QGroupBox(QStringLiteral("文字列"), this);
  auto* textRow = new QHBoxLayout(textBox);
  m_chkText = Named(new QCheckBox(QStringLiteral("文字を入れる"), textBox), IDC_TEXTSWITCH);
  m_editText = Named(new QLineEdit(textBox), IDC_TEXT);
  textRow->addWidget(m_chkText);
  textRow->addWidget(m_editText);

  auto* dateBox = new QGroupBox(QStringLiteral("日付"), this);
  auto* dateGrid = new QGridLayout(dateBox);
  m_chkDate = Named(new QCheckBox(QStringLiteral("日付を入れる"), dateBox), IDC_DATE);
  dateGrid->addWidget(m_chkDate, 0, 0, 1, 2);
  for (int i = 0; i < 4; ++i) {
    m_radioDateFormat[i] = Named(new QRadioButton(QString::fromUtf8(formats[i]), dateBox), IDC_DATEFORMAT + i);
    dateGrid->addWidget(m_radioDateFormat[i], 1 + i / 2, i % 2);
    connect(m_radioDateFormat[i], &QAbstractButton::clicked, this, [this, i] { OnDateFormat(i); });
  }

  auto* nameBox = new QGroupBox(QStringLiteral("ファイル名"), this);
  auto* nameRow = new QHBoxLayout(nameBox);
  m_chkFileName = Named(new QCheckBox(QStringLiteral("ファイル名を入れる"), nameBox), IDC_FILENAME);
  nameRow->addWidget(m_chkFileName);

  auto* fontBox = new QGroupBox(QStringLiteral("フォント"), this);
  auto* fontRow = new QHBoxLayout(fontBox);
  m_editFont = Named(new QLineEdit(fontBox), IDC_FONTLABEL);
  m_editFont->setReadOnly(true);
  auto* fontButton = Named(new QPushButton(QStringLiteral("フォント指定"), fontBox), IDC_FONT);
  fontRow->addWidget(m_editFont);
  fontRow->addWidget(fontButton);

  auto* buttons = new QDialogButtonBox(this);
  m_btnOk = Named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), IDOK);
  QPushButton* cancel = Named(buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole), IDCANCEL);
  m_btnOk->setDefault(true);

  auto* layout = new QVBoxLayout(this);
  for (QWidget* w : std::initializer_list<QWidget*>{position, offsets, textBox, dateBox, nameBox, fontBox, buttons})
    layout->addWidget(w);

  connect(fontButton, &QAbstractButton::clicked, this, [this] { OnFont(); });
  connect(m_chkDate, &QAbstractButton::clicked, this, [this] { OnDateClicked(); });
  connect(m_chkFileName, &QAbstractButton::clicked, this, [this] { OnFileNameClicked(); });
  connect(m_chkText, &QAbstractButton::clicked, this, [this] { OnInsertTextClicked(); });
  connect(m_btnOk, &QAbstractButton::clicked, this, [this] { OnOkClicked(); });
  connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
  m_timer = new QTimer(this);
  m_timer->setInterval(100);
  connect(m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
  // Tab goes box by box; the corner and the date format are one stop each.
  SetTabOrderFromLayout(this);
  NameFieldsByLabels(this);
}

void CStrAnnDlg::showEvent(QShowEvent* event) {
  if (!m_bInitDone) {
    m_bInitDone = true;
    OnInitDialog();
  }
  QDialog::showEvent(event);
}

void CStrAnnDlg::OnInitDialog() {
  for (int i = 0; i < 4; ++i) m_cornerBitmaps[i] = CornerPicture(i);
  m_editOffsetX->setMaxLength(4);
  m_editOffsetY->setMaxLength(4);
  m_editText->setMaxLength(40);
  const int corner = m_rec.nCorner >= 0 && m_rec.nCorner < 4 ? m_rec.nCorner : 0;
  m_radioCorner[corner]->setChecked(true);
  m_editOffsetX->setText(QString::number(m_rec.nOffsetXMm));
  m_editOffsetY->setText(QString::number(m_rec.nOffsetYMm));
  m_editText->setText(m_rec.Text());
  m_chkText->setChecked(m_rec.bText == 1);
  m_editText->setEnabled(m_rec.bText == 1);
  m_picCorner->setPixmap(m_cornerBitmaps[corner]);
  m_chkDate->setChecked(m_rec.bDate != 0);
  const int format = m_rec.nDateFormat >= 0 && m_rec.nDateFormat < 4 ? m_rec.nDateFormat : 0;
  m_radioDateFormat[format]->setChecked(true);
  for (QRadioButton* r : m_radioDateFormat) r->setEnabled(m_rec.bDate != 0);
  m_chkFileName->setChecked(m_rec.bFileName != 0);
  ShowFontLabel();
  m_timer->start();
  OnTimer();
}

void CStrAnnDlg::ShowFontLabel() {
  m_editFont->setText(QStringLiteral("%1 : %2").arg(m_rec.FaceName()).arg(m_rec.nFontSize));
}

void CStrAnnDlg::OnFont() {
  QFont font(m_rec.FaceName());
  font.setPointSize(std::max(1, m_rec.nFontSize));
  font.setWeight(QFont::Normal);
  font.setStyleStrategy(QFont::PreferAntialias);
  bool ok = false;
  if (Chooser()) {
    ok = Chooser()(this, font);
  } else {
    font = QFontDialog::getFont(&ok, font, this, QString(), QFontDialog::DontUseNativeDialog);
  }
  if (!ok) return;
  m_rec.SetFaceName(font.family());
  m_rec.nFontSize = ClampFontSize(font.pointSize());
  ShowFontLabel();
}

void CStrAnnDlg::OnCorner(int corner) {
  m_rec.nCorner = corner;
  m_picCorner->setPixmap(m_cornerBitmaps[corner]);
}

void CStrAnnDlg::OnDateClicked() {
  m_rec.bDate = m_chkDate->isChecked() ? 1 : 0;
  for (QRadioButton* r : m_radioDateFormat) r->setEnabled(m_rec.bDate != 0);
}

void CStrAnnDlg::OnDateFormat(int format) { m_rec.nDateFormat = format; }

void CStrAnnDlg::OnFileNameClicked() { m_rec.bFileName = m_chkFileName->isChecked() ? 1 : 0; }

void CStrAnnDlg::OnInsertTextClicked() {
  m_rec.bText = m_chkText->isChecked() ? 1 : 0;
  m_editText->setEnabled(m_rec.bText == 1);
}

bool CStrAnnDlg::AnySwitchTicked() const {
  return m_chkText->isChecked() || m_chkDate->isChecked() || m_chkFileName->isChecked();
}

void CStrAnnDlg::OnOkClicked() {
  // Characters the record's code page lacks are left out; the text is cut on a character
  // boundary to what the field holds.
  QString text;
  for (const QChar c : m_editText->text())
    if (cp932::CanCarry(QString(c))) text += c;
  m_rec.SetText(cp932::TruncateToBytes(text, kTextBytes));
  m_rec.nOffsetXMm = m_editOffsetX->text().toInt();
  m_rec.nOffsetYMm = m_editOffsetY->text().toInt();
  if (!AnySwitchTicked()) return;
  accept();
}

void CStrAnnDlg::OnTimer() { m_btnOk->setEnabled(AnySwitchTicked()); }

bool CStrAnnDlg::Edit(QWidget* parent, QByteArray& record) {
  CStrAnnDlg dialog(parent);
  dialog.m_rec = StringPatternRec::FromImage(record);
  if (dialog.exec() != QDialog::Accepted) return false;
  record = dialog.m_rec.Save();
  return true;
}
