#include "controls/browsefolder.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryFile>

namespace {
FolderBrowser& Browser() {
  static FolderBrowser browser;
  return browser;
}

// The directory dialog: OK only for a writable folder, and accepting one it cannot write
// keeps it open.
class CWritableFolderDialog : public QFileDialog {
 public:
  CWritableFolderDialog(QWidget* parent, const QString& title, const QString& initial)
      : QFileDialog(parent, title, initial) {
    setFileMode(QFileDialog::Directory);
    setOption(QFileDialog::ShowDirsOnly, true);
    setOption(QFileDialog::DontUseNativeDialog, true);
    connect(this, &QFileDialog::currentChanged, this, [this](const QString& path) { UpdateOk(path); });
    connect(this, &QFileDialog::directoryEntered, this, [this](const QString& path) { UpdateOk(path); });
  }

  void accept() override {
    const QStringList chosen = selectedFiles();
    if (chosen.isEmpty() || !CanWriteInFolder(chosen.first())) {
      UpdateOk(QString());
      return;
    }
    QFileDialog::accept();
  }

 private:
  void UpdateOk(const QString& path) {
    if (auto* box = findChild<QDialogButtonBox*>())
      if (QPushButton* ok = box->button(QDialogButtonBox::Open)) ok->setEnabled(!path.isEmpty() && CanWriteInFolder(path));
  }
};
}  // namespace

bool CanWriteInFolder(const QString& folder) {
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
  QTemporaryFile probe(QDir(folder).filePath(QStringLiteral("wrtempXXXXXX")));
  return probe.open();  // removed again when it goes out of scope
}

QString BrowseFolder(QWidget* parent, const QString& title, const QString& initial) {
  if (Browser()) return Browser()(parent, title, initial);
  CWritableFolderDialog dialog(parent, title, initial);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return QDir::cleanPath(dialog.selectedFiles().first());
}

void SetFolderBrowser(FolderBrowser browser) { Browser() = std::move(browser); }
