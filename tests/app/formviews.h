#pragma once
// Form views of a settings document in window tests, made as the main window makes them: added
// to the document and as large as their whole form. `made` keeps them for the test to delete.

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "docview/scanprefdoc.h"
#include "scanui/scanprefview.h"

inline QWidget* AddFormView(CScanPrefDoc& doc, std::vector<QPointer<QWidget>>& made, CScanDocFormView* view) {
  made.emplace_back(view);
  doc.AddView(view);
  view->resize(view->sizeHint());
  return view;
}

// The scan settings view of `doc`, shown.
inline CScanPrefView& AddScanView(CScanPrefDoc& doc, std::vector<QPointer<QWidget>>& made) {
  auto* view = new CScanPrefView(doc);
  AddFormView(doc, made, view);
  view->show();
  QApplication::processEvents();
  return *view;
}
