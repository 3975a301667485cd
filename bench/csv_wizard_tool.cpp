// Times the CSV linkage wizard over a large instruction file (9999 rows by 20 columns): page 1
// Next, page 2 shown, page 2 Next with its duplicate check, page 4 shown, page 5 preview and
// Finish, each as "<step> ms=<ms>", then "peak_kb=<kB>" (the process's peak resident size).

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QCheckBox>
#include <cstdio>
#include <functional>

#include "bench/benchclock.h"
#include "controls/controlid.h"
#include "csvlink/csvwizard.h"
#include "csvlink/wizcolumnlist.h"
#include "csvlink/wizpages.h"
#include "platform/uiservices.h"

namespace {
constexpr int kRows = 9999;
constexpr int kColumns = 20;

double Time(const char* step, const std::function<void()>& run) {
  QElapsedTimer t;
  t.start();
  run();
  QApplication::processEvents();
  const double ms = double(t.nsecsElapsed()) / 1e6;
  std::printf("%s ms=%.1f\n", step, ms);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  CConsoleUIServices console;
  SetUIServices(&console);
  const QString dir = QDir::tempPath() + QStringLiteral("/csv-wizard-bench");
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
  const QString csv = dir + QStringLiteral("/bench.csv");
  {
    QFile f(csv);
    if (!f.open(QIODevice::WriteOnly)) return 1;
    QByteArray bytes;
    for (int r = 0; r < kRows; ++r) {
      for (int c = 0; c < kColumns; ++c) {
        if (c) bytes += ',';
        bytes += "r" + QByteArray::number(r) + "c" + QByteArray::number(c);
      }
      bytes += "\r\n";
    }
    f.write(bytes);
  }
  CCSVWizard wizard;
  wizard.InitDialog();
  wizard.show();
  GetDlgItemAs<QLineEdit>(wizard.m_pPage1, 1002)->setText(csv);
  Time("page1_next", [&] { wizard.m_pPage1->OnWizardNext(); });
  wizard.m_fileNameColumnSelect[0] = 1;
  wizard.m_fileNameColumnSelect[1] = 1;
  for (int c = 0; c < kColumns; ++c) wizard.m_progressColumnSelect[size_t(c)] = 1;
  for (int c = 0; c < kColumns; ++c) wizard.m_resultColumnSelect[size_t(c)] = 1;
  Time("page2_shown", [&] { wizard.SetActivePage(1); });
  Time("page2_next", [&] { wizard.m_pPage2->OnWizardNext(); });
  wizard.SetActivePage(2);
  Time("page4_shown", [&] { wizard.SetActivePage(3); });
  wizard.SetActivePage(4);
  Time("page5_preview", [&] { wizard.m_pPage5->RefreshPreview(); });
  wizard.SetActivePage(5);
  GetDlgItemAs<QCheckBox>(wizard.m_pPage6, 1048)->setChecked(false);
  wizard.m_pPage6->m_bStartReading = 0;
  Time("finish", [&] { wizard.m_pPage6->OnWizardFinish(); });
  std::printf("peak_kb=%ld\n", benchclock::PeakRssKb());
  QDir(dir).removeRecursively();
  return 0;
}
