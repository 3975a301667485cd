#include "controls/headerctrl.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

CHeaderCtrl::CHeaderCtrl(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
  setSectionsClickable(true);
  setStretchLastSection(false);
  setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  LoadColors();
}

void CHeaderCtrl::LoadColors() {
  const QPalette& pal = palette();
  m_cr3DHighLight = FromQColor(pal.color(QPalette::Active, QPalette::Light));
  m_cr3DShadow = FromQColor(pal.color(QPalette::Active, QPalette::Dark));
  m_cr3DFace = FromQColor(pal.color(QPalette::Active, QPalette::Button));
  m_crText = FromQColor(pal.color(QPalette::Active, QPalette::ButtonText));
}

void CHeaderCtrl::changeEvent(QEvent* event) {
  if (event->type() == QEvent::PaletteChange) LoadColors();
  QHeaderView::changeEvent(event);
}

int CHeaderCtrl::GetItemImage(int iItem) const {
  if (!model() || iItem < 0 || iItem >= count()) return -1;
  return model()->headerData(iItem, Qt::Horizontal, kHeaderImageRole).toInt();
}

bool CHeaderCtrl::SetItemImage(int iItem, int iImage) {
  if (!model() || iItem < 0 || iItem >= count()) return false;
  model()->setHeaderData(iItem, Qt::Horizontal, iImage, kHeaderImageRole);
  viewport()->update();
  return true;
}

QRect CHeaderCtrl::GetItemRect(int iItem) const {
  if (iItem < 0 || iItem >= count() || isSectionHidden(iItem)) return QRect();
  return QRect(sectionViewportPosition(iItem), 0, sectionSize(iItem), viewport()->height());
}

QString CHeaderCtrl::GetItemText(int iItem) const {
  return model() ? model()->headerData(iItem, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
}

int CHeaderCtrl::GetItemFormat(int iItem) const {
  return model() ? model()->headerData(iItem, Qt::Horizontal, kHeaderFormatRole).toInt() : 0;
}

QPixmap CHeaderCtrl::GetItemBitmap(int iItem) const {
  if (!model() || iItem < 0 || iItem >= count()) return {};
  return model()->headerData(iItem, Qt::Horizontal, kHeaderBitmapRole).value<QPixmap>();
}

bool CHeaderCtrl::SetItemBitmap(int iItem, const QPixmap& bitmap) {
  if (!model() || iItem < 0 || iItem >= count()) return false;
  const int format = GetItemFormat(iItem);
  model()->setHeaderData(iItem, Qt::Horizontal, bitmap.isNull() ? QVariant() : QVariant(bitmap), kHeaderBitmapRole);
  model()->setHeaderData(iItem, Qt::Horizontal, bitmap.isNull() ? format & ~HDF_BITMAP : format | HDF_BITMAP,
                         kHeaderFormatRole);
  viewport()->update();
  return true;
}

void CHeaderCtrl::SetImageList(CImageList* list) {
  m_pImageList = list;
  if (list && list->GetImageCount() > 0) m_sizeImage = list->GetImageSize();
  viewport()->update();
}

int CHeaderCtrl::DrawImage(QPainter& painter, const QRect& rect, int iImage) const {
  if (!m_pImageList || iImage < 0 || iImage >= m_pImageList->GetImageCount() || rect.width() <= 0) return 0;
  const int h = m_sizeImage.height();
  const int y = (rect.top() + rect.top() + rect.height()) / 2 - h / 2;
  const int w = std::min(m_sizeImage.width(), rect.width());
  m_pImageList->Draw(painter, iImage, QPoint(rect.left(), y), w);
  return w;
}

int CHeaderCtrl::DrawBitmap(QPainter& painter, const QRect& rect, int x, int maxWidth, int iItem) const {
  if (!(GetItemFormat(iItem) & HDF_BITMAP)) return 0;
  const QPixmap bitmap = GetItemBitmap(iItem);
  // A bitmap is shown whole or not at all: a cut one reads as a different picture.
  if (bitmap.isNull() || bitmap.width() > maxWidth) return 0;
  const int y = (rect.top() + rect.top() + rect.height()) / 2 - bitmap.height() / 2;
  painter.drawPixmap(QPoint(x, y), bitmap);
  return bitmap.width();
}

void CHeaderCtrl::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.fillRect(event->rect(), ToQColor(m_cr3DFace));
  painter.setFont(font());
  const int height = viewport()->height();
  int total = 0;
  for (int v = 0; v < count(); ++v) {
    const int item = logicalIndex(v);
    if (isSectionHidden(item)) continue;
    const QRect r = GetItemRect(item);
    total += r.width();
    painter.save();
    painter.setClipRect(r);
    painter.setPen(ToQColor(TextColor()));
    DrawItem(painter, r.adjusted(m_iSpacing, 0, -m_iSpacing, 0), item);
    DrawItemOverlay(painter, r, item);
    painter.restore();
    if (v < count() - 1) {
      const int right = r.left() + r.width();
      painter.fillRect(QRect(right - 1, 2, 1, height - 4), ToQColor(m_cr3DShadow));
      painter.fillRect(QRect(right, 2, 1, height - 4), ToQColor(m_cr3DHighLight));
    }
  }
  if (total > 0) {
    const QRect frame(-offset(), 0, total, height);
    painter.fillRect(QRect(frame.left(), 0, frame.width(), 1), ToQColor(m_cr3DHighLight));
    painter.fillRect(QRect(frame.left(), 0, 1, height), ToQColor(m_cr3DHighLight));
    painter.fillRect(QRect(frame.left(), height - 1, frame.width(), 1), ToQColor(m_cr3DShadow));
    painter.fillRect(QRect(frame.left() + frame.width() - 1, 0, 1, height), ToQColor(m_cr3DShadow));
  }
}
