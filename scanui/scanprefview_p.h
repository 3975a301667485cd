#pragma once
// Shared by the scan settings view's source files: the installed hooks and the adapter that
// hands the scan log list to the document.

#include <QPointer>
#include <functional>

#include "controls/listctrl.h"
#include "docview/scanprefdoc.h"
#include <QGuiApplication>

#include "scanui/scanprefview.h"

namespace scanprefview_detail {

struct Hooks {
  CScanPrefView::PreviewFactory preview;
  CScanPrefView::DocumentOpener opener;
  CScanPrefView::ViewerLauncher viewer;
  CScanPrefView::FolderOpener folderOpener;
  CScanPrefView::LprSettingsDialog lprSettings;
  CScanPrefView::LprPageDialog lprPage;
  std::function<void()> otherStarts;
  std::function<quint64(const QString&)> freeSpace;
};
Hooks& TheHooks();
// Free bytes at a folder (the tests' reader when one is installed).
quint64 FreeBytes(const QString& folder);

}  // namespace scanprefview_detail

// The scan log list as the document reads it when it saves the rows beside the file.
class CLogListAdapter : public IScanLogList {
 public:
  explicit CLogListAdapter(CListCtrl* list) : m_list(list) {}
  QList<QStringList> Rows() const override;

 private:
  QPointer<CListCtrl> m_list;
};

// The page host of the view: the document, the view's pages and the preview's, and the scan
// log list's clicks.
class CScanPrefView::CViewPageHost : public CScanPageHost {
 public:
  CViewPageHost(CScanPrefView& view) : CScanPageHost(&view.Doc()), m_view(view) {}
  void ColourModeChanged() override {
    if (!m_view.Doc().m_bCsvLink) m_view.EnableControlsByMode();
  }
  void OnScanLogDblClk() override { m_view.OnLogDoubleClick(QGuiApplication::keyboardModifiers() & Qt::ShiftModifier); }
  void OnScanLogRClick(const QPoint& globalPos) override { m_view.ShowLogContextMenu(globalPos); }

 private:
  CScanPrefView& m_view;
};

