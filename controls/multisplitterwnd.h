#pragma once
// A two-pane splitter whose first column can be hidden and shown again; the frames of the image
// editor and of the embedded viewer put their thumbnail strip there.

#include <QSplitter>

class CMultiSplitterWnd : public QSplitter {
  Q_OBJECT
 public:
  explicit CMultiSplitterWnd(QWidget* parent = nullptr);

  // Hides column 0; the other panes take its room.
  void HideColumn();
  // Shows column 0 again at `width` pixels and lays the panes out anew; nothing when it shows.
  void ShowColumn(int width);
  bool IsColumnShown() const { return m_bShown; }

 private:
  bool m_bShown = true;
};
