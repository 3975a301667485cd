#include "app/formviews.h"

#include "app/childframe.h"
#include "app/mainframe.h"
#include "app/pellaro6app.h"
#include "csvlink/checkinformview.h"
#include "csvlink/checkoutformview.h"
#include "csvlink/csvviews.h"
#include "scanui/rotatedlg.h"
#include "csvlink/scanjobformview.h"

void InstallFormViews(CPellaro6App& app) {
  CChildFrame::SetViewFactory(CChildFrame::Kind::Scanjob,
                              [](CScanPrefDoc&) -> CScanDocFormView* { return new CScanjobFormView; });
  CChildFrame::SetViewFactory(CChildFrame::Kind::Checkin,
                              [](CScanPrefDoc&) -> CScanDocFormView* { return new CCheckinFormView; });
  CChildFrame::SetViewFactory(CChildFrame::Kind::Checkout,
                              [](CScanPrefDoc&) -> CScanDocFormView* { return new CCheckoutFormView; });
  CCheckinFormView::SetRotateDialog(&CRotateDlg::Edit);
  CCheckinFormView::SetOtherStartsDisabler([] { ::DisableScanStartButtons(); });
  SetCsvViewOpenFileHook([&app](const QString& path) { app.OpenDocumentFile(path); });
  CScanPrefDoc::SetRescanSwitcher([&app](CScanPrefDoc& doc, CScanDocFormView::Kind kind) -> CScanDocFormView* {
    if (!app.MainFrame()) return nullptr;
    for (CChildFrame* frame : app.MainFrame()->ChildFrames())
      if (&frame->Document() == &doc)
        return static_cast<CScanDocFormView*>(frame->SwitchFormViewForRescan(frame->ViewOf(kind)));
    return nullptr;
  });
}

void UninstallFormViews() {
  for (CChildFrame::Kind kind : {CChildFrame::Kind::Scanjob, CChildFrame::Kind::Checkin, CChildFrame::Kind::Checkout})
    CChildFrame::SetViewFactory(kind, CChildFrame::KindFactory{});
  CCheckinFormView::SetRotateDialog({});
  CCheckinFormView::SetOtherStartsDisabler({});
  SetCsvViewOpenFileHook({});
  CScanPrefDoc::SetRescanSwitcher({});
}
