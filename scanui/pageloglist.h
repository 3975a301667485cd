#pragma once
// The scan log page ("ログ") of the scan settings view: one list in which the scanning engine
// adds a row for every saved page. The page lays the list out, defines its seven columns and
// passes double and right clicks on to the view.

#include "controls/resizablepage.h"

class CMyListCtrl;
class IScanPageHost;

class CPageLogList : public CResizablePage {
 public:
  enum { IDD = 342, kTitleStringId = 512, IDC_LOGLIST = 1172 };

  explicit CPageLogList(IScanPageHost* owner, QWidget* parent = nullptr);
  ~CPageLogList() override;

  CMyListCtrl* m_listCtrl;  // 1172
  IScanPageHost* m_pOwner;

 protected:
  bool OnInitDialog() override;
  void resizeEvent(QResizeEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  void PlaceList();
};
