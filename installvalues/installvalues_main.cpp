// pellaro6-installvalues <installation folder>
//
// Run by the install step: records what a fresh installation needs in the installation's own
// store under the given folder, which its programs find beside themselves
// (PELLARO6_PROFILE_ROOT, when set, redirects it as it does for the program).
// Each registration is one step below; the program stops at the first that fails.
// Exit code 0 when every step succeeded, 1 when one failed, 2 on a wrong command line.

#include <QCoreApplication>
#include <QDir>
#include <QString>

#include <cstdio>

#include "helper/rasterregistration.h"
#include "platform/profile.h"
#include "settings/installvalues.h"

namespace {

struct InstallStep {
  const char* what;
  bool (*run)(const QString& installFolder, QString* error);
};

const InstallStep kSteps[] = {
    {"installation values", WriteInstallValues},
    {"raster control registration", RegisterRasterControl},
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() != 2 || args[1].isEmpty()) {
    std::fprintf(stderr, "usage: pellaro6-installvalues <installation folder>\n");
    return 2;
  }
  // The values are read later from other working folders, so a relative folder is made absolute.
  const QString installFolder = QDir::cleanPath(QDir(args[1]).absolutePath());
  CProfile::SetInstallationPrefix(installFolder);
  for (const InstallStep& step : kSteps) {
    QString error;
    if (!step.run(installFolder, &error)) {
      std::fprintf(stderr, "pellaro6-installvalues: %s: %s\n", step.what, qUtf8Printable(error));
      return 1;
    }
  }
  return 0;
}
