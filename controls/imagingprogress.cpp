#include "controls/imagingprogress.h"

#include "platform/uiservices.h"
#include "resources/stringtable.h"

#include <QObject>

CImagingProgress::Slot CImagingProgress::m_pStatusProgress;
CImagingProgress::Slot CImagingProgress::m_pDialogProgress;

void CImagingProgress::Slot::Set(IProgressControl* b) {
  bar = b;
  QObject* object = dynamic_cast<QObject*>(b);
  guard = object;
  watched = object != nullptr;
}

IProgressControl* CImagingProgress::StatusProgress() { return m_pStatusProgress.Get(); }
void CImagingProgress::SetStatusProgress(IProgressControl* bar) { m_pStatusProgress.Set(bar); }
IProgressControl* CImagingProgress::DialogProgress() { return m_pDialogProgress.Get(); }
void CImagingProgress::SetDialogProgress(IProgressControl* bar) { m_pDialogProgress.Set(bar); }

CImagingProgress::CImagingProgress(IProgressControl* bar, int range, bool statusCallback) : m_pProgress(bar) {
  IUIServices& ui = UIServices();
  ui.SetStatusText(LoadStringRes(207));
  ui.SetProgressRange(range);
  if (bar) m_pStatusProgress.Set(bar);
  if (statusCallback)
    m_pSavedCallback = std::make_unique<imaging::StatusCallback>(
        imaging::ImgSetStatusCallback([bar](int percent) { return ImagingStatusCallback(percent, bar); }));
  if (bar) {
    bar->SetRange(0, range);
    bar->SetPos(0);
  }
  if (IProgressControl* dialog = DialogProgress()) {
    dialog->SetRange(0, range);
    dialog->SetPos(0);
  }
}

CImagingProgress::~CImagingProgress() {
  if (m_pProgress) m_pProgress->SetPos(0);
  if (m_pSavedCallback) imaging::ImgSetStatusCallback(*m_pSavedCallback);
  m_pSavedCallback.reset();
  IUIServices& ui = UIServices();
  if (!m_bEnded) {
    ui.SetProgressPos(0);
    ui.SetProgressRange(-1);
  }
  ui.SetStatusText(QString());
  m_pStatusProgress.Set(nullptr);
}

void CImagingProgress::SetRange(int lower, int upper) {
  m_nPos = 0;
  UIServices().SetProgressRange(upper - lower);
  if (m_pProgress) {
    m_pProgress->SetRange(lower, upper);
    m_pProgress->SetPos(lower);
  }
}

void CImagingProgress::SetPos(int pos) {
  m_nPos = pos;
  UIServices().SetProgressPos(pos);
  if (m_pProgress) m_pProgress->SetPos(pos);
}

void CImagingProgress::OffsetPos(int delta) { SetPos(m_nPos + delta); }

void CImagingProgress::End() {
  if (m_pProgress) m_pProgress->SetPos(0);
  if (m_pSavedCallback) imaging::ImgSetStatusCallback(*m_pSavedCallback);
  m_pSavedCallback.reset();
  IUIServices& ui = UIServices();
  ui.SetProgressPos(0);
  ui.SetProgressRange(-1);
  ui.SetStatusText(QString());
  m_bEnded = 1;
  m_pStatusProgress.Set(nullptr);
}

int CImagingProgress::ImagingStatusCallback(int percent, IProgressControl* bar) {
  if (percent % 10 == 0) {
    UIServices().SetProgressPos(percent);
    if (bar) bar->SetPos(percent);
  }
  return 1;
}

int CImagingProgress::LoadProgressCallback(uint32_t row) {
  if (row > 0 && row % 1000 == 0) {
    UIServices().SetProgressPos(static_cast<int>(row) - 1);
    if (IProgressControl* bar = StatusProgress()) bar->SetPos(static_cast<int>(row) - 1);
  }
  return 1;
}

int CImagingProgress::SaveRowsCallback(uint32_t row) {
  if (row != 0 && row % 1000 == 0) {
    UIServices().SetProgressPos(static_cast<int>(row));
    if (IProgressControl* bar = StatusProgress()) bar->SetPos(static_cast<int>(row));
  }
  return 1;
}

void CImagingProgress::ConversionProgressCallback(int code, int value, int total) {
  IUIServices& ui = UIServices();
  switch (code) {
    case 0:
      ui.SetStatusText(LoadStringRes(207));
      ui.SetProgressRange(total);
      ui.SetProgressPos(0);
      break;
    case 1:
      if (value > 0) ui.SetProgressPos(value);
      break;
    case 2:
      ui.SetStatusText(QString());
      ui.SetProgressPos(0);
      ui.SetProgressRange(-1);
      break;
    default: break;
  }
}

int CImagingProgress::CumulativeProgressCallback(int lines, int* counter) {
  if (!counter) return 1;
  *counter += lines;
  if (*counter > 0 && *counter % 1000 == 0) UIServices().SetProgressPos(*counter - 1);
  return 1;
}
