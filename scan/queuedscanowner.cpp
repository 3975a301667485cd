#include "scan/queuedscanowner.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

CQueuedScanOwner::CQueuedScanOwner(IScanOwner& target, QObject* context)
    : m_target(target), m_context(context), m_kind(target.OwnerKind()) {}

template <class F>
void CQueuedScanOwner::OnGui(F&& f) const {
  if (!m_context || QThread::currentThread() == m_context->thread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(m_context, std::forward<F>(f), Qt::BlockingQueuedConnection);
}

template <class F>
void CQueuedScanOwner::PostGui(F&& f) const {
  if (!m_context || QThread::currentThread() == m_context->thread()) {
    f();
    return;
  }
  QMetaObject::invokeMethod(m_context, std::forward<F>(f), Qt::QueuedConnection);
}

void CQueuedScanOwner::OnControlSysMenuKL5(int wParam) { OnGui([&] { m_target.OnControlSysMenuKL5(wParam); }); }
void CQueuedScanOwner::OnScanJobDisplayMessage(int stringId) {
  IScanOwner* t = &m_target;
  PostGui([t, stringId] { t->OnScanJobDisplayMessage(stringId); });
}
void CQueuedScanOwner::OnTerminateScan() { OnGui([&] { m_target.OnTerminateScan(); }); }
void CQueuedScanOwner::ResetAfterScan() { OnGui([&] { m_target.ResetAfterScan(); }); }
void CQueuedScanOwner::OnScanFinished() { OnGui([&] { m_target.OnScanFinished(); }); }
void CQueuedScanOwner::OnSerialLimitReached() { OnGui([&] { m_target.OnSerialLimitReached(); }); }
void CQueuedScanOwner::ReleaseHeldFileRefs() { OnGui([&] { m_target.ReleaseHeldFileRefs(); }); }

int CQueuedScanOwner::CompleteCurrentJob() {
  int more = 0;
  OnGui([&] { more = m_target.CompleteCurrentJob(); });
  return more;
}

int CQueuedScanOwner::SkipCurrentJob() {
  int more = 0;
  OnGui([&] { more = m_target.SkipCurrentJob(); });
  return more;
}

bool CQueuedScanOwner::IsRecheckinMode() const {
  bool recheckin = false;
  OnGui([&] { recheckin = m_target.IsRecheckinMode(); });
  return recheckin;
}

CCheckinjob* CQueuedScanOwner::CheckinJobs() {
  CCheckinjob* jobs = nullptr;
  OnGui([&] { jobs = m_target.CheckinJobs(); });
  return jobs;
}

CScanParam* CQueuedScanOwner::GetActiveScanParam() {
  CScanParam* param = nullptr;
  OnGui([&] { param = m_target.GetActiveScanParam(); });
  return param;
}

QString CQueuedScanOwner::DocumentTitle() const {
  QString title;
  OnGui([&] { title = m_target.DocumentTitle(); });
  return title;
}

void CQueuedScanOwner::StorePageBlock(const tagScanParam& block) { OnGui([&] { m_target.StorePageBlock(block); }); }
void CQueuedScanOwner::SetPendingPageCount(int count) {
  IScanOwner* t = &m_target;
  PostGui([t, count] { t->SetPendingPageCount(count); });
}

void CQueuedScanOwner::SnapshotActiveScanParam(std::shared_ptr<CScanParamSnapshot> slot) {
  IScanOwner* t = &m_target;
  PostGui([t, slot] { t->SnapshotActiveScanParam(slot); });
}

IProgressControl* CQueuedScanOwner::OwnerProgressBar() { return m_target.OwnerProgressBar(); }
IProgressControl* CQueuedScanOwner::PreviewProgressBar() { return m_target.PreviewProgressBar(); }
void CQueuedScanOwner::SetMarquee(bool running) {
  IScanOwner* t = &m_target;
  PostGui([t, running] { t->SetMarquee(running); });
}
void CQueuedScanOwner::SetPreviewStatus(const QString& text) {
  IScanOwner* t = &m_target;
  PostGui([t, text] { t->SetPreviewStatus(text); });
}

bool CQueuedScanOwner::IsPreviewVisible() const {
  bool visible = false;
  OnGui([&] { visible = m_target.IsPreviewVisible(); });
  return visible;
}

void CQueuedScanOwner::HidePreview() { OnGui([&] { m_target.HidePreview(); }); }
void CQueuedScanOwner::EnablePreviewControls(bool enable) { OnGui([&] { m_target.EnablePreviewControls(enable); }); }

bool CQueuedScanOwner::PreviewDecided() const {
  bool decided = false;
  OnGui([&] { decided = m_target.PreviewDecided(); });
  return decided;
}

void CQueuedScanOwner::HandBackFromPreview() {
  IScanOwner* t = &m_target;
  PostGui([t] { t->HandBackFromPreview(); });
}
void CQueuedScanOwner::LockRowControls() {
  IScanOwner* t = &m_target;
  PostGui([t] { t->LockRowControls(); });
}
void CQueuedScanOwner::BringMainWindowToFront() {
  IScanOwner* t = &m_target;
  PostGui([t] { t->BringMainWindowToFront(); });
}
void CQueuedScanOwner::BringOwnerViewToTop() {
  IScanOwner* t = &m_target;
  PostGui([t] { t->BringOwnerViewToTop(); });
}
void CQueuedScanOwner::ShowWaitCursor(bool shown) {
  IScanOwner* t = &m_target;
  PostGui([t, shown] { t->ShowWaitCursor(shown); });
}

std::shared_ptr<IPreviewRequests> CQueuedScanOwner::PreviewChannel() {
  std::shared_ptr<IPreviewRequests> channel;
  OnGui([&] { channel = m_target.PreviewChannel(); });
  return channel;
}

int CQueuedScanOwner::PageDone(CUSBKORVEL& session) { return m_target.PageDone(session); }
