#pragma once
// One way for every layer to talk to the operator: message boxes, yes/no questions, the
// status-bar text and progress. The GUI installs a widget-backed implementation; without
// one, messages go to standard error and questions take their default answer. Tests install
// CScriptedUIServices to answer questions from a script and to see what was shown.

#include <QString>
#include <QStringList>
#include <deque>
#include <mutex>
#include <vector>

// Button sets and icons of a message box (values as the system's message-box flags).
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_ABORTRETRYIGNORE = 0x2,
  MB_YESNOCANCEL = 0x3,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONSTOP = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONEXCLAMATION = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_DEFBUTTON2 = 0x100,
  MB_TYPEMASK = 0xF,
};

// Answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDABORT = 3, IDRETRY = 4, IDIGNORE = 5, IDYES = 6, IDNO = 7 };

class IUIServices {
 public:
  virtual ~IUIServices() = default;
  // Shows `text` with the buttons and icon of `type`; returns the answer (IDOK, IDYES, ...).
  // May be called from any thread; implementations marshal to the GUI thread themselves.
  virtual int MessageBox(const QString& text, unsigned type) = 0;
  // Shows `text` with the icon of `type` and an OK button without waiting for the operator:
  // the window's box stays up while the program goes on (a scan waiting on the GUI thread is
  // served meanwhile). The default passes it to MessageBox (the console writes it out).
  virtual void ShowNotice(const QString& text, unsigned type);
  // Pane 1 of the status bar; an empty text clears it.
  virtual void SetStatusText(const QString& text) = 0;
  // Pane 2: a total >= 0 shows the progress bar with the range 0..total, -1 hides it.
  virtual void SetProgressRange(int total) = 0;
  virtual void SetProgressPos(int pos) = 0;
  // The overwrite confirmation: `text`, the buttons "はい" (IDOK) and "いいえ" (IDCANCEL) and the
  // box "以降の処理にも適用", whose state goes to `applyToAll`. The default asks a Yes/No
  // question through MessageBox and leaves the box clear.
  virtual int ConfirmOverwrite(const QString& text, bool* applyToAll);
};

// The implementation in use (never null).
IUIServices& UIServices();
// Installs `services` (not owned; nullptr restores the console implementation).
void SetUIServices(IUIServices* services);

// The default answer of a box of `type`: OK, Yes or Retry, or the second button with
// MB_DEFBUTTON2.
int DefaultAnswer(unsigned type);

// Message box with a text from the string table; "%1" in the text becomes `arg1`.
int AfxMessageBox(int stringId, unsigned type = MB_OK, const QString& arg1 = QString());
// Message box with a literal text.
int AfxMessageBox(const QString& text, unsigned type = MB_OK);

// Console implementation: writes to standard error, answers with DefaultAnswer.
class CConsoleUIServices : public IUIServices {
 public:
  int MessageBox(const QString& text, unsigned type) override;
  void SetStatusText(const QString& text) override;
  void SetProgressRange(int total) override {}
  void SetProgressPos(int pos) override {}
};

// Scripted implementation for tests: answers questions from a queue (default answers once it
// is empty) and records everything that was shown; a notice is recorded with the answer 0, as
// nobody answers it. Thread-safe.
class CScriptedUIServices : public IUIServices {
 public:
  struct Shown {
    QString text;
    unsigned type;
    int answer;
  };
  CScriptedUIServices();
  ~CScriptedUIServices() override;  // uninstalls itself when installed

  void PushAnswer(int answer);
  // The state of the "apply to the following files" box of the next overwrite confirmation
  // (clear once the queue is empty). Its answer comes from PushAnswer (IDOK or IDCANCEL).
  void PushApplyToAll(bool ticked);
  std::vector<Shown> Messages() const;
  QStringList StatusTexts() const;
  int LastProgressRange() const;
  void Clear();

  int MessageBox(const QString& text, unsigned type) override;
  void ShowNotice(const QString& text, unsigned type) override;
  void SetStatusText(const QString& text) override;
  void SetProgressRange(int total) override;
  void SetProgressPos(int pos) override;
  int ConfirmOverwrite(const QString& text, bool* applyToAll) override;

 private:
  mutable std::mutex m_mutex;
  std::deque<int> m_answers;
  std::deque<bool> m_applyToAll;
  std::vector<Shown> m_shown;
  QStringList m_status;
  int m_progressRange = -1;
};
