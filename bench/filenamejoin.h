#pragma once
// The file-name tool's join as the join benchmarks drive it: the tool opened on a folder, every
// row selected and joined by the Convert button, messages answered by script.

#include <QApplication>
#include <QPushButton>
#include <QString>

#include <chrono>
#include <cstdio>

#include "bench/benchclock.h"
#include "controls/filedialogs.h"
#include "controls/mylistctrl.h"
#include "platform/uiservices.h"
#include "settings/appstate.h"
#include "viewer/filerenamedlg.h"

// Joins every file of `dir` into `out` (its extension chooses TIFF or PDF), with the XDW
// library offered as the process offers it. Prints "work SECONDS KB" on standard error: the
// time of the join and the memory it added to the process's peak. Returns the number of rows
// joined, or -1 when the tool did not join (its first message printed instead).
inline int TimeFileNameJoin(const QString& dir, const QString& out) {
  const int xdw = theAppState().m_bXdwAvailable;
  CAppStateScope state;
  state.state().m_bXdwAvailable = xdw;
  state.state().m_strFileRenameFolderPath = dir;
  state.state().m_bThumbViewFileNameDlg = 0;
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CScriptedFileDialogs dialogs;
  dialogs.PushAnswer(out, out.endsWith(QStringLiteral(".pdf")) ? 2 : 1);
  CFileRenameDlg dlg;
  dlg.show();
  QApplication::processEvents();
  dlg.List()->SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
  QApplication::processEvents();
  auto* convert = dlg.findChild<QPushButton*>(QStringLiteral("1032"));
  if (!convert) return -1;
  const long before = benchclock::PeakRssKb();
  const auto start = std::chrono::steady_clock::now();
  convert->click();
  const double seconds = benchclock::Seconds(start);
  if (!ui.Messages().empty()) {
    std::fprintf(stderr, "message: %s\n", ui.Messages()[0].text.toLocal8Bit().constData());
    return -1;
  }
  std::fprintf(stderr, "work %.3f %ld\n", seconds, benchclock::PeakRssKb() - before);
  return dlg.List()->GetItemCount();
}
