// Text boxes, spin boxes and drop-down lists are read by their own labels: the label in front of
// the field or above it, whether the window places its controls by hand or lays them out; a check
// box in front of a field labels it; a group's title names the one field in it left without a
// label. A label's access key moves the focus to its field.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <map>
#include <memory>

#include "controls/accessiblename.h"

namespace {

template <class W>
W* Placed(QWidget* parent, const char* name, const QRect& rect, W* w) {
  w->setParent(parent);
  w->setObjectName(QString::fromLatin1(name));
  w->setGeometry(rect);
  return w;
}
QLabel* Text(QWidget* parent, const char* text, const QRect& rect) {
  return Placed(parent, "", rect, new QLabel(QString::fromUtf8(text)));
}
QComboBox* Combo(const char* name, QStringList items = {QStringLiteral("A4"), QStringLiteral("A3")}) {
  auto* combo = new QComboBox;
  combo->setObjectName(QString::fromLatin1(name));
  combo->addItems(items);
  return combo;
}
template <class W>
W* Named(const char* name, W* w) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QString NameOf(QWidget* window, const char* field) {
  auto* w = window->findChild<QWidget*>(QString::fromLatin1(field));
  if (!w) return QStringLiteral("<no field %1>").arg(QString::fromLatin1(field));
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
  return a ? a->text(QAccessible::Name) : QString();
}

// A window whose controls are placed by hand, as a dialog template places them.
QWidget* PlacedWindow() {
  auto* w = new QWidget;
  w->resize(600, 400);
  Text(w, "保存先フォルダ：", QRect(10, 4, 120, 18));  // above its edit
  Placed(w, "folder", QRect(10, 24, 250, 22), new QLineEdit);
  Text(w, "空き容量(MB)：", QRect(10, 52, 100, 18));  // in front, in the same row
  Placed(w, "free", QRect(112, 50, 80, 22), new QLineEdit);
  Text(w, "読み取り開始：", QRect(200, 52, 90, 18));
  Placed(w, "start", QRect(292, 50, 60, 22), new QSpinBox);
  Placed(w, "despeckle", QRect(10, 80, 100, 22), new QCheckBox(QStringLiteral("ゴミ取り")));
  Placed(w, "size", QRect(112, 80, 80, 22), Combo("size"));
  Text(w, "回転指定(&R)：", QRect(10, 110, 100, 18));
  Placed(w, "rotation", QRect(112, 108, 100, 22), Combo("rotation"));
  // A titled frame around one field with no label of its own.
  Placed(w, "", QRect(4, 140, 300, 52), new QGroupBox(QStringLiteral("スキャン進捗情報ファイル")));
  Placed(w, "job", QRect(12, 160, 280, 22), new QLineEdit);
  // Two fields in one titled frame, one with a label: the title names the other.
  Placed(w, "", QRect(4, 200, 400, 52), new QGroupBox(QStringLiteral("表示")));
  Text(w, "行表示", QRect(12, 222, 50, 18));
  Placed(w, "rows", QRect(64, 220, 100, 22), Combo("rows"));
  Placed(w, "columns", QRect(170, 220, 100, 22), Combo("columns"));
  // A label far above a field is not its label.
  Text(w, "注意", QRect(420, 4, 100, 18));
  Placed(w, "far", QRect(420, 200, 100, 22), new QLineEdit);
  // Named already: kept.
  Placed(w, "own", QRect(420, 300, 100, 22), new QLineEdit)->setAccessibleName(QStringLiteral("自前"));
  return w;
}

// A window laid out by layouts.
QWidget* LaidOutWindow() {
  auto* w = new QWidget;
  auto* top = new QVBoxLayout(w);
  auto* sizes = new QGroupBox(QStringLiteral("読み取りサイズ"));
  auto* grid = new QGridLayout(sizes);
  grid->addWidget(new QRadioButton(QStringLiteral("自動判定")), 0, 0);
  grid->addWidget(Combo("series"), 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("横(mm)")), 1, 0);
  auto* row = new QHBoxLayout;  // the edit with its spin button
  row->addWidget(Named("width", new QLineEdit));
  row->addWidget(new QPushButton(QStringLiteral("▲")));
  grid->addLayout(row, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("Y(mm)")), 1, 2);
  grid->addWidget(Named("y", new QLineEdit), 1, 3);
  top->addWidget(sizes);
  // Seven edits by colour in one titled group: each by its colour.
  auto* colours = new QGroupBox(QStringLiteral("色別濃度調整"));
  auto* colourGrid = new QGridLayout(colours);
  const char* names[] = {"赤", "緑", "青"};
  for (int i = 0; i < 3; ++i) {
    colourGrid->addWidget(new QLabel(QString::fromUtf8(names[i])), i, 0);
    colourGrid->addWidget(Named(QStringLiteral("colour%1").arg(i).toLatin1().constData(), new QLineEdit), i, 1);
  }
  top->addWidget(colours);
  top->addWidget(new QLabel(QStringLiteral("文字色\n(赤)")));  // above, in a column
  top->addWidget(Combo("ink"));
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("結合文字(&J)"), Named("join", new QLineEdit));
  top->addLayout(form);
  auto* pair = new QHBoxLayout;
  pair->addWidget(Named("first", new QLineEdit));
  pair->addWidget(Named("second", new QLineEdit));  // an edit in front is no label
  top->addLayout(pair);
  return w;
}

}  // namespace

TEST(FieldNames, EachFieldIsNamedByItsOwnLabel) {
  std::unique_ptr<QWidget> placed(PlacedWindow()), laid(LaidOutWindow());
  NameFieldsByLabels(placed.get());
  NameFieldsByLabels(laid.get());
  const std::map<std::string, QString> placedNames = {
      {"folder", QStringLiteral("保存先フォルダ：")},
      {"free", QStringLiteral("空き容量(MB)：")},
      {"start", QStringLiteral("読み取り開始：")},
      {"size", QStringLiteral("ゴミ取り")},
      {"rotation", QStringLiteral("回転指定：")},
      {"job", QStringLiteral("スキャン進捗情報ファイル")},
      {"rows", QStringLiteral("行表示")},
      {"columns", QStringLiteral("表示")},
      {"far", QString()},
      {"own", QStringLiteral("自前")},
  };
  for (const auto& [field, name] : placedNames)
    EXPECT_EQ(NameOf(placed.get(), field.c_str()).toStdString(), name.toStdString()) << field;
  const std::map<std::string, QString> laidNames = {
      {"series", QStringLiteral("自動判定")}, {"width", QStringLiteral("横(mm)")},
      {"y", QStringLiteral("Y(mm)")},        {"colour0", QStringLiteral("赤")},
      {"colour1", QStringLiteral("緑")},     {"colour2", QStringLiteral("青")},
      {"ink", QStringLiteral("文字色(赤)")}, {"join", QStringLiteral("結合文字")},
      {"first", QString()},                  {"second", QString()},
  };
  for (const auto& [field, name] : laidNames)
    EXPECT_EQ(NameOf(laid.get(), field.c_str()).toStdString(), name.toStdString()) << field;
}

TEST(FieldNames, ADropDownListReportsItsLabelAsNameAndItsEntryAsValue) {
  QWidget w;
  auto* label = new QLabel(QStringLiteral("出力ファイル形式"), &w);
  auto* combo = Combo("format", {QStringLiteral("TIFF"), QStringLiteral("PDF")});
  combo->setParent(&w);
  label->setBuddy(combo);
  auto* editable = Combo("editable", {QStringLiteral("1x1")});
  editable->setParent(&w);
  editable->setEditable(true);
  SetFieldLabel(editable, new QCheckBox(QStringLiteral("ゴミ取り"), &w));
  NameFieldsByLabels(&w);
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(combo);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->role(), QAccessible::ComboBox);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("出力ファイル形式"));
  EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("TIFF"));
  combo->setCurrentIndex(1);
  EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("PDF"));
  EXPECT_EQ(a->childCount(), 1);  // its list
  QAccessibleInterface* e = QAccessible::queryAccessibleInterface(editable);
  EXPECT_EQ(e->text(QAccessible::Name), QStringLiteral("ゴミ取り"));
  EXPECT_EQ(e->text(QAccessible::Value), QStringLiteral("1x1"));
  ASSERT_EQ(e->childCount(), 2);  // its list and its edit, named with it
  EXPECT_EQ(e->child(1)->object(), editable->lineEdit());
  EXPECT_EQ(e->child(1)->text(QAccessible::Name), QStringLiteral("ゴミ取り"));
}

TEST(FieldNames, ALabelsAccessKeyMovesTheFocusToItsField) {
  QWidget w;
  w.resize(400, 200);
  Text(&w, "幅(&W)：", QRect(10, 10, 80, 18));
  auto* width = Placed(&w, "width", QRect(100, 8, 80, 22), new QLineEdit);
  Text(&w, "高さ(&H)：", QRect(10, 40, 80, 18));
  auto* height = Placed(&w, "height", QRect(100, 38, 80, 22), new QSpinBox);
  Text(&w, "用紙(&P)：", QRect(10, 70, 80, 18));
  auto* paper = Placed(&w, "paper", QRect(100, 68, 80, 22), Combo("paper"));
  NameFieldsByLabels(&w);
  w.show();
  QApplication::setActiveWindow(&w);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w, 30000));
  const struct {
    Qt::Key key;
    QWidget* field;
  } cases[] = {{Qt::Key_H, height}, {Qt::Key_P, paper}, {Qt::Key_W, width}};
  for (const auto& c : cases) {
    QTest::keyClick(&w, c.key, Qt::AltModifier);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::focusWidget(), c.field, 30000);
  }
  EXPECT_EQ(NameOf(&w, "height"), QStringLiteral("高さ："));
}
