#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Facts about how this process runs, each read once on first use: switches from the environment, whether a
// test runner hosts the process, and the host's name and machine. Safe to read from any thread.
class RuntimeInfo {
 public:
  // The environment variables of the switches below.
  struct Constants {
    static constexpr const char* isPlaygroundTesting = "app.runtime.isPlaygroundTesting";
    static constexpr const char* isUITestingMode = "app.runtime.isUITestingMode";
    static constexpr const char* isLoggingEnabled = "app.runtime.isLoggingEnabled";
    static constexpr const char* isTracingEnabled = "app.runtime.isTracingEnabled";
    static constexpr const char* isNetworkTracingEnabled = "app.runtime.isNetworkTracingEnabled";
    static constexpr const char* isInMemoryStore = "app.runtime.isInMemoryStore";
    static constexpr const char* isStubsDisabled = "app.runtime.isStubsDisabled";
    static constexpr const char* shouldAssertOnAmbiguousLayout = "app.runtime.shouldAssertOnAmbiguousLayout";
    static constexpr const char* isReferenceTest = "app.runtime.isReferenceTest";
  };

  // The reverse-domain prefix of Qt's developer tools.
  static constexpr const char* developerToolsPrefix = "org.qt-project.";

  // The switch of one of the Constants as the environment sets it now: on when the variable, trimmed and
  // lower-cased, reads "yes" or "true", off for any other value. An absent variable leaves the switch off,
  // but for isLoggingEnabled, which is then on.
  static bool readSwitch(const char* variable);

  static bool isPlaygroundTesting();
  static bool isUITestingMode();
  // On unless the variable says otherwise.
  static bool isLoggingEnabled();
  static bool isTracingEnabled();
  static bool isNetworkTracingEnabled();
  static bool isInMemoryStore();
  static bool isStubsDisabled();
  static bool shouldAssertOnAmbiguousLayout();
  static bool isReferenceTest();

  // Whether the unit-test runner's base class is linked into this process; a test may say otherwise.
  static bool isUnitTesting();
  static void setUnitTesting(bool unitTesting);
  // Whether the bundle identifier begins with developerToolsPrefix.
  static bool isDeveloperToolsBundle();
  // Whether any test runs this process: unit tests, interface tests or a playground. Follows
  // setUnitTesting().
  static bool isTesting();
  // Whether this type's source file still lies where it was compiled, i.e. the program runs on the machine
  // and in the checkout that built it.
  static bool isOnBuildMachine();
  // No designer tool hosts this program for a live preview, so this is never on.
  static bool isPreviewing();

  // The host's name, or "localhost" when it has none.
  static QString hostName();
  // The machine field of uname(2) ("x86_64", "aarch64"), without control characters; none when it is not
  // ASCII or cannot be read.
  static std::optional<QString> machineArchitecture();
  static std::optional<QString> machineArchitecture(const QByteArray& unameMachine);
};
