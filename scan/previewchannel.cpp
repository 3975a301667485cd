#include "scan/previewchannel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace {

// One request on its way: done once the dialog ran it (or dropped it unrun).
struct Pending {
  std::mutex mutex;
  std::condition_variable done;
  bool started = false;   // the dialog has begun the work: the sender waits for its end
  bool finished = false;
  bool ran = false;
};

}  // namespace

CPreviewChannel::CPreviewChannel(QObject* context, IPreviewDialogSide* side) : m_context(context), m_side(side) {}

CPreviewChannel::~CPreviewChannel() { Detach(); }

void CPreviewChannel::Detach() {
  m_bDetached = 1;
  m_wake.notify_all();
}

bool CPreviewChannel::Lost() const {
  return m_bDetached.load() != 0 || QCoreApplication::closingDown() || !QCoreApplication::instance();
}

bool CPreviewChannel::Post(std::function<void()> work) {
  if (Lost()) return false;
  QObject* context = m_context.data();
  if (!context) return false;
  if (QThread::currentThread() == context->thread()) {
    work();
    return true;
  }
  return QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

bool CPreviewChannel::Call(std::function<void()> work) {
  if (Lost()) return false;
  QObject* context = m_context.data();
  if (!context) return false;
  if (QThread::currentThread() == context->thread()) {
    work();
    return true;
  }
  auto pending = std::make_shared<Pending>();
  // The invocation holds the request by a shared pointer: a sender that gave up leaves it
  // behind safely, and the dialog then skips the work.
  auto run = [this, pending, work = std::move(work)] {
    bool abandoned = false;
    {
      std::lock_guard lock(pending->mutex);
      abandoned = pending->finished || m_bDetached.load();
      pending->started = !abandoned;
    }
    if (!abandoned) work();
    {
      std::lock_guard lock(pending->mutex);
      pending->ran = !abandoned;
      pending->finished = true;
    }
    pending->done.notify_all();
  };
  if (!QMetaObject::invokeMethod(context, std::move(run), Qt::QueuedConnection)) return false;
  std::unique_lock lock(pending->mutex);
  while (!pending->finished) {
    pending->done.wait_for(lock, std::chrono::milliseconds(50));
    if (!pending->finished && !pending->started && Lost()) {
      pending->finished = true;  // the dialog will skip it
      return false;
    }
  }
  return pending->ran;
}

bool CPreviewChannel::PreparePreview(const QString& pageFile) {
  ClearApplied();
  m_bPageModified = 0;
  const QString name = m_strShownName;
  const int page = m_nShownPage;
  return Call([this, pageFile, name, page] {
    m_side->OnShownPageNumber(page);
    m_side->OnPreparePreview(pageFile, name);
  });
}

bool CPreviewChannel::ExecDespeckelAutoDeskew(int sizeIndex) {
  return Call([this, sizeIndex] { m_side->OnDespeckleAutoDeskew(sizeIndex); });
}

bool CPreviewChannel::ExecDespeckel(int sizeIndex) {
  return Call([this, sizeIndex] { m_side->OnDespeckle(sizeIndex); });
}

bool CPreviewChannel::ExecAutoDeskew() {
  return Call([this] { m_side->OnAutoDeskew(); });
}

bool CPreviewChannel::ExecResize(int* width, int* height) {
  int w = *width, h = *height, reduced = 0;
  if (!Call([&, this] { reduced = m_side->OnResize(&w, &h); })) return false;
  if (!reduced) return false;
  *width = w;
  *height = h;
  return true;
}

bool CPreviewChannel::ExecRotate(int degrees) {
  return Call([this, degrees] { m_side->OnRotate(degrees); });
}

bool CPreviewChannel::ExecCorrectSize(int width, int height, const int corrections[4], int rotationCode) {
  const std::array<int, 4> m{corrections[0], corrections[1], corrections[2], corrections[3]};
  m_bPageModified = 1;
  return Call([this, width, height, m, rotationCode] { m_side->OnCorrectSize(width, height, m, rotationCode); });
}

bool CPreviewChannel::ExecStrpat(int* fits, int* stamped) {
  int f = 1, s = 1;
  if (!Call([&, this] { f = m_side->OnStrpat(&s); })) return false;
  *fits = f;
  *stamped = s;
  return true;
}

bool CPreviewChannel::SaveToFile(const QString& path, int* width, int* height) {
  int w = 0, h = 0;
  bool ok = false;
  if (!Call([&, this, path] { ok = m_side->OnSaveToFile(path, &w, &h); }) || !ok) return false;
  *width = w;
  *height = h;
  return true;
}

bool CPreviewChannel::DisposePreview() {
  return Call([this] { m_side->OnDisposePreview(); });
}

bool CPreviewChannel::EnableControls(bool enable) {
  return Call([this, enable] { m_side->OnEnableControls(enable); });
}

bool CPreviewChannel::ShowForDecision(bool fullColour) {
  return Call([this, fullColour] { m_side->OnShowForDecision(fullColour); });
}

bool CPreviewChannel::RequestSave() {
  return Post([this] { m_side->OnRequestSave(); });
}

bool CPreviewChannel::DisableReread() {
  return Post([this] { m_side->OnDisableReread(); });
}

void CPreviewChannel::ResetDecision() {
  m_bDecisionMade = 0;
  m_nDecision = -1;
}

void CPreviewChannel::Decide(int decision, bool previewNext) {
  m_bPreviewNext = previewNext ? 1 : 0;
  m_nDecision = decision;
  m_bDecisionMade = 1;
}

void CPreviewChannel::AppliedCorrections(int* deskew, int* despeckle, int* despeckleIndex) const {
  *deskew = m_bDeskewApplied.load();
  *despeckle = m_bDespeckleApplied.load();
  *despeckleIndex = m_nDespeckleIndex.load();
}

void CPreviewChannel::ClearApplied() {
  m_bDeskewApplied = 0;
  m_bDespeckleApplied = 0;
}

void CPreviewChannel::SetShownFileName(const QString& name) { m_strShownName = name; }

void CPreviewChannel::SetStampControls(int stampMode, int autoStamp) {
  Call([this, stampMode, autoStamp] { m_side->OnSetStampControls(stampMode, autoStamp); });
}
