#include "controls/mysliderctrl.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

namespace {
// The framework's 3-D rectangle: top and left edges in `topLeft`, right and bottom in
// `bottomRight`, one pixel wide, inside `r`.
void Draw3dRect(QPainter& p, const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
  if (r.width() <= 0 || r.height() <= 0) return;
  p.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
  p.fillRect(QRect(r.left(), r.top(), 1, r.height() - 1), topLeft);
  p.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
  p.fillRect(QRect(r.left(), r.bottom(), r.width(), 1), bottomRight);
}
}  // namespace

CMySliderCtrl::CMySliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::TicksBelow);
}

QRect CMySliderCtrl::ChannelRect() const {
  const bool western = m_nCodePage == 1252;
  return rect().adjusted(8, western ? 10 : 4, -10, western ? -12 : -6);
}

QRect CMySliderCtrl::ThumbRect() const {
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  QRect thumb = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  thumb.setBottom(thumb.bottom() - 1);
  return thumb;
}

void CMySliderCtrl::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QPalette& pal = palette();
  const QColor face = pal.color(QPalette::Button);
  const QColor light = pal.color(QPalette::Light);
  const QColor shadow = pal.color(QPalette::Dark);
  const bool enabled = isEnabled();
  p.fillRect(rect(), pal.color(QPalette::Window));

  // Tick marks: the style's own drawing, without its groove, handle or focus frame.
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  opt.state &= ~QStyle::State_HasFocus;
  opt.subControls = QStyle::SC_SliderTickmarks;
  style()->drawComplexControl(QStyle::CC_Slider, &opt, &p, this);

  // Channel: a sunken box, its inside in the face colour.
  const QRect channel = ChannelRect();
  Draw3dRect(p, channel, enabled ? shadow : light, light);
  p.fillRect(channel.adjusted(2, 2, -2, -2).translated(-1, -1), face);

  // Thumb: raised twice, lit while the slider has the focus.
  const QRect thumb = ThumbRect();
  Draw3dRect(p, thumb, light, Qt::black);
  Draw3dRect(p, thumb.adjusted(0, 0, -1, -1), light, enabled ? shadow : light);
  const QRect inside = thumb.adjusted(1, 1, -1, -1);
  const QColor fill = hasFocus() ? light : face;
  p.fillRect(inside, fill);
  p.fillRect(QRect(inside.left() + 7, inside.top() - 1, 1, 1), fill);
}
