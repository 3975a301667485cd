// The LPR server list dialog and the command that stores its result.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/pellaro6app.h"
#include "app/resourceids.h"
#include "controls/mylistctrl.h"
#include "imagefiles/gui/ftpdlg.h"
#include "platform/profile.h"
#include "platform/uiservices.h"
#include "resources/stringtable.h"
#include "testsupport.h"

namespace {

template <typename T>
T* Control(QWidget& dialog, int id) {
  T* w = dialog.findChild<T*>(QString::number(id));
  EXPECT_NE(w, nullptr) << id;
  return w;
}

CLprServerArray Slots(int count) {
  CLprServerArray servers{};
  for (int i = 0; i < count; ++i) {
    servers[size_t(i)].SetServer(QStringLiteral("host%1").arg(i + 1));
    servers[size_t(i)].SetQueue(QStringLiteral("q%1").arg(i + 1));
    servers[size_t(i)].SetAlias(QStringLiteral("プリンタ%1").arg(i + 1));
  }
  return servers;
}

QString CellText(CMyListCtrl* list, int row, int column) { return list->GetItemText(row, column); }
// A click on the row, as far as the list's state goes.
void SelectRow(CMyListCtrl* list, int row) { list->SetItemState(row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED); }

// The dialog with LPR on and `servers` slots filled, on screen; its server list.
CMyListCtrl* ShowWithServers(CFtpDlg& dialog, int servers) {
  dialog.m_bEnable = 1;
  dialog.m_servers = Slots(servers);
  dialog.OnInitDialog();
  dialog.show();
  return Control<CMyListCtrl>(dialog, IDC_FTP_LIST);
}

TEST(FtpDlg, DeleteMovesTheSlotsUpAndRenumbers) {
  CFtpDlg dialog;
  dialog.m_bEnable = 1;
  dialog.m_servers = Slots(100);
  dialog.OnInitDialog();
  auto* list = Control<CMyListCtrl>(dialog, IDC_FTP_LIST);
  EXPECT_EQ(Control<QLineEdit>(dialog, IDC_FTP_SERVER)->text(), QStringLiteral("host1"));
  SelectRow(list, 4);
  EXPECT_EQ(Control<QLineEdit>(dialog, IDC_FTP_QUEUE)->text(), QStringLiteral("q5"));
  dialog.OnDelete();
  ASSERT_EQ(list->GetItemCount(), 100);
  EXPECT_EQ(CellText(list, 4, 1), QStringLiteral("host6"));
  EXPECT_EQ(CellText(list, 98, 1), QStringLiteral("host100"));
  EXPECT_EQ(CellText(list, 99, 1), QString());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(CellText(list, i, 0), QString::number(i + 1));
  EXPECT_EQ(Control<QLineEdit>(dialog, IDC_FTP_SERVER)->text(), QStringLiteral("host6"));
  Control<QPushButton>(dialog, IDC_FTP_OK)->click();
  ASSERT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_servers[4].Server(), QStringLiteral("host6"));
  EXPECT_EQ(dialog.m_servers[4].Alias(), QStringLiteral("プリンタ6"));
  EXPECT_TRUE(dialog.m_servers[99].IsEmpty());
}

TEST(FtpDlg, CopyPasteEnterAndTheSwitch) {
  CScriptedUIServices ui;
  SetUIServices(&ui);
  CFtpDlg dialog;
  CMyListCtrl* list = ShowWithServers(dialog, 1);
  EXPECT_FALSE(dialog.CanPaste());  // nothing copied yet
  SelectRow(list, 1);
  EXPECT_FALSE(dialog.CanCopy());   // a row without a server
  SelectRow(list, 0);
  ASSERT_TRUE(dialog.CanCopy());
  dialog.OnCopy();
  SelectRow(list, 2);
  dialog.OnPaste();
  EXPECT_EQ(CellText(list, 2, 1), QStringLiteral("host1"));
  EXPECT_EQ(CellText(list, 2, 3), QStringLiteral("プリンタ1"));
  // Enter in an edit stores all three edits into the row and keeps the dialog open.
  auto* queue = Control<QLineEdit>(dialog, IDC_FTP_QUEUE);
  queue->setFocus();
  queue->setText(QStringLiteral("raw"));
  QTest::keyClick(queue, Qt::Key_Return);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(CellText(list, 2, 2), QStringLiteral("raw"));

  // Switched on with every slot empty: refused with 139; switched off it closes.
  for (int row : {2, 0}) {
    SelectRow(list, row);
    dialog.OnDelete();
  }
  EXPECT_TRUE(CellText(list, 0, 1).isEmpty());
  Control<QPushButton>(dialog, IDC_FTP_OK)->click();
  EXPECT_TRUE(dialog.isVisible());
  ASSERT_EQ(ui.Messages().size(), 1u);
  EXPECT_EQ(ui.Messages()[0].text, LoadStringRes(139));
  Control<QCheckBox>(dialog, IDC_FTP_ENABLE)->setChecked(false);
  EXPECT_FALSE(list->isEnabled());
  EXPECT_EQ(list->GetSelectedCount(), 0);
  Control<QPushButton>(dialog, IDC_FTP_OK)->click();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.m_bEnable, 0);
  SetUIServices(nullptr);
}

// The server list is striped as the program's other lists are: tinted, white, tinted, ...
TEST(FtpDlg, ServerRowsAlternate) {
  CFtpDlg dialog;
  CMyListCtrl* list = ShowWithServers(dialog, 1);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog, 30000));
  const QImage shown = list->viewport()->grab().toImage();
  // Rows 1 to 4, away from the selected first row; an empty cell shows its background only.
  for (int row = 1; row <= 4; ++row) {
    QRect cell;
    ASSERT_TRUE(list->GetSubItemRect(row, 3, LVIR_BOUNDS, cell));
    const QPoint at = cell.topLeft() + QPoint(cell.width() - 3, cell.height() / 2);
    const QColor expected = ToQColor(row % 2 == 0 ? 0xEFE8E5 : 0xFFFFFF);
    EXPECT_EQ(shown.pixelColor(at * shown.devicePixelRatio()).rgb(), expected.rgb()) << row;
  }
}

TEST(LprSettingsCommand, OkStoresAndWritesCancelKeepsEverything) {
  CScriptedUIServices ui;
  CPellaro6App app;
  app.CreateMainWindow();
  SetUIServices(&ui);
  EXPECT_TRUE(CProfile::DeleteSection(ProfileScope::User, QStringLiteral("FTP_SERVERS")));
  app.m_nLprResult = 3;
  app.m_bScanning = 1;  // offered during a scan too
  app.MainFrame()->UpdateCommandStates();
  ASSERT_TRUE(app.MainFrame()->Command(ID_LPR_SETTINGS)->isEnabled());

  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    modal->findChild<QPushButton*>(QStringLiteral("2"))->click();
  });
  app.MainFrame()->Command(ID_LPR_SETTINGS)->trigger();
  EXPECT_EQ(app.m_nLprResult, 3);  // the last result stays shown
  EXPECT_TRUE(CProfile::Keys(ProfileScope::User, QStringLiteral("FTP_SERVERS")).isEmpty());

  QTimer::singleShot(0, [] {
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_NE(modal, nullptr);
    modal->findChild<QCheckBox*>(QStringLiteral("1202"))->setChecked(true);
    auto* server = modal->findChild<QLineEdit*>(QStringLiteral("1197"));
    server->setText(QStringLiteral("192.0.2.7"));
    modal->findChild<QLineEdit*>(QStringLiteral("1239"))->setText(QStringLiteral("図面"));
    QTest::keyClick(server, Qt::Key_Return);
    modal->findChild<QPushButton*>(QStringLiteral("1050"))->click();
  });
  app.MainFrame()->Command(ID_LPR_SETTINGS)->trigger();
  app.m_bScanning = 0;
  EXPECT_EQ(app.m_nLprResult, 0);
  EXPECT_EQ(app.m_bEnableLprPrint, 1);
  EXPECT_EQ(app.LprServers()[0].Server(), QStringLiteral("192.0.2.7"));
  EXPECT_EQ(app.LprServers()[0].Alias(), QStringLiteral("図面"));
  EXPECT_EQ(CProfile::GetProfileInt(QStringLiteral("Settings"), QStringLiteral("ENABLEFTPPRINT"), -1), 1);
  EXPECT_EQ(CProfile::Keys(ProfileScope::User, QStringLiteral("FTP_SERVERS")).size(), 300);
  EXPECT_EQ(LoadLprServerList()[0].Alias(), QStringLiteral("図面"));
  SetUIServices(nullptr);
}

}  // namespace
