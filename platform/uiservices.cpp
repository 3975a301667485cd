#include "platform/uiservices.h"

#include "resources/stringtable.h"

#include <atomic>
#include <cstdio>

namespace {
CConsoleUIServices g_console;
std::atomic<IUIServices*> g_current{nullptr};
}  // namespace

IUIServices& UIServices() {
  IUIServices* s = g_current.load();
  return s ? *s : g_console;
}

void SetUIServices(IUIServices* services) { g_current.store(services); }

int DefaultAnswer(unsigned type) {
  const bool second = (type & MB_DEFBUTTON2) != 0;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_ABORTRETRYIGNORE: return second ? IDRETRY : IDABORT;
    case MB_YESNOCANCEL:
    case MB_YESNO: return second ? IDNO : IDYES;
    case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
    default: return IDOK;
  }
}

int AfxMessageBox(int stringId, unsigned type, const QString& arg1) {
  return UIServices().MessageBox(FormatStringRes(stringId, arg1), type);
}

int AfxMessageBox(const QString& text, unsigned type) { return UIServices().MessageBox(text, type); }

void IUIServices::ShowNotice(const QString& text, unsigned type) { MessageBox(text, (type & ~MB_TYPEMASK) | MB_OK); }

int IUIServices::ConfirmOverwrite(const QString& text, bool* applyToAll) {
  if (applyToAll) *applyToAll = false;
  return MessageBox(text, MB_YESNO) == IDYES ? IDOK : IDCANCEL;
}

int CConsoleUIServices::MessageBox(const QString& text, unsigned type) {
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  return DefaultAnswer(type);
}

void CConsoleUIServices::SetStatusText(const QString& text) {
  if (!text.isEmpty()) std::fprintf(stderr, "%s\n", text.toUtf8().constData());
}

CScriptedUIServices::CScriptedUIServices() = default;

CScriptedUIServices::~CScriptedUIServices() {
  IUIServices* self = this;
  g_current.compare_exchange_strong(self, nullptr);
}

void CScriptedUIServices::PushAnswer(int answer) {
  std::lock_guard lock(m_mutex);
  m_answers.push_back(answer);
}

std::vector<CScriptedUIServices::Shown> CScriptedUIServices::Messages() const {
  std::lock_guard lock(m_mutex);
  return m_shown;
}

QStringList CScriptedUIServices::StatusTexts() const {
  std::lock_guard lock(m_mutex);
  return m_status;
}

int CScriptedUIServices::LastProgressRange() const {
  std::lock_guard lock(m_mutex);
  return m_progressRange;
}

void CScriptedUIServices::Clear() {
  std::lock_guard lock(m_mutex);
  m_answers.clear();
  m_applyToAll.clear();
  m_shown.clear();
  m_status.clear();
  m_progressRange = -1;
}

int CScriptedUIServices::MessageBox(const QString& text, unsigned type) {
  std::lock_guard lock(m_mutex);
  int answer = DefaultAnswer(type);
  if (!m_answers.empty()) {
    answer = m_answers.front();
    m_answers.pop_front();
  }
  m_shown.push_back({text, type, answer});
  return answer;
}

void CScriptedUIServices::ShowNotice(const QString& text, unsigned type) {
  std::lock_guard lock(m_mutex);
  m_shown.push_back({text, type, 0});
}

void CScriptedUIServices::SetStatusText(const QString& text) {
  std::lock_guard lock(m_mutex);
  m_status.push_back(text);
}

void CScriptedUIServices::SetProgressRange(int total) {
  std::lock_guard lock(m_mutex);
  m_progressRange = total;
}

void CScriptedUIServices::SetProgressPos(int) {}

void CScriptedUIServices::PushApplyToAll(bool ticked) {
  std::lock_guard lock(m_mutex);
  m_applyToAll.push_back(ticked);
}

int CScriptedUIServices::ConfirmOverwrite(const QString& text, bool* applyToAll) {
  std::lock_guard lock(m_mutex);
  int answer = IDOK;
  if (!m_answers.empty()) {
    answer = m_answers.front();
    m_answers.pop_front();
  }
  bool ticked = false;
  if (!m_applyToAll.empty()) {
    ticked = m_applyToAll.front();
    m_applyToAll.pop_front();
  }
  if (applyToAll) *applyToAll = ticked;
  m_shown.push_back({text, MB_OKCANCEL, answer});
  return answer;
}
