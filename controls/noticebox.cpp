#include "controls/noticebox.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

#include "controls/dialogunits.h"

namespace {

// A message box's text column is this wide at most, or half the screen where that is wider.
constexpr int kTextWidth = 500;

// The text as the box shows it: read-only, on the window's own colours like a message box's
// label, as large as the box reckons it (a text view would ask for a size of its own).
class CNoticeText : public QTextEdit {
 public:
  using QTextEdit::QTextEdit;
  QSize sizeHint() const override { return m_hint; }
  // Shorter only as far as a few lines, where the text scrolls.
  QSize minimumSizeHint() const override { return QSize(m_hint.width(), std::min(m_hint.height(), fontMetrics().height() * 3)); }
  QSize m_hint{kTextWidth, 100};
};

}  // namespace

CNoticeBox::CNoticeBox(QWidget* parent) : QDialog(parent) {
  auto* layout = new QGridLayout(this);
  m_pIcon = new QLabel(this);
  m_pIcon->hide();
  layout->addWidget(m_pIcon, 0, 0, Qt::AlignTop);
  auto* text = new CNoticeText(this);
  m_pText = text;
  m_pText->setReadOnly(true);
  m_pText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  m_pText->setFrameShape(QFrame::NoFrame);
  m_pText->setLineWrapMode(QTextEdit::WidgetWidth);
  m_pText->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  m_pText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_pText->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  m_pText->document()->setDocumentMargin(0);
  QPalette colours = m_pText->palette();
  colours.setColor(QPalette::Base, colours.color(QPalette::Window));
  colours.setColor(QPalette::Text, colours.color(QPalette::WindowText));
  m_pText->setPalette(colours);
  layout->addWidget(m_pText, 0, 1);
  m_pButtons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
  m_pOk = m_pButtons->button(QDialogButtonBox::Ok);
  m_pOk->setDefault(true);
  connect(m_pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  layout->addWidget(m_pButtons, 1, 0, 1, 2);
  // OK has the focus, so Enter and Escape close the box; Tab reaches the text to scroll it by key.
  setTabOrder(m_pOk, m_pText);
  m_pOk->setFocus();
}

void CNoticeBox::SetText(const QString& text) { m_pText->setPlainText(text); }

QString CNoticeBox::Text() const { return m_pText->toPlainText(); }

void CNoticeBox::SetIcon(QMessageBox::Icon icon) {
  QStyle::StandardPixmap standard;
  switch (icon) {
    case QMessageBox::Information: standard = QStyle::SP_MessageBoxInformation; break;
    case QMessageBox::Warning: standard = QStyle::SP_MessageBoxWarning; break;
    case QMessageBox::Critical: standard = QStyle::SP_MessageBoxCritical; break;
    case QMessageBox::Question: standard = QStyle::SP_MessageBoxQuestion; break;
    default: m_pIcon->hide(); return;
  }
  const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
  m_pIcon->setPixmap(style()->standardIcon(standard, nullptr, this).pixmap(size, size));
  m_pIcon->show();
}

void CNoticeBox::setVisible(bool visible) {
  // Before the box is placed over its owner and shown: placed with its final size, it is
  // placed inside the screen.
  if (visible && !isVisible()) FitToScreen();
  QDialog::setVisible(visible);
}

void CNoticeBox::FitToScreen() {
  auto* text = static_cast<CNoticeText*>(m_pText);
  const QSize inside = AvailableInsideSize(this);
  const QFontMetrics metrics(m_pText->font());
  int longest = 0;
  for (const QString& line : Text().split(u'\n')) longest = std::max(longest, metrics.horizontalAdvance(line));
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_pText);
  // What the box needs beside the text: its margins, the icon, and room for a scroll bar.
  text->m_hint = QSize(0, 0);
  text->updateGeometry();
  const int besides = layout()->totalSizeHint().width() + bar;
  int width = std::max(longest + 1, metrics.averageCharWidth() * 20);
  int widest = inside.isValid() ? std::max(kTextWidth, inside.width() / 2) : kTextWidth;
  if (inside.isValid()) widest = std::min(widest, inside.width() - besides);
  width = std::max(1, std::min(width, widest));
  // Laid out apart: the view lays out its own document at its own width, whenever it likes.
  QTextDocument lines;
  lines.setDefaultFont(m_pText->font());
  lines.setDefaultTextOption(m_pText->document()->defaultTextOption());
  lines.setDocumentMargin(m_pText->document()->documentMargin());
  lines.setPlainText(Text());
  lines.setTextWidth(width);
  text->m_hint = QSize(width, int(std::ceil(lines.size().height())));
  text->updateGeometry();
  QSize want = layout()->totalSizeHint();
  if (inside.isValid() && want.height() > inside.height()) {
    // The text scrolls: its bar comes beside it, the lines keep their width.
    text->m_hint.rwidth() += bar;
    text->updateGeometry();
    want = layout()->totalSizeHint().boundedTo(inside);
  }
  resize(want);
}
