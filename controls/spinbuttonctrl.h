#pragma once
// The up-down control beside a numeric edit: two arrow buttons over a 32-bit range. With a
// buddy edit it reads the buddy's number before each step and writes the new position into it
// as "%d"; the Up and Down keys in the buddy step it too. The owner hears every step through
// its scroll handler (the pages' vertical-scroll handling). The buttons take no focus, so a
// click leaves the focus in the edit.
//
// GUI thread only.

#include <QPointer>
#include <QWidget>
#include <functional>

class QLineEdit;
class QToolButton;

class CSpinButtonCtrl : public QWidget {
 public:
  explicit CSpinButtonCtrl(QWidget* parent = nullptr);

  // The range lower..upper; Up moves towards upper (which may be below lower). The position is
  // clamped into it.
  void SetRange32(int lower, int upper);
  void GetRange32(int& lower, int& upper) const;
  // The position, clamped to the range; returns the previous one. The buddy is not written.
  int SetPos(int pos);
  int GetPos() const { return m_nPos; }
  // The buddy edit (null: none).
  void SetBuddy(QLineEdit* buddy);
  QLineEdit* GetBuddy() const { return m_pBuddy; }
  // Called after each step the user made, with the new position.
  void SetScrollHandler(std::function<void(CSpinButtonCtrl* spin)> handler) { m_onScroll = std::move(handler); }

  // One step up (+1) or down (-1), as a click on an arrow does: the buddy's number is read
  // first, the position stays inside the range, and the buddy shows the result.
  void Step(int direction);

  QToolButton* UpButton() const { return m_pUp; }
  QToolButton* DownButton() const { return m_pDown; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  int Clamp(qint64 pos) const;

  int m_nLower = 0;
  int m_nUpper = 100;
  int m_nPos = 0;
  QToolButton* m_pUp = nullptr;
  QToolButton* m_pDown = nullptr;
  QPointer<QLineEdit> m_pBuddy;
  std::function<void(CSpinButtonCtrl*)> m_onScroll;
};
