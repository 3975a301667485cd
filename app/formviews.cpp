#include "app/formviews.h"

#include "app/childframe.h"
#include "app/pellaro6app.h"
#include "csvlink/checkinformview.h"
#include "csvlink/csvviews.h"
#include "scanui/rotatedlg.h"
#include "csvlink/scanjobformview.h"

void InstallFormViews(CPellaro6App& app) {
  CChildFrame::SetViewFactory(CChildFrame::Kind::Scanjob,
                              [](CScanPrefDoc&) -> CScanDocFormView* { return new CScanjobFormView; });
  CChildFrame::SetViewFactory(CChildFrame::Kind::Checkin,
                              [](CScanPrefDoc&) -> CScanDocFormView* { return new CCheckinFormView; });
  CCheckinFormView::SetRotateDialog(&CRotateDlg::Edit);
  SetCsvViewOpenFileHook([&app](const QString& path) { app.OpenDocumentFile(path); });
}
