/*
 * Checks how RuntimeInfo reads its environment switches, its unit-test flag and facts of the
 * machine, and how BuildInfo judges receipt paths. The first test calls readSwitch directly,
 * setting or unsetting one variable per case and unsetting it again afterwards. The second test
 * sets every switch at once and reads the accessors twice, showing that they keep their first
 * reading for the rest of the process. Because those readings stay cached, the values chosen there
 * keep the testing switches off for the unit-test flag test that runs later in the same process.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "Services/Support/BuildInfo.h"
#include "Services/Support/RuntimeInfo.h"

namespace {

using Constants = RuntimeInfo::Constants;

// Every switch constant, in the same order as the accessors read in the second test. The first
// test builds one unset case from each.
const char* const kSwitches[] = {Constants::isPlaygroundTesting,     Constants::isUITestingMode,
                                 Constants::isLoggingEnabled,        Constants::isTracingEnabled,
                                 Constants::isNetworkTracingEnabled, Constants::isInMemoryStore,
                                 Constants::isStubsDisabled,         Constants::shouldAssertOnAmbiguousLayout,
                                 Constants::isReferenceTest};

// An empty optional unsets the variable, so an empty value can be tested apart from an absent one.
void setSwitch(const char* variable, const std::optional<QByteArray>& value) {
  if (value) {
    qputenv(variable, *value);
  } else {
    qunsetenv(variable);
  }
}

}  // namespace

TEST(RuntimeInfo, SwitchesAreOnForYesOrTrueAndLoggingIsOnWhenUnset) {
  struct Case {
    const char* variable;
    std::optional<QByteArray> value;
    bool on;
  };
  std::vector<Case> cases;
  for (const char* variable : kSwitches) {
    // Unset means off for every switch except logging, which is on when unset. qstrcmp compares
    // the names' text, not their pointers.
    cases.push_back({variable, std::nullopt, qstrcmp(variable, Constants::isLoggingEnabled) == 0});
  }
  // Only yes or true turn a switch on, in any case and with surrounding spaces, tabs or line
  // breaks ignored. Here 1 and "yes please" are off, and an empty value turns logging off even
  // though logging is on when unset.
  cases.insert(cases.end(), {
                                {Constants::isUITestingMode, "yes", true},
                                {Constants::isUITestingMode, " TRUE\n", true},
                                {Constants::isUITestingMode, "\tYes\r\n", true},
                                {Constants::isUITestingMode, "no", false},
                                {Constants::isUITestingMode, "1", false},
                                {Constants::isUITestingMode, "yes please", false},
                                {Constants::isUITestingMode, "", false},
                                {Constants::isLoggingEnabled, "no", false},
                                {Constants::isLoggingEnabled, "", false},
                                {Constants::isLoggingEnabled, "false", false},
                                {Constants::isLoggingEnabled, " true ", true},
                            });
  for (const Case& c : cases) {
    setSwitch(c.variable, c.value);
    EXPECT_EQ(RuntimeInfo::readSwitch(c.variable), c.on)
        << c.variable << " = " << (c.value ? "\"" + c.value->toStdString() + "\"" : "(unset)");
    // Unsetting after each case keeps one case's value from reaching the next case, which may read
    // the same variable.
    qunsetenv(c.variable);
  }
}

TEST(RuntimeInfo, EachSwitchIsReadFromItsOwnVariableOnce) {
  // Neighbours differ, so a switch that reads another's variable shows. The testing switches stay off for
  // the unit-test flag's test in the same process.
  const std::vector<std::pair<const char*, QByteArray>> set{
      {Constants::isPlaygroundTesting, "no"},     {Constants::isUITestingMode, "no"},
      {Constants::isLoggingEnabled, "no"},        {Constants::isTracingEnabled, "yes"},
      {Constants::isNetworkTracingEnabled, "no"}, {Constants::isInMemoryStore, "true"},
      {Constants::isStubsDisabled, "no"},         {Constants::shouldAssertOnAmbiguousLayout, "yes"},
      {Constants::isReferenceTest, "no"}};
  for (const auto& [variable, value] : set) qputenv(variable, value);
  const auto read = [] {
    return std::vector<bool>{
        RuntimeInfo::isPlaygroundTesting(),     RuntimeInfo::isUITestingMode(),
        RuntimeInfo::isLoggingEnabled(),        RuntimeInfo::isTracingEnabled(),
        RuntimeInfo::isNetworkTracingEnabled(), RuntimeInfo::isInMemoryStore(),
        RuntimeInfo::isStubsDisabled(),         RuntimeInfo::shouldAssertOnAmbiguousLayout(),
        RuntimeInfo::isReferenceTest()};
  };
  // Only the values yes and true read as on. That makes tracing, the in-memory store and the
  // layout assertion true, in the accessors' order.
  const std::vector<bool> expected{false, false, false, true, false, true, false, true, false};
  EXPECT_EQ(read(), expected);
  // A change of the environment later is not seen.
  for (const auto& [variable, value] : set) qputenv(variable, value == "no" ? "yes" : "no");
  // Every value was flipped between the two readings, so an equal second reading shows that the
  // accessors answer from their cached first reading.
  EXPECT_EQ(read(), expected);
  // The cached readings stay as they are; unsetting only keeps these values away from later direct
  // reads of the environment.
  for (const auto& [variable, value] : set) qunsetenv(variable);
}

TEST(RuntimeInfo, TheUnitTestFlagSeesTheTestRunnerAndCanBeSet) {
  EXPECT_TRUE(RuntimeInfo::isUnitTesting()) << "GoogleTest runs this process";
  EXPECT_TRUE(RuntimeInfo::isTesting());
  // setUnitTesting overrides the detected flag, and isTesting follows it. The flag is set back to
  // true so that later tests still see a test run.
  RuntimeInfo::setUnitTesting(false);
  EXPECT_FALSE(RuntimeInfo::isUnitTesting());
  EXPECT_FALSE(RuntimeInfo::isTesting());
  RuntimeInfo::setUnitTesting(true);
  EXPECT_TRUE(RuntimeInfo::isUnitTesting());
  EXPECT_TRUE(RuntimeInfo::isTesting());
}

TEST(RuntimeInfo, FactsOfThisBuildAndMachine) {
  // Tests run from the build folder, away from the sources, so a relative path would not be found.
  EXPECT_TRUE(RuntimeInfo::isOnBuildMachine());
  EXPECT_FALSE(RuntimeInfo::isDeveloperToolsBundle());
  EXPECT_FALSE(RuntimeInfo::hostName().isEmpty());

  struct Case {
    QByteArray machine;
    std::optional<QString> architecture;
  };
  // machineArchitecture takes the raw machine name. A trailing line break and the third case's
  // extra bytes around the name are dropped, while the last case gives no value at all.
  const std::vector<Case> cases{
      {"x86_64", "x86_64"},
      {"aarch64\n", "aarch64"},
      {"\x01riscv64\x7f", "riscv64"},
      {"armv7l\xc3\xa9", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RuntimeInfo::machineArchitecture(c.machine), c.architecture) << c.machine.toStdString();
  }
  // Without an argument, the running machine's own name is read, and it must give a non-empty
  // answer.
  ASSERT_TRUE(RuntimeInfo::machineArchitecture().has_value());
  EXPECT_FALSE(RuntimeInfo::machineArchitecture()->isEmpty());
}

TEST(BuildInfo, OnlyATestReceiptMakesTheSandboxFlagAndLinuxHasNoReceipt) {
  // A path counts only when its last component is sandboxReceipt, with or without a trailing
  // slash. A matching folder higher up, a longer last name, or no path at all gives false.
  const std::vector<std::pair<std::optional<QString>, bool>> cases{
      {std::nullopt, false},
      {"/opt/Quillon/receipts/sandboxReceipt", true},
      {"/opt/Quillon/receipts/sandboxReceipt/", true},
      {"/opt/Quillon/receipts/receipt", false},
      {"/opt/Quillon/sandboxReceipt/receipt", false},
      {"/opt/Quillon/receipts/sandboxReceipt.old", false},
  };
  for (const auto& [path, sandbox] : cases) {
    EXPECT_EQ(BuildInfo::isSandboxReceipt(path), sandbox) << path.value_or("(none)").toStdString();
  }
  // With no receipt path on this platform, the defaults report neither a sandbox build nor a store
  // build.
  EXPECT_FALSE(BuildInfo::storeReceiptPath().has_value());
  EXPECT_FALSE(BuildInfo::isSandboxReceipt());
  EXPECT_FALSE(BuildInfo::isStoreBuild());
}
