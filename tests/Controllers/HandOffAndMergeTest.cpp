// The converter hand-off set, the merge rule and cancelling a merge from its sheet.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QTest>
#include <QTimer>

#include "Controllers/Converter/MergeService.h"
#include "Fetchora/Convert/ConverterInfo.h"
#include "Services/AddToConvertServiceConfigure.h"
#include "Services/ConverterModuleService.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/MergeProcessService.h"
#include "Services/MergeSheetProtocol.h"
#include "support/ShellTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/Waits.h"

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace {

// Records every call made on it as a word in calls, in call order, so a test can compare the exact
// sequence the merge service produced.
class SheetRecorder : public QObject, public MergeSheetProtocol {
 public:
  void setCancelEnabled(bool enabled) override { calls.append(enabled ? "enabled" : "disabled"); }
  void dismiss() override { calls.append("dismissed"); }
  QStringList calls;
};

// Every job shares the same name, paths and count, so two jobs in a case differ only by the type
// given here.
std::shared_ptr<ConverterMetaInfo> jobOfType(const QString& type) {
  return std::make_shared<ConverterMetaInfo>("clip", "id", QUrl::fromLocalFile("/in/clip.mov"),
                                             QUrl::fromLocalFile("/out/clip.mp4"), 2, type, FormatDetail{});
}

}  // namespace

TEST(HandOff, AFileIsHandedOnceAndOnlyWhileItExists) {
  // A reference into the shared configuration, cleared before and after so no other test sees
  // entries left by this one.
  auto& handed = AddToConvertServiceConfigure::shared().toHandleURLs;
  handed.clear();
  const QString folder = TestEnvironment::makeFolder("handoff");
  const QString file = folder + "/clip 360p.mp4";
  ASSERT_TRUE(TestEnvironment::writeFile(file, "x"));

  // The same file twice, a path that was never written and an empty string: the expected set holds
  // one URL, so repeats collapse and absent or empty paths are not handed on.
  ConverterModuleService::add(file);
  ConverterModuleService::add(file);
  ConverterModuleService::add(folder + "/gone.mp4");
  ConverterModuleService::add(QString());

  EXPECT_EQ(handed, QSet<QUrl>{QUrl::fromLocalFile(file)});
  EXPECT_TRUE(ConverterModuleServiceBase::isAvailable());
  handed.clear();
}

TEST(MergeRule, OnlyJobsOfOneKindMerge) {
  struct Case {
    QStringList types;
    bool allowed;
  };
  // For example, two Audio jobs merge, but Audio with Media does not, nor two Video jobs, one job
  // alone or none.
  const Case cases[] = {
      {{"Audio", "Audio"}, true},  {{"Media", "Media", "Video"}, true}, {{"Audio"}, false},
      {{"Audio", "Media"}, false}, {{"Video", "Video"}, false},         {{}, false},
  };
  for (const Case& c : cases) {
    QList<std::shared_ptr<ConverterMetaInfo>> jobs;
    for (const QString& type : c.types) jobs.append(jobOfType(type));
    // Made inside the loop, so the alerts it counts belong to this case's check only.
    ShellTestSupport::AlertAnswerer answerer;
    EXPECT_EQ(MergeService::checkMergeAvailable(jobs), c.allowed) << c.types.join(",").toStdString();
    // A refusal explains the rule; an allowed merge asks nothing.
    EXPECT_EQ(answerer.alerts().size(), c.allowed ? 0 : 1) << c.types.join(",").toStdString();
  }
}

TEST(MergeCancel, IdleDismissesTheSheetRunningDisablesItsCancel) {
  SheetRecorder sheet;
  auto merge = std::make_shared<MergeProcessService>();
  merge->setProcessViewController(&sheet, &sheet);

  // Idle and with no runs listed, the sheet is dismissed, but only once the event loop runs the
  // queued step.
  merge->cancelMerge();
  EXPECT_TRUE(sheet.calls.isEmpty()) << "the step waits for the main queue";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.calls.isEmpty(); }, Waits::kBound));
  EXPECT_EQ(sheet.calls, QStringList{"dismissed"});

  sheet.calls.clear();
  // Running with no runs listed: only the cancel button is disabled, and the 50 ms wait leaves
  // room for a stray later call to show.
  merge->mergeState = true;
  merge->cancelMerge();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet.calls.isEmpty(); }, Waits::kBound));
  QTest::qWait(50);  // nothing else may follow without a run to stop
  EXPECT_EQ(sheet.calls, QStringList{"disabled"});

  // With a run listed the button comes back once Fetchora reports the stop (a job with no live run
  // reports at once).
  sheet.calls.clear();
  // Job 77 has no live run, so its stop is reported at once and the button is enabled again.
  merge->mergeInfos.append(std::make_shared<ConverterInfo>(77));
  merge->cancelMerge();
  ASSERT_TRUE(QTest::qWaitFor([&] { return sheet.calls.size() == 2; }, Waits::kBound));
  EXPECT_EQ(sheet.calls, (QStringList{"disabled", "enabled"}));
}

TEST(MergeCancel, AClosedSheetIsNotReached) {
  // Held by a unique_ptr so the sheet can be destroyed while the cancel step is still queued.
  auto sheet = std::make_unique<SheetRecorder>();
  auto merge = std::make_shared<MergeProcessService>();
  merge->setProcessViewController(sheet.get(), sheet.get());
  merge->cancelMerge();
  sheet.reset();
  // Once the sheet is gone the service returns no sheet, so the queued step has nothing to reach.
  EXPECT_EQ(merge->processViewController(), nullptr);
  QTest::qWait(20);  // the queued step runs against no sheet without harm
}
