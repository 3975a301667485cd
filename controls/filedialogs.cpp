#include "controls/filedialogs.h"

#include <QFileDialog>
#include <atomic>

#include "controls/savefiledialog.h"

namespace {

CWidgetFileDialogs g_widgetDialogs;
std::atomic<IFileDialogs*> g_current{nullptr};

}  // namespace

IFileDialogs& FileDialogs() {
  IFileDialogs* current = g_current.load();
  return current ? *current : g_widgetDialogs;
}

void SetFileDialogs(IFileDialogs* dialogs) { g_current.store(dialogs); }

namespace {

// Runs `dialog` for `request`.
CFileDialogAnswer RunDialog(QFileDialog& dialog, const CFileDialogRequest& request) {
  if (!request.filters.isEmpty()) {
    dialog.setNameFilters(request.filters);
    dialog.selectNameFilter(request.filters.value(request.filterIndex - 1, request.filters.first()));
  }
  if (!request.defaultExt.isEmpty()) dialog.setDefaultSuffix(request.defaultExt);
  if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {QString(), request.filterIndex};
  const int index = static_cast<int>(dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
  return {dialog.selectedFiles().first(), index < 0 ? 1 : index + 1};
}

}  // namespace

CFileDialogAnswer CWidgetFileDialogs::GetOpenFileName(QWidget* parent, const CFileDialogRequest& request) {
  QFileDialog dialog(parent, request.title, request.directory);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setSizeGripEnabled(true);
  return RunDialog(dialog, request);
}

CFileDialogAnswer CWidgetFileDialogs::GetDocumentSaveFileName(QWidget* parent, const CFileDialogRequest& request) {
  CDocumentSaveFileDialog dialog(parent, request.title, request.directory);
  return RunDialog(dialog, request);
}

CFileDialogAnswer CWidgetFileDialogs::GetSaveFileName(QWidget* parent, const CFileDialogRequest& request,
                                                      bool withJpeg) {
  CSaveFileDialog dialog(parent, withJpeg, request);
  if (dialog.exec() != QDialog::Accepted) return {QString(), dialog.GetFilterIndex()};
  return {dialog.GetPathName(), dialog.GetFilterIndex()};
}

CScriptedFileDialogs::CScriptedFileDialogs() : m_previous(g_current.exchange(this)) {}

CScriptedFileDialogs::~CScriptedFileDialogs() {
  IFileDialogs* self = this;
  g_current.compare_exchange_strong(self, m_previous);
}

void CScriptedFileDialogs::PushAnswer(const CFileDialogAnswer& answer) {
  std::lock_guard lock(m_mutex);
  m_answers.push_back(answer);
}

std::vector<CScriptedFileDialogs::Asked> CScriptedFileDialogs::Requests() const {
  std::lock_guard lock(m_mutex);
  return m_asked;
}

CFileDialogAnswer CScriptedFileDialogs::Next(const Asked& asked) {
  std::lock_guard lock(m_mutex);
  m_asked.push_back(asked);
  if (m_answers.empty()) return {QString(), asked.request.filterIndex};
  CFileDialogAnswer answer = m_answers.front();
  m_answers.pop_front();
  return answer;
}

CFileDialogAnswer CScriptedFileDialogs::GetOpenFileName(QWidget*, const CFileDialogRequest& request) {
  return Next({request, false, false});
}

CFileDialogAnswer CScriptedFileDialogs::GetSaveFileName(QWidget*, const CFileDialogRequest& request, bool withJpeg) {
  return Next({request, true, withJpeg});
}

CFileDialogAnswer CScriptedFileDialogs::GetDocumentSaveFileName(QWidget*, const CFileDialogRequest& request) {
  return Next({request, true, false});
}
