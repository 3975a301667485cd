#pragma once
// How a scan settings page finds what it works with, without knowing its hosts: the document
// whose active settings it edits, and the page sets of the scan settings view and of the scan
// preview (a change on one page refreshes its siblings in both sets). The scan settings view
// makes one host per document and hands it to all three page sets it, the check-in view and
// the preview create.

#include <QPoint>

class CPageSetup1;
class CPageSetup2;
class CPageSetup3;
class CScanPrefDoc;

struct CScanPageSet {
  CPageSetup1* page1 = nullptr;
  CPageSetup2* page2 = nullptr;
  CPageSetup3* page3 = nullptr;
};

class IScanPageHost {
 public:
  virtual ~IScanPageHost() = default;
  virtual CScanPrefDoc* Document() const = 0;
  // The scan settings view's pages and the preview's pages (members null while absent).
  virtual CScanPageSet ViewPages() const = 0;
  virtual CScanPageSet PreviewPages() const = 0;
  // The colour mode changed: the owner view adapts its colour-dependent controls (the check-in
  // view in CSV-link mode, else the scan settings view).
  virtual void ColourModeChanged() {}
  // Double and right clicks on the scan log list go to the scan settings view.
  virtual void OnScanLogDblClk() {}
  virtual void OnScanLogRClick(const QPoint& globalPos) {}
};

// The plain host: a document and the two registered page sets.
class CScanPageHost : public IScanPageHost {
 public:
  explicit CScanPageHost(CScanPrefDoc* doc = nullptr) : m_pDoc(doc) {}
  CScanPrefDoc* Document() const override { return m_pDoc; }
  CScanPageSet ViewPages() const override { return m_view; }
  CScanPageSet PreviewPages() const override { return m_preview; }
  void SetDocument(CScanPrefDoc* doc) { m_pDoc = doc; }
  void SetViewPages(const CScanPageSet& pages) { m_view = pages; }
  void SetPreviewPages(const CScanPageSet& pages) { m_preview = pages; }

 private:
  CScanPrefDoc* m_pDoc;
  CScanPageSet m_view;
  CScanPageSet m_preview;
};
