#pragma once
// Typing into an editable combo box as the operator does: a click on the box's edit, the part
// under the pointer, leaves the focus with the box itself, which gets the keys; the box's text
// is selected first, so the keys replace it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QTest>

// Types `text` into `box` as above. The keys go to the widget that has the focus, which must be
// the box, and the text then stands as typed: nothing is completed to an entry. What ends the
// typing (Enter, Tab, a click elsewhere) is the caller's, sent where the focus is.
inline void TypeIntoBox(QComboBox* box, const QString& text) {
  QTest::mouseClick(box->lineEdit(), Qt::LeftButton);
  QWidget* focus = QApplication::focusWidget();
  ASSERT_EQ(focus, box) << "the focus is not with the box";
  box->lineEdit()->selectAll();
  QTest::keyClicks(focus, text);
  EXPECT_EQ(box->currentText(), text) << "nothing completed";
}
