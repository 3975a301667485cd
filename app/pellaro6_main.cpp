// Pellaro6: the GUI program and its command-line modes.

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/pellaro6app.h"
#include "controls/accessibleclick.h"
#include "controls/accessiblename.h"
#include "editor/imagedoctemplate.h"
#include "platform/filesystemname.h"
#include "platform/crashdump.h"
#include "platform/endsignals.h"
#include "platform/xdgenvironment.h"
#include "settings/datafolders.h"

namespace {

// The first argument with which a crashed process starts this program to show its message
// (where its dump is, or why it could not be saved).
constexpr char kCrashMessageSwitch[] = "--crash-message";

bool IsCommandLineMode(int argc, char** argv) {
  if (argc < 2) return false;
  const QString first = QString::fromLocal8Bit(argv[1]);
  if (first.compare(QLatin1String("/p0"), Qt::CaseInsensitive) == 0) return true;
  if (first.compare(QLatin1String("/p"), Qt::CaseInsensitive) == 0) return true;
  if (first.compare(QLatin1String("/pt"), Qt::CaseInsensitive) == 0) return true;
  if (first.startsWith(QLatin1String("/c"), Qt::CaseInsensitive)) {
    for (QChar c : first.mid(2))
      if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    return true;
  }
  return false;
}

// "/p" and "/pt" print through widgets of their own, which need a widget application even
// where there is no display.
bool IsPrintMode(int argc, char** argv) {
  if (argc < 2) return false;
  const QString first = QString::fromLocal8Bit(argv[1]);
  return first.compare(QLatin1String("/p"), Qt::CaseInsensitive) == 0 ||
         first.compare(QLatin1String("/pt"), Qt::CaseInsensitive) == 0;
}

bool HasDisplay() {
  return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY") || std::getenv("QT_QPA_PLATFORM");
}

}  // namespace

int main(int argc, char** argv) {
  // Before Qt or anything else reads them: a relative folder would follow the current one.
  IgnoreRelativeXdgVariables();
  // The window telling where a dump went (or why none could be saved) has no handler of its
  // own: a crash of it would replace the dump it is about (same minute, same name) and start yet
  // another window.
  if (argc == 3 && std::strcmp(argv[1], kCrashMessageSwitch) == 0) {
    QApplication qapp(argc, argv);
    InstallQtTranslations();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Pellaro 1.1"), QString::fromLocal8Bit(argv[2]));
    box.exec();
    return 0;
  }

  // Conversions and prints run without a display; the GUI and the usage box need one.
  const bool print = IsPrintMode(argc, argv);
  const bool gui = print || (!IsCommandLineMode(argc, argv) && HasDisplay());

  // Everything from here on may crash, the making of Qt's application object (platform plugin,
  // fonts, accessibility) as much as the program's own start: the handler comes first. The
  // program's own file is read from the process, as no application object can tell it yet.
  InstallCrashHandler(GetAppDataFolder());
  if (gui)
    SetCrashMessageProgram(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget(),
                           {QString::fromLatin1(kCrashMessageSwitch)});

  std::unique_ptr<QCoreApplication> qapp;
  if (print && !HasDisplay()) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (gui) qapp = std::make_unique<QApplication>(argc, argv);
  else qapp = std::make_unique<QCoreApplication>(argc, argv);
  if (gui) {
    InstallQtTranslations();
    InstallFieldAccessibility();  // before any window, so every drop-down list reads as its label
    InstallClickActions();        // and every button's accessibility action clicks it
  }

  CPellaro6App::SetImageTemplateFactory(&CreateImageDocTemplate);
  int code = 0;
  {
    CPellaro6App theApp;
    // The arguments as the application left them (without the options Qt took), read here with
    // their bytes: QCoreApplication::arguments() turns bytes that are no text into U+FFFD, and
    // such a name would reach the file system as another one.
    code = theApp.Run(ProgramArguments(argc, argv));
  }
  // A program ended by a signal has ended its run and written its settings; whoever sent the
  // signal still sees it end by that signal.
  EndAsSignalled();
  return code;
}
