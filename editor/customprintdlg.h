#pragma once
// The print dialog of the page view (the system's print dialog plus an option page with the
// "shrink to the printable area" check box), the dialog shown while pages go to the printer,
// and the one-page print preview.

#include <QDialog>
#include <QPrintDialog>
#include <functional>
#include <memory>

class QCheckBox;
class QLabel;
class QPrintPreviewWidget;
class QPrinter;

// Control ids of the dialogs.
enum : int {
  IDC_SHRINK_PRINT = 1017,
  IDC_PRINTING_DOCUMENT = 201,
  IDC_PRINTING_PRINTER = 202,
  IDC_PRINTING_PORT = 203,
  IDC_PRINTING_PAGE = 204,
  ID_PREVIEW_PRINT = 58116,
  ID_PREVIEW_ZOOM_IN = 58117,
  ID_PREVIEW_ZOOM_OUT = 58118,
};

class CCustomPrintDlg : public QPrintDialog {
 public:
  explicit CCustomPrintDlg(QPrinter* printer, QWidget* parent = nullptr);
  // Checks 1017 as the shared setting stands.
  void OnInitDialog();
  // 1017 clicked: the setting follows the box at once, also when the dialog is then cancelled.
  void OnShrinkPrint();
  QCheckBox* ShrinkBox() const { return m_pShrink; }

  // Shows the dialog modally; tests install a hook that answers in its place.
  int DoModal();
  using ModalHook = std::function<int(CCustomPrintDlg&)>;
  static void SetModalHookForTests(ModalHook hook);

 private:
  QCheckBox* m_pShrink;
};

// The modeless "印刷中" dialog: document, printer, port and page lines and a Cancel button that
// asks the page loop to stop after the current page.
class CPrintingDialog : public QDialog {
 public:
  CPrintingDialog(const QString& document, const QString& printer, const QString& port, QWidget* parent);
  void SetPageText(const QString& text);
  bool Cancelled() const { return m_bCancelled; }
  void Cancel() { m_bCancelled = true; }

 private:
  QLabel* m_pPage;
  bool m_bCancelled = false;
};

// The print preview: one page with print, zoom in, zoom out and close, shown in place of the
// page view and thumbnail list of its frame (see CChildViewTIFF::BeginPrintPreview). It owns the
// printer it previews on. `paint` draws the page onto that printer for a screen that shows the
// sheet at the given scale (screen pixels per printer pixel), so the page can be reduced to what
// the screen shows with its thin lines kept; the page is drawn anew when that scale changes
// (zoom, size). `print` runs when the print button is pressed (after the preview closed). The
// page first fits the preview; each zoom step doubles or halves it, two steps each way at most.
class CMyPreviewView : public QWidget {
 public:
  CMyPreviewView(std::function<void(QPrinter*, double screenScale)> paint, std::function<void()> print,
                 QWidget* parent = nullptr);
  ~CMyPreviewView() override;
  QPrinter& Printer() const { return *m_pPrinter; }
  void OnZoomIn();
  void OnZoomOut();
  void OnPreviewPrint();
  // "閉じる": runs the close handler once; the host then takes the preview away.
  void OnPreviewClose();
  void SetCloseHandler(std::function<void()> handler) { m_close = std::move(handler); }
  int ZoomState() const { return m_nZoomState; }
  QPrintPreviewWidget* Preview() const { return m_pPreview; }
  // Screen pixels per printer pixel as the sheet is shown now.
  double ShownScale() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Draws the page anew (later, once) when the scale it was drawn for is no longer the shown one.
  void FollowShownScale();

  std::unique_ptr<QPrinter> m_pPrinter;
  QPrintPreviewWidget* m_pPreview;
  std::function<void()> m_print;
  std::function<void()> m_close;
  int m_nZoomState = 0;  // 0 whole page, up to 2
  double m_dDrawnScale = 0;  // the scale the page was last drawn for
  bool m_bFollowPending = false;
};
