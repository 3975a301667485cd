#pragma once
// The numeric edit of the settings pages and dialogs: an integer, a real number with a fixed
// number of decimals (unsigned or signed), a dotted IPv4 address, or plain text. It filters
// typed characters by mode, clamps the value to its range and rewrites the text in canonical
// form, keeps a linked up-down control, slider and check box in step, can write the value
// straight into a bound variable of its owner, and switches the input method off while it has
// the focus (numbers are typed directly).
//
// The owner sets the linked controls and bound variables (it keeps owning them) and calls a
// range setter before use. GUI thread only.

#include <QLineEdit>
#include <QPointer>

class CSpinButtonCtrl;
class QAbstractButton;
class QSlider;

class CMyCustomEdit : public QLineEdit {
 public:
  enum Mode { MODE_TEXT = 0, MODE_INT = 1, MODE_REAL = 2, MODE_SIGNED_REAL = 3, MODE_IPADDRESS = 4 };

  explicit CMyCustomEdit(QWidget* parent = nullptr);

  // Integer mode: the limits, the text limit and the value at which the linked check box is
  // checked. A linked up-down control gets the range; a linked slider gets ticks every 1, or
  // every (maximum - minimum) / 10 when the range spans more than 20, and the range.
  void SetIntRange(int textLimit, int checkValue, int maximum, int minimum);
  // Real mode `mode` (2 unsigned, 3 signed): limits, initial value, text limit and decimals.
  // The up-down control and slider get the limits truncated toward zero (ticks as above).
  void SetRealRange(double minimum, double maximum, double initial, int mode, int textLimit, int decimals);
  // Shows `value`, clamped ("%d"), moves the up-down control and slider, then sends itself the
  // key releases of Down and Up, which owners that watch key releases take as a change.
  void SetIntValue(int value);
  // Shows `value` clamped and with the set decimals; the up-down control gets it rounded, the
  // slider truncated; then the key releases as above.
  void SetRealValue(double value);
  int GetIntValue() const;
  double GetRealValue() const;
  // Moves the linked up-down control; returns its previous position (0 without one).
  int SetSpinPos(int value);

  // The text clamped to the integer range ("%d"); the linked check box is checked exactly when
  // the value as typed equals the check value.
  void ValidateIntValue();
  // The text clamped to the real range and written with the set decimals.
  void ValidateRealValue();
  // Exactly three dots: four parts, each above 254 made 254; otherwise "0.0.0.0".
  void ValidateIpAddress();

  void SetSpin(CSpinButtonCtrl* spin) { m_pSpin = spin; }
  void SetSlider(QSlider* slider) { m_pSlider = slider; }
  void SetCheckBox(QAbstractButton* check) { m_pCheck = check; }
  void BindInt(int* value) { m_pnValue = value; }
  void BindReal(double* value) { m_pdValue = value; }
  // With live update (the default) every accepted keystroke updates the bound value and the
  // linked controls; without it they follow when the edit loses the focus.
  void SetLiveUpdate(bool live) { m_bLiveUpdate = live ? 1 : 0; }
  int GetMode() const { return m_nMode; }

  // The rules, for callers without a widget: the canonical texts.
  static QString ClampIntText(const QString& text, int minimum, int maximum);
  static QString ClampRealText(const QString& text, double minimum, double maximum, int decimals);
  static QString IpAddressText(const QString& text);
  // Whether mode `mode` accepts the typed character `c` (backspace included).
  static bool AcceptsChar(int mode, QChar c);

  double m_dMin = 0;
  double m_dMax = 0;
  double m_dInit = 0;
  int m_nMin = 0;
  int m_nMax = 0;
  int m_nCheckValue = 0;
  int m_nMode = MODE_TEXT;
  int m_nLimitText = 0;
  int m_nDecimals = 0;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  // The text limit, the up-down control's range and the slider's range and ticks (every 1, or
  // every tenth of the range with `manyTicks`).
  void ApplyRange(int textLimit, int minimum, int maximum, bool manyTicks);
  void MoveLinked(int value);
  // What an accepted character (or Enter in modes 0 and 4) does with live update.
  void AfterInput();
  void SendChangeKeys();

  int* m_pnValue = nullptr;
  double* m_pdValue = nullptr;
  int m_bLiveUpdate = 1;
  QPointer<CSpinButtonCtrl> m_pSpin;
  QPointer<QSlider> m_pSlider;
  QPointer<QAbstractButton> m_pCheck;
};
