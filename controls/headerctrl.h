#pragma once
// The flat header look shared by the lists' own headers: the face colour everywhere, a shadow
// and a highlight line between items, a 3-D frame around the items, and each item drawn by the
// derived header in its rectangle narrowed by the spacing. Header items keep their check-box
// image index, owner word and bitmap in the list's header item (kHeaderImageRole,
// kHeaderParamRole, kHeaderBitmapRole).

#include <QHeaderView>
#include <QPixmap>

#include "controls/listctrl.h"

// Format flags of a header item besides its justification: it shows a bitmap, and (right-justified
// items) shows it at the right end rather than the left.
constexpr int HDF_BITMAP_ON_RIGHT = 0x1000, HDF_BITMAP = 0x2000;

class CHeaderCtrl : public QHeaderView {
  Q_OBJECT
 public:
  explicit CHeaderCtrl(QWidget* parent = nullptr);

  int GetItemCount() const { return count(); }
  // The image index of an item (0 none); -1 for no such item.
  int GetItemImage(int iItem) const;
  bool SetItemImage(int iItem, int iImage);
  // The item's rectangle in header coordinates.
  QRect GetItemRect(int iItem) const;
  QString GetItemText(int iItem) const;
  int GetItemFormat(int iItem) const;
  // The item's bitmap; null when it shows none.
  QPixmap GetItemBitmap(int iItem) const;
  // Gives the item a bitmap and sets HDF_BITMAP in its format; a null one clears both.
  bool SetItemBitmap(int iItem, const QPixmap& bitmap);

  // An item's check box as the operator works it: -1 when the item shows none, 0 clear,
  // 1 checked. ClickCheckbox changes it as a click on the box does; false when there is none.
  virtual int GetItemCheckState(int iItem) const { return -1; }
  virtual bool ClickCheckbox(int iItem) { return false; }

  // Images of the items (not owned); m_sizeImage follows image 0.
  void SetImageList(CImageList* list);
  CImageList* GetImageList() const { return m_pImageList; }

  int m_iSpacing = 6;
  QSize m_sizeImage;
  COLORREF m_cr3DHighLight = 0, m_cr3DShadow = 0, m_cr3DFace = 0, m_crText = 0;

 protected:
  // Draws item iItem into `rect` (already narrowed by the spacing).
  virtual void DrawItem(QPainter& painter, QRect rect, int iItem) = 0;
  // Drawn over an item after it (the pressed look).
  virtual void DrawItemOverlay(QPainter& painter, const QRect& itemRect, int iItem) {}
  virtual COLORREF TextColor() const { return m_crText; }
  // The image of an item at the left of `rect`, vertically centred and cut to the space;
  // the width it took (0 when none was drawn).
  int DrawImage(QPainter& painter, const QRect& rect, int iImage) const;
  // The item's bitmap at `x`, vertically centred in `rect`, drawn only when its whole width fits
  // in `maxWidth`; the width it took (0 when none was drawn).
  int DrawBitmap(QPainter& painter, const QRect& rect, int x, int maxWidth, int iItem) const;

  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void LoadColors();
  CImageList* m_pImageList = nullptr;
};
