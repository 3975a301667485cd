#include "app/sessionend.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QScopeGuard>
#include <QThread>
#include <QWidget>

#include "platform/endsignals.h"
#include "scan/scanstartstop.h"
#include "settings/appstate.h"

namespace {

constexpr int kStepMs = 50;

CSessionEnd* g_running = nullptr;

// Every menu, box and dialog open for the operator is closed as cancelled, the innermost first.
// A dialog that would ask on cancel does not ask while the program ends (IsProgramEnding); one
// that stays up on cancel (it has no cancel of its own) is hidden, which ends its loop too.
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

CSessionEnd::~CSessionEnd() {
  if (m_bRequested) SetProgramEnding(false);
}

bool CSessionEnd::IsIdle() const { return !m_app.m_bScanning && !m_app.m_bStopPending && !IsScanThreadRunning(); }

void CSessionEnd::Request() {
  if (m_bRequested) return;
  m_bRequested = true;
  // Before any box is closed: a dialog closed now takes the end's way out, and a question asked
  // from here on is answered at once.
  SetProgramEnding(true);
  m_timer.start();
  Step();
}

void CSessionEnd::Step() {
  if (m_bStepping || m_bExited) return;
  m_bStepping = true;
  const auto stepped = qScopeGuard([this] { m_bStepping = false; });
  if (m_app.m_bScanning) {
    // As the Stop button stops the run: the scan thread sees the run end, stops the scanner,
    // files what it read, and the end of its run joins the multi-page files on this thread.
    m_app.m_bScanning = 0;
    m_app.m_bStopPending = 1;
    m_bStopSet = true;
  }
  // Also the boxes the ending run shows (a page it could not save, a failed join): the scan
  // thread may wait on one of them.
  CloseOperatorWindows();
  if (IsScanThreadRunning()) return;
  if (m_bStopSet) {
    m_app.m_bStopPending = 0;
    m_bStopSet = false;
  }
  // A Stop that the operator began still waits in its own loop for the thread it saw end: a
  // loop told to return now would leave it waiting without serving the thread.
  if (m_app.m_bStopPending) return;
  m_timer.stop();
  m_bExited = true;
  // Every loop returns once the code above it on the stack has returned to it; work that serves
  // the window between its steps sees the end and stops. The windows close after the last loop.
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
  Step();  // the loops are told to end before the request is answered
}
