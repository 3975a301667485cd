#include "app/sessionend.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QWidget>

#include "scan/scanstartstop.h"
#include "settings/appstate.h"

namespace {

constexpr int kStepMs = 50;

CSessionEnd* g_running = nullptr;

// Every box, dialog and menu open for the operator is closed as cancelled.
void CloseOperatorWindows() {
  for (int i = 0; i < 32; ++i) {
    QWidget* popup = QApplication::activePopupWidget();
    if (!popup) break;
    popup->close();
  }
  for (int i = 0; i < 32; ++i) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
    else modal->close();
    if (modal->isVisible()) modal->hide();
  }
}

}  // namespace

CSessionEnd* RunningSessionEnd() { return g_running; }
void SetRunningSessionEnd(CSessionEnd* end) { g_running = end; }

CSessionEnd::CSessionEnd(CAppState& app, QObject* parent) : QObject(parent), m_app(app) {
  m_timer.setInterval(kStepMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { Step(); });
}

bool CSessionEnd::IsIdle() const {
  return !m_app.m_bScanning && !m_app.m_bStopPending && !m_app.m_bPrinting && !IsScanThreadRunning();
}

void CSessionEnd::Request() {
  if (m_bRequested) return;
  m_bRequested = true;
  CloseOperatorWindows();
  m_timer.start();
  Step();
}

void CSessionEnd::Step() {
  // Boxes the ending run shows (a page it could not save, a failed join) wait for no one.
  CloseOperatorWindows();
  if (m_app.m_bScanning) {
    // As the Stop button stops the run: the scan thread sees the run end, stops the scanner,
    // files what it read, and the end of its run joins the multi-page files on this thread.
    m_app.m_bScanning = 0;
    m_app.m_bStopPending = 1;
    m_bStopSet = true;
  }
  if (IsScanThreadRunning() || m_app.m_bPrinting) return;
  if (m_bStopSet) {
    m_app.m_bStopPending = 0;
    m_bStopSet = false;
  }
  // A Stop that the operator began still waits in its own loop for the thread it saw end.
  if (m_app.m_bStopPending) return;
  m_timer.stop();
  if (m_beforeExit) m_beforeExit();
  if (m_exit) m_exit();
  else QCoreApplication::exit(0);
}

void CSessionEnd::OnCommitData(int waitMs) {
  // Whether the GUI thread waits below this call in a loop of its own (a box, a Stop): then the
  // run may wait on that loop, and only returning lets it end.
  const bool nested = QThread::currentThread()->loopLevel() > 1;
  Request();
  if (nested) return;
  QElapsedTimer clock;
  clock.start();
  while (!IsIdle() && clock.elapsed() < waitMs) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, kStepMs);
}
