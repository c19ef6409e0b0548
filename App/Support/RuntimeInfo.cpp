#include "App/Support/RuntimeInfo.h"

#include <dlfcn.h>
#include <sys/utsname.h>

#include <QFileInfo>
#include <QSysInfo>
#include <atomic>

#include "Platform/Bundle.h"

// GoogleTest's base class testing::Test, by the name of its type information. The reference is weak: in the
// program it stays null, in a test program that links GoogleTest statically it is the class's own.
extern "C" const char quillonTestBaseClassInfo __asm__("_ZTIN7testing4TestE") __attribute__((weak));

namespace {

bool testRunnerLinked() {
  if (&quillonTestBaseClassInfo != nullptr) return true;
  // A GoogleTest built as a shared library is found among the loaded libraries instead.
  return dlsym(RTLD_DEFAULT, "_ZTIN7testing4TestE") != nullptr;
}

std::atomic<bool>& unitTestingFlag() {
  static std::atomic<bool> flag(testRunnerLinked());
  return flag;
}

bool isControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

}  // namespace

bool RuntimeInfo::readSwitch(const char* variable) {
  if (!qEnvironmentVariableIsSet(variable)) return qstrcmp(variable, Constants::isLoggingEnabled) == 0;
  const QString value = qEnvironmentVariable(variable).trimmed().toLower();
  return value == QLatin1String("yes") || value == QLatin1String("true");
}

bool RuntimeInfo::isPlaygroundTesting() {
  static const bool on = readSwitch(Constants::isPlaygroundTesting);
  return on;
}

bool RuntimeInfo::isUITestingMode() {
  static const bool on = readSwitch(Constants::isUITestingMode);
  return on;
}

bool RuntimeInfo::isLoggingEnabled() {
  static const bool on = readSwitch(Constants::isLoggingEnabled);
  return on;
}

bool RuntimeInfo::isTracingEnabled() {
  static const bool on = readSwitch(Constants::isTracingEnabled);
  return on;
}

bool RuntimeInfo::isNetworkTracingEnabled() {
  static const bool on = readSwitch(Constants::isNetworkTracingEnabled);
  return on;
}

bool RuntimeInfo::isInMemoryStore() {
  static const bool on = readSwitch(Constants::isInMemoryStore);
  return on;
}

bool RuntimeInfo::isStubsDisabled() {
  static const bool on = readSwitch(Constants::isStubsDisabled);
  return on;
}

bool RuntimeInfo::shouldAssertOnAmbiguousLayout() {
  static const bool on = readSwitch(Constants::shouldAssertOnAmbiguousLayout);
  return on;
}

bool RuntimeInfo::isReferenceTest() {
  static const bool on = readSwitch(Constants::isReferenceTest);
  return on;
}

bool RuntimeInfo::isUnitTesting() {
  return unitTestingFlag().load();
}

void RuntimeInfo::setUnitTesting(bool unitTesting) {
  unitTestingFlag().store(unitTesting);
}

bool RuntimeInfo::isDeveloperToolsBundle() {
  static const bool on = Bundle::main().bundleIdentifier().startsWith(QLatin1String(developerToolsPrefix));
  return on;
}

bool RuntimeInfo::isTesting() {
  return isUnitTesting() || isUITestingMode() || isPlaygroundTesting();
}

bool RuntimeInfo::isOnBuildMachine() {
  // The build names this file by its absolute path: __FILE__ may be relative, since the compiler cache
  // rewrites paths to keep its entries shareable between checkouts.
  static const bool on = QFileInfo::exists(QStringLiteral(QUILLON_RUNTIME_INFO_SOURCE));
  return on;
}

bool RuntimeInfo::isPreviewing() {
  return false;
}

QString RuntimeInfo::hostName() {
  static const QString name = [] {
    const QString host = QSysInfo::machineHostName();
    return host.isEmpty() ? QStringLiteral("localhost") : host;
  }();
  return name;
}

std::optional<QString> RuntimeInfo::machineArchitecture() {
  static const std::optional<QString> architecture = []() -> std::optional<QString> {
    utsname system{};
    if (uname(&system) != 0) return std::nullopt;
    return machineArchitecture(QByteArray(system.machine));
  }();
  return architecture;
}

std::optional<QString> RuntimeInfo::machineArchitecture(const QByteArray& unameMachine) {
  for (const char c : unameMachine) {
    if (static_cast<unsigned char>(c) > 0x7f) return std::nullopt;
  }
  qsizetype begin = 0;
  qsizetype end = unameMachine.size();
  while (begin < end && isControl(unameMachine.at(begin))) ++begin;
  while (end > begin && isControl(unameMachine.at(end - 1))) --end;
  return QString::fromLatin1(unameMachine.mid(begin, end - begin));
}
