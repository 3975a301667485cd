// The imaging progress scope: status pane, progress panes and bars, and the callbacks' steps.
#include "controls/imagingprogress.h"

#include "platform/uiservices.h"

#include <gtest/gtest.h>

#include <QObject>
#include <algorithm>
#include <functional>
#include <memory>

namespace {

// Records what the scope shows in the status bar.
class RecordingUI : public IUIServices {
 public:
  RecordingUI() { SetUIServices(this); }
  ~RecordingUI() override { SetUIServices(nullptr); }
  int MessageBox(const QString&, unsigned) override { return IDOK; }
  void SetStatusText(const QString& text) override { texts << text; }
  void SetProgressRange(int total) override { ranges.push_back(total); }
  void SetProgressPos(int pos) override { positions.push_back(pos); }
  QStringList texts;
  std::vector<int> ranges, positions;
};

class Bar : public QObject, public IProgressControl {
 public:
  void SetRange(int lower, int upper) override { range = {lower, upper}; }
  void SetPos(int pos) override { positions.push_back(pos); }
  void OffsetPos(int) override {}
  std::pair<int, int> range{-1, -1};
  std::vector<int> positions;
};

TEST(ImagingProgress, AScopeShowsItsWorkAndClearsItAtTheEnd) {
  RecordingUI ui;
  Bar bar, dialog;
  CImagingProgress::SetDialogProgress(&dialog);
  {
    CImagingProgress scope(&bar, 5000, false);
    EXPECT_EQ(ui.texts.last(), QStringLiteral("処理中"));
    EXPECT_EQ(ui.ranges.back(), 5000);
    EXPECT_EQ(bar.range, std::make_pair(0, 5000));
    EXPECT_EQ(dialog.range, std::make_pair(0, 5000)) << "the dialog's bar follows every scope";
    EXPECT_EQ(CImagingProgress::StatusProgress(), &bar);
  }
  EXPECT_EQ(ui.texts.last(), QString());
  EXPECT_EQ(ui.ranges.back(), -1);
  EXPECT_EQ(CImagingProgress::StatusProgress(), nullptr);
  // End, then the destructor: pane 2 is reset once, the text cleared both times.
  ui.ranges.clear();
  ui.texts.clear();
  {
    CImagingProgress scope(nullptr, 10, false);
    scope.End();
  }
  EXPECT_EQ(std::count(ui.ranges.begin(), ui.ranges.end(), -1), 1);
  EXPECT_EQ(ui.texts, QStringList({QStringLiteral("処理中"), QString(), QString()}));
  // A bar that is gone is no longer the current one.
  auto gone = std::make_unique<Bar>();
  CImagingProgress::SetStatusProgress(gone.get());
  gone.reset();
  EXPECT_EQ(CImagingProgress::StatusProgress(), nullptr);
  CImagingProgress::SetDialogProgress(nullptr);
}

TEST(ImagingProgress, CallbacksShowOnlyTheirSteps) {
  RecordingUI ui;
  Bar bar;
  CImagingProgress::SetStatusProgress(&bar);
  struct Case {
    const char* what;
    std::function<void()> report;
    std::vector<int> shown;  // pane 2 positions
  } cases[] = {
      {"status 5 %", [&] { CImagingProgress::ImagingStatusCallback(5, &bar); }, {}},
      {"status 95 %", [&] { CImagingProgress::ImagingStatusCallback(95, &bar); }, {}},
      {"status 0 and 100 %", [&] { CImagingProgress::ImagingStatusCallback(0, &bar), CImagingProgress::ImagingStatusCallback(100, &bar); }, {0, 100}},
      {"load row 999", [] { CImagingProgress::LoadProgressCallback(999); }, {}},
      {"load row 1000", [] { CImagingProgress::LoadProgressCallback(1000); }, {999}},
      {"save row 1000", [] { CImagingProgress::SaveRowsCallback(1000); }, {1000}},
      {"conversion step 0", [] { CImagingProgress::ConversionProgressCallback(1, 0, 10); }, {}},
      {"600 and 400 lines", [] { int n = 0; CImagingProgress::CumulativeProgressCallback(600, &n), CImagingProgress::CumulativeProgressCallback(400, &n); }, {999}},
      {"700 and 700 lines", [] { int n = 0; CImagingProgress::CumulativeProgressCallback(700, &n), CImagingProgress::CumulativeProgressCallback(700, &n); }, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ui.positions.clear();
    bar.positions.clear();
    c.report();
    EXPECT_EQ(ui.positions, c.shown);
  }
  CImagingProgress::SetStatusProgress(nullptr);
}

TEST(ImagingProgress, TheStatusCallbackIsOursOnlyWhileTheScopeLasts) {
  RecordingUI ui;
  Bar bar;
  int previous = 0;
  imaging::ImgSetStatusCallback([&](int) { ++previous; return 1; });
  {
    CImagingProgress scope(&bar, 100, true);
    imaging::ImgReportStatus(50, 100);
    EXPECT_EQ(bar.positions.back(), 50);
    EXPECT_EQ(previous, 0);
  }
  imaging::ImgReportStatus(50, 100);
  EXPECT_EQ(previous, 1);
  imaging::ImgSetStatusCallback(nullptr);
}

}  // namespace
