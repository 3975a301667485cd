// Opening, locking, unlocking and closing the scanner.

#include "scantestsupport.h"

namespace {

class Opening : public ScanBench {};

TEST_F(Opening, OpenResultsGiveTheirMessageAndEndTheRunWithTheDeviceReleased) {
  struct Case {
    uint32_t result;
    int message;  // 0: none
  } cases[] = {{DAI_ERR_OLDVERSION_DAI, 109}, {DAI_ERR_OLDVERSION_STI, 110}, {DAI_CANCEL, 0},
               {DAI_ERR_INVALIDHANDLE, 2215}, {0x02000000, 2215}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    daisim::Reset();
    m_ui.Clear();
    m_owner.m_status.clear();
    daisim::PushResult("daiOpenMulti", c.result);
    Run();
    EXPECT_EQ(App().m_bScanning, 0);
    EXPECT_EQ(Shown(), c.message ? QStringList{Text(c.message)} : QStringList{});
    EXPECT_EQ(Count("daiLockEx"), 0);
    EXPECT_EQ(daisim::CloseCount(), 0);  // nothing was opened
    ASSERT_FALSE(m_owner.m_status.empty());
    EXPECT_EQ(m_owner.m_status.front(), 3512);
    EXPECT_EQ(m_owner.m_status.back(), 600);
  }
}

TEST_F(Opening, MissingColourCapabilityRefusesBeforeAnyLockAndClosesOnce) {
  struct Case {
    int colorMode;
    uint32_t caps;
    int message;
  } cases[] = {{4, DAI_CAP_FULLCOLOR | DAI_CAP_BW, 2222}, {5, DAI_CAP_GRAY | DAI_CAP_BW, 2223}};
  for (const Case& c : cases) {
    daisim::Reset();
    m_ui.Clear();
    daisim::SetCapabilities(c.caps);
    m_owner.m_param.colorMode = c.colorMode;
    Run();
    EXPECT_EQ(Shown(), QStringList{Text(c.message)});
    EXPECT_EQ(Count("daiLockEx"), 0);
    EXPECT_EQ(daisim::OpenCount(), 1);
    EXPECT_EQ(daisim::CloseCount(), 1);
    EXPECT_EQ(daisim::LiveRecords(), 0);
  }
}

TEST_F(Opening, LockQuestionsRetryOnYesAndEndOnNo) {
  struct Case {
    uint32_t result;
    int readMode;
    int question;
  } cases[] = {{DAI_TIMEOUT, 0, 1040},
               {DAI_ERR_MODECHANGE_ERROR, 0, 1040},
               {DAI_ERR_MODECHANGE_ERROR, 1, 1045},
               {0x06000000, 0, 1041},
               {0x05000000, 0, 1042},
               {DAI_ERR_IIT_LOCKED, 2, 1044}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    // Yes: the lock is tried again after half a second and the run goes on.
    daisim::Reset();
    m_ui.Clear();
    m_owner.m_param.readMode = c.readMode;
    daisim::PushResult("daiLockEx", c.result);
    m_ui.PushAnswer(IDYES);
    const int64_t before = m_clock.m_now;
    Run();
    EXPECT_EQ(Count("daiLockEx"), 2);
    EXPECT_GE(m_clock.m_now - before, 500);
    ASSERT_FALSE(m_ui.Messages().empty());
    EXPECT_EQ(m_ui.Messages()[0].text, Text(c.question));
    EXPECT_EQ(m_ui.Messages()[0].type & MB_TYPEMASK, unsigned(MB_YESNO));
    EXPECT_EQ(daisim::LastLockMode(), c.readMode + 1);

    // No: the opening ends; the stop sequence still unlocks, and "not locked" counts as
    // released.
    daisim::Reset();
    m_ui.Clear();
    daisim::PushResult("daiLockEx", c.result);
    m_ui.PushAnswer(IDNO);
    Run();
    EXPECT_EQ(Count("daiLockEx"), 1);
    EXPECT_EQ(Count("daiUnLock"), 1);
    EXPECT_EQ(m_ui.Messages().size(), 1u);
    EXPECT_EQ(daisim::CloseCount(), 1);
    EXPECT_FALSE(daisim::IsLocked());
  }
}

TEST_F(Opening, AnUnexpectedLockResultIsReportedAndEndsTheRun) {
  daisim::PushResult("daiLockEx", DAI_ERR_ETC);
  Run();
  EXPECT_EQ(Shown(), QStringList{Text(1037)});
  EXPECT_EQ(Count("daiLockEx"), 1);
  EXPECT_EQ(daisim::CloseCount(), 1);
}

TEST_F(Opening, ModeParametersAreSetToTheScanMode) {
  daisim::PushResult("daiScanReady", DAI_ERR_IIT_UNITATTENTION);  // end right after opening
  Run();
  const std::vector<uint8_t> mode = daisim::LastModeRecord();
  ASSERT_EQ(mode.size(), sizeof(daiModeParamRec));
  const uint32_t expected[4] = {2, 1, 600, 600};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(DaiGetBytes32(mode.data(), mode.size(), 4 + 4 * i), expected[i]);
  EXPECT_EQ(Shown(), QStringList{Text(1039)});
}

TEST_F(Opening, TheWaitCursorCoversTheOpeningButNoBoxOfIt) {
  // Each change of the cursor with the boxes shown and the driver calls made before it.
  struct Change {
    bool shown;
    size_t boxes;
    std::vector<std::string> calls;
  };
  struct Owner : CFakeOwner {
    void ShowWaitCursor(bool shown) override { changes.push_back({shown, ui->Messages().size(), Calls()}); }
    CScriptedUIServices* ui = nullptr;
    std::vector<Change> changes;
  };
  struct Case {
    const char* what;
    const char* function;  // scripted to fail, or nullptr
    uint32_t result;
    int answer;
    std::vector<std::pair<bool, size_t>> changes;  // (shown, boxes before it)
  } cases[] = {
      {"opened", nullptr, 0, 0, {{true, 0}, {false, 0}}},
      // Lifted while the operator is asked; back while the lock is tried again.
      {"lock question", "daiLockEx", DAI_TIMEOUT, IDYES, {{true, 0}, {false, 0}, {true, 1}, {false, 1}}},
      {"not connected", "daiOpenMulti", DAI_ERR_INVALIDHANDLE, 0, {{true, 0}, {false, 0}}},
      {"mode not read", "daiGetModeParam", DAI_ERR_ETC, 0, {{true, 0}, {false, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    daisim::Reset();
    m_ui.Clear();
    Owner owner;
    owner.ui = &m_ui;
    if (c.function) daisim::PushResult(c.function, c.result);
    if (c.answer) m_ui.PushAnswer(c.answer);
    auto s = std::make_unique<CUSBKORVEL>(&App(), &m_clock);
    s->m_pOwnerView = &owner;
    s->Init();
    App().m_bScanning = 1;
    s->OpenScanner();
    std::vector<std::pair<bool, size_t>> changes;
    for (const Change& ch : owner.changes) changes.emplace_back(ch.shown, ch.boxes);
    EXPECT_EQ(changes, c.changes);
    EXPECT_TRUE(owner.changes.front().calls.empty());  // before the scanner is touched
    EXPECT_EQ(m_ui.Messages().size(), c.function ? 1u : 0u);
    if (!c.function) {
      // Shown until the opening is complete.
      const std::vector<std::string> last{"daiGetModeParam", "daiSetModeParam", "daiGetInformation"};
      const std::vector<std::string>& calls = owner.changes.back().calls;
      ASSERT_GE(calls.size(), last.size());
      EXPECT_EQ(std::vector<std::string>(calls.end() - 3, calls.end()), last);
    }
  }
}

TEST_F(Opening, UnlockDrainsDataTheScannerStillHoldsThenReleases) {
  // The run ends after the sheet started but before it was read: the unlock finds the data.
  daisim::AddSheet(210, 297);
  daisim::PushResult("daiSetWindowParam", DAI_ERR_ETC);  // the window is refused
  daisim::ClearCalls();
  Run();
  EXPECT_GT(daisim::DrainedBytes(), 0u);
  EXPECT_EQ(Count("daiUnLock"), 2);
  EXPECT_FALSE(daisim::IsLocked());
  EXPECT_EQ(daisim::CloseCount(), 1);
  EXPECT_EQ(daisim::LiveRecords(), 0);
}

TEST_F(Opening, AnUnlockThatKeepsFailingGivesUpAfterBoundedRetries) {
  for (int i = 0; i < 20; ++i) daisim::PushResult("daiUnLock", DAI_ERR_ETC);
  daisim::PushResult("daiScanReady", DAI_ERR_IIT_UNITATTENTION);
  Run();
  const QStringList shown = Shown();
  EXPECT_GE(shown.count(Text(1031)), 1);
  EXPECT_LE(Count("daiUnLock"), 10);
  EXPECT_EQ(daisim::CloseCount(), 1);
}

}  // namespace
