#pragma once
// The slider in the dialogs' flat style: a sunken channel box over most of the control, a
// raised thumb that lights up while the slider has the focus, the style's tick marks, and no
// focus rectangle. The channel's vertical insets depend on the program's ANSI code page (932
// here; 1252 systems drew it narrower).
//
// GUI thread only.

#include <QSlider>

class CMySliderCtrl : public QSlider {
 public:
  // The code page the program runs with.
  static constexpr int kProgramCodePage = 932;

  explicit CMySliderCtrl(QWidget* parent = nullptr);

  // The ANSI code page the insets follow (932 by default).
  void SetCodePage(int codePage) { m_nCodePage = codePage; update(); }
  // The channel box: the client rectangle moved in by 8 on the left and 10 on the right, by 4
  // at the top and 6 at the bottom (10 and 12 under code page 1252).
  QRect ChannelRect() const;
  // The thumb as it is drawn (the style's handle rectangle, one pixel shorter).
  QRect ThumbRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int m_nCodePage = kProgramCodePage;
};
