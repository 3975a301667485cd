#pragma once
// A document with a page host, a fresh application state that has finished starting, and the
// scripted message boxes; plus typing into a page's edits the way the operator does.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

#include "controls/controlid.h"
#include "docview/scanprefdoc.h"
#include "platform/uiservices.h"
#include "scanui/scanpagehost.h"
#include "settings/appstate.h"

class ScanPageFixture : public ::testing::Test {
 protected:
  ScanPageFixture() : host(&doc) {
    app.state().m_bNotReady = 0;
    doc.SetAutoDelete(false);
    SetUIServices(&ui);
  }

  static QLineEdit* Edit(QWidget* page, int id) { return GetDlgItemAs<QLineEdit>(page, id); }

  // Replaces the edit's text by typing, then takes the focus away from it.
  static void TypeAndLeave(QWidget* page, int id, const QString& text) {
    QLineEdit* edit = Edit(page, id);
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    QTest::keyClicks(edit, text);
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(edit, &out);
  }

  // Those of `ids` whose controls are enabled, in the order given.
  static QList<int> EnabledIds(QWidget* page, const QList<int>& ids) {
    QList<int> enabled;
    for (int id : ids) {
      QWidget* w = GetDlgItem(page, id);
      if (w && w->isEnabled()) enabled << id;
    }
    return enabled;
  }

  CAppStateScope app;
  CScriptedUIServices ui;
  CScanPrefDoc doc;
  CScanPageHost host;
};
