// Driver results in messages, their names, and the driver call log.

#include <QRegularExpression>
#include <map>

#include "scan/daicodes.h"
#include "scantestsupport.h"

namespace {

class DriverCodes : public ScanBench {
 protected:
  // A session with an open device, so that sense codes can be asked for.
  std::unique_ptr<CUSBKORVEL> OpenSession() {
    auto s = MakeSession();
    const char16_t name[] = u"x";
    const char16_t* names[1] = {name};
    EXPECT_EQ(daiOpenMulti(names, 1, 0, 1, nullptr, &s->m_hDevice), DAI_OK);
    return s;
  }
  QStringList LogLines() {
    const QString text = QString::fromUtf8(ReadAll(GetScannerErrorLogPath()));
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
  }
};

TEST_F(DriverCodes, ResultsAndSenseCodesChooseTheMessageAndWhetherItIsAQuestion) {
  struct Case {
    uint32_t result;
    uint32_t sense;
    int message;
    bool question;
  } cases[] = {
      {DAI_IITDETECTION_NG, 0, 111, false},
      {DAI_ERR_ETC, 0, 1037, false},
      {DAI_ERR_LOCKWAIT, 0, 1037, false},
      {DAI_ERR_NON_READDATA, 0, 1037, false},
      {DAI_ERR_MODECHANGE_ERROR, 0, 1040, true},
      {0x06000000, 0, 1039, false},
      {0x02000000, 0x02040000, 1030, false},
      {0x02000000, 0x02040100, 1031, true},
      {0x02000000, 0x02040200, 1032, true},
      {0x02000000, 0x02049000, 1033, true},
      {0x03000000, 0x02150100, 1034, false},
      {0x03000000, 0x033B8000, 1035, true},
      {0x03000000, 0x03000000, 1035, true},
      {0x03000000, 0x033B8100, 1036, true},
      {0x04000000, 0x04080100, 1037, false},
      {0x06000000, 0, 1039, false},
      {0x08000000, 0x06290000, 1039, false},
      {0x05000000, 0x05240000, 1038, false},
  };
  auto s = OpenSession();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    m_ui.Clear();
    // Only the device errors ask for their sense code.
    if (c.result >= 0x01000000 && c.result != 0x06000000) daisim::PushResult("daiGetIITLastError", c.sense);
    m_ui.PushAnswer(IDYES);
    const int answer = s->ShowScannerError(c.result, QStringLiteral("daiScan"));
    ASSERT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(m_ui.Messages()[0].text, Text(c.message));
    EXPECT_EQ((m_ui.Messages()[0].type & MB_TYPEMASK) == MB_YESNO, c.question);
    EXPECT_EQ(answer, c.question ? 1 : 0);
    if (!c.question) m_ui.Clear();  // the unused answer
  }
}

TEST_F(DriverCodes, QuestionsBecomeErrorBoxesWhenNoQuestionIsAllowed) {
  auto s = OpenSession();
  EXPECT_EQ(s->ShowScannerError(DAI_ERR_MODECHANGE_ERROR, QString(), true), 0);
  ASSERT_EQ(m_ui.Messages().size(), 1u);
  EXPECT_EQ(m_ui.Messages()[0].text, Text(1040));
  EXPECT_EQ(m_ui.Messages()[0].type & MB_TYPEMASK, unsigned(MB_OK));
}

TEST_F(DriverCodes, UnknownResultsShowTheFunctionAndTheResultName) {
  auto s = OpenSession();
  s->ShowScannerError(DAI_TRANSFER, QStringLiteral("daiScan"));
  s->ShowScannerError(0x12345678, QString());
  daisim::PushResult("daiGetIITLastError", 0x023A0000);  // a sense without a message
  s->ShowScannerError(0x02000000, QStringLiteral("daiRead"));
  EXPECT_EQ(Shown(), (QStringList{QStringLiteral("unknown scanner error\n\nAPI=daiScan\n\nDAI_TRANSFER"),
                                  QStringLiteral("unknown scanner error\n\n\n\n12345678"),
                                  QStringLiteral("unknown scanner error\n\nAPI=daiRead\n\nDAI_ERR_IIT_MEDIUMERROR")}));
}

TEST_F(DriverCodes, NamesOfResultsAndSenseCodes) {
  EXPECT_EQ(GetDaiResultName(0), "DAI_OK");
  EXPECT_EQ(GetDaiResultName(154), "DAI_ERR_IIT_LOCKED");
  EXPECT_EQ(GetDaiResultName(0x07000000), "DAI_ERR_IIT_ABORTEDCOMMAND");
  EXPECT_EQ(GetDaiResultName(139), "0000008B");
  EXPECT_EQ(GetDaiSenseCodeName(0x0B3B0900), "DAI_ERR_IIT_READ_PAST_END_OF_MEDIUM");
  EXPECT_EQ(GetDaiSenseCodeName(0), "DAI_ERR_IIT_NON");
  EXPECT_EQ(GetDaiSenseCodeName(0x0ABCDE00), "0ABCDE00");
}

TEST_F(DriverCodes, CallLogWritesItsLinesByLevel) {
  auto s = OpenSession();
  auto logSome = [&] {
    QFile::remove(GetScannerErrorLogPath());
    s->LogDaiCall(DAI_OK, QStringLiteral("daiScan"));
    s->LogDaiCall(DAI_END, QStringLiteral("daiRead"));
    s->LogDaiCall(DAI_READY, QStringLiteral("daiScanReady"));
    daisim::PushResult("daiGetIITLastError", 0x033B8000);
    s->LogDaiCall(0x03000000, QStringLiteral("daiRead"));
    s->LogDaiCall(0x01000000, QStringLiteral("daiScan"));
    return LogLines();
  };
  const QRegularExpression stamp(QStringLiteral("^\\d{4}/\\d{2}/\\d{2}_\\d{2}:\\d{2}:\\d{2}:\\d{3},"));
  auto strip = [&](QStringList lines) {
    for (QString& l : lines) {
      EXPECT_TRUE(stamp.match(l).hasMatch()) << l.toStdString();
      l.remove(stamp);
    }
    return lines;
  };

  SetLogLevel(0);  // a hardware error of a read is logged even now
  EXPECT_EQ(strip(logSome()), QStringList{QStringLiteral("daiRead,DAI_ERR_IIT_HARDWAREERROR,DAI_ERR_IIT_DOCUMENT_JAM")});
  SetLogLevel(1);  // everything that is not DAI_OK
  EXPECT_EQ(strip(logSome()), (QStringList{QStringLiteral("daiRead,DAI_END,"), QStringLiteral("daiScanReady,DAI_READY,"),
                                          QStringLiteral("daiRead,DAI_ERR_IIT_HARDWAREERROR,DAI_ERR_IIT_DOCUMENT_JAM"),
                                          QStringLiteral("daiScan,DAI_ERR_IIT_NOTREADY,")}));
  SetLogLevel(2);
  EXPECT_EQ(strip(logSome()).first(), QStringLiteral("daiScan,DAI_OK,"));
  EXPECT_EQ(LogLines().size(), 5);
}

TEST_F(DriverCodes, LevelTwoLogsEveryPollOfARun) {
  SetLogLevel(2);
  daisim::AddSheet(210, 297);
  for (int i = 0; i < 3; ++i) daisim::PushResult("daiScanReady", DAI_READY);
  for (int i = 0; i < 2; ++i) daisim::PushResult("daiScan", DAI_READY);
  for (int i = 0; i < 2; ++i) daisim::PushResult("daiGetScanResult", DAI_READY);
  daisim::SetHeightDelay(2);
  m_owner.m_param.sizeMode = 3;
  m_owner.m_param.resolution = 100;
  m_owner.m_onPage = [this](CUSBKORVEL&) {
    App().m_bScanning = 0;
    return 1;
  };
  Run();
  ASSERT_EQ(m_owner.m_pages.size(), 1u);
  std::map<std::string, int> logged;
  for (const QString& line : LogLines()) ++logged[line.section(u',', 1, 1).toStdString()];
  std::map<std::string, int> called;
  for (const std::string& fn : Calls()) ++called[fn];
  called["daiOpen"] = called["daiOpenMulti"];  // logged under the name of the open step
  called.erase("daiOpenMulti");
  --called["daiGetWindowParam"];  // the device's current window is fetched without a line
  EXPECT_EQ(logged, called);
  EXPECT_GE(logged["daiScanReady"], 4);
  EXPECT_GE(logged["daiGetScanResult"], 5);
}

TEST_F(DriverCodes, LevelTwoLogsEveryCallOfARunUnderItsName) {
  SetLogLevel(2);
  daisim::PushResult("daiOpenMulti", DAI_CANCEL);
  Run();
  const QString log = QString::fromUtf8(ReadAll(GetScannerErrorLogPath()));
  EXPECT_TRUE(log.contains(QStringLiteral(",daiOpen,DAI_CANCEL,\r\n"))) << log.toStdString();
}

}  // namespace
