#pragma once
// What the three scan settings pages share: the host through which they reach the active
// settings, the list of controls the scanning state enables and disables at once, a numeric
// edit that reports when the operator leaves it, and Tab/Shift+Tab order inside the page.
//
// No page keeps a pointer into a settings record: every handler looks the active record up
// through the document when it writes, so a CSV job switch never leaves a page writing into
// the previous job's record.

#include <QList>
#include <QPointer>
#include <functional>

#include <QAbstractButton>
#include <QSlider>

#include "controls/mycustomedit.h"
#include "controls/spinbuttonctrl.h"
#include "controls/resizablepage.h"

class CScanParam;
class IScanPageHost;
class QAbstractButton;
class QComboBox;
class QWidget;

// A numeric edit that calls `onLeaving` when it loses the focus, before its own range check
// rewrites the text (the pages' checks report what the operator typed).
class CPageEdit : public CMyCustomEdit {
 public:
  using CMyCustomEdit::CMyCustomEdit;
  std::function<void()> onLeaving;

 protected:
  void focusOutEvent(QFocusEvent* event) override;
};

// The width below which the pages' sliders are not usable: a layout short of room never
// squeezes them further.
inline constexpr int kSliderMinWidth = 64;

class CScanSettingsPage : public CResizablePage {
 public:
  CScanSettingsPage(int templateId, IScanPageHost* owner, QWidget* parent);

  IScanPageHost* m_pOwner;

  // Whether the page can reach a document (handlers do nothing without one).
  bool HasSettings() const;
  // The document's active settings (the CSV job's in CSV-link mode).
  CScanParam& ActiveParam() const;

 protected:
  bool OnInitDialog() override;
  // Tab and Shift+Tab move among the page's own controls; past either end they go on to the
  // window's other controls (a page shown as a window of its own wraps around).
  bool focusNextPrevChild(bool next) override;
  // Every control of the list on or off. Switching the list on also ends a hold (below).
  void SetListEnabled(bool enable);
  // Switches the whole list off and keeps it off until SetListEnabled(true): a control of it
  // that a reload of the page's values switches on goes off again at once, and a list made
  // later, when the page is first shown, starts off. For a page that is off as a whole (a scan
  // runs, or the reading mode leaves the page's settings to the copier), whatever the owners or
  // the sibling pages reload in it afterwards.
  void HoldListOff();
  void OnPageInitialized() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  QList<QPointer<QWidget>> m_controls;

 private:
  bool m_bListHeldOff = false;
};

// Small helpers for building the pages.
void CheckButton(QAbstractButton* button, bool checked);
void SelectComboIndex(QComboBox* combo, int index);
