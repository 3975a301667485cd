#pragma once
// A message box for a notice that may be long (a paragraph for each of many files): an icon,
// the text and OK, as a message box shows them. The text is as wide as its longest line within
// what a message box takes of the screen, and wraps (a path anywhere it has to); the box is as
// tall as the text needs, but never taller than the available area of its owner's screen, title
// bar included: then the text scrolls above OK, so OK stays in sight and every line can be
// scrolled to.
//
// GUI thread only. The caller sets the text and icon before it shows the box; the size is
// reckoned as the box is shown.

#include <QDialog>
#include <QMessageBox>

class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTextEdit;

class CNoticeBox : public QDialog {
  Q_OBJECT

 public:
  explicit CNoticeBox(QWidget* parent = nullptr);

  void SetText(const QString& text);
  QString Text() const;
  void SetIcon(QMessageBox::Icon icon);

  QPushButton* OkButton() const { return m_pOk; }
  // The text's own scrolling view.
  QTextEdit* TextView() const { return m_pText; }

  void setVisible(bool visible) override;

 private:
  // The size the box takes on its screen, the text's scroll bar included when it scrolls.
  void FitToScreen();

  QLabel* m_pIcon = nullptr;
  QTextEdit* m_pText = nullptr;
  QDialogButtonBox* m_pButtons = nullptr;
  QPushButton* m_pOk = nullptr;
};
