#include "app/formviews.h"

#include "app/childframe.h"
#include "app/pellaro6app.h"
#include "csvlink/csvviews.h"
#include "csvlink/scanjobformview.h"

void InstallFormViews(CPellaro6App& app) {
  CChildFrame::SetViewFactory(CChildFrame::Kind::Scanjob,
                              [](CScanPrefDoc&) -> CScanDocFormView* { return new CScanjobFormView; });
  SetCsvViewOpenFileHook([&app](const QString& path) { app.OpenDocumentFile(path); });
}
