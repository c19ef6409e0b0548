/*
 * Builds a temporary resources folder holding the build's Info.plist and English and Japanese
 * string tables, and points QUILLON_RESOURCES at it. It then resets SwitchLanguageUtil so it loads
 * from there. The destructor resets the utility again, clears its preferred-languages provider and
 * load hook, and writes back the variable's value read at construction.
 */
#include "LanguageFixture.h"

#include <QFile>
#include <cstdlib>

#include "Services/Support/SwitchLanguageUtil.h"
#include "support/TestEnvironment.h"

LanguageFixture::LanguageFixture() {
  previous_ = qgetenv("QUILLON_RESOURCES");
  folder_ = TestEnvironment::makeFolder("language-fixture");
  QFile::copy(QStringLiteral(QUILLON_BUILD_RESOURCES) + "/Info.plist", folder_ + "/Info.plist");
  TestEnvironment::writeFile(folder_ + "/en.lproj/Localizable.strings", "\"hello\" = \"Hello\";\n");
  TestEnvironment::writeFile(folder_ + "/ja.lproj/Localizable.strings",
                             QString::fromUtf8("\"hello\" = \"こんにちは\";\n").toUtf8());
  setenv("QUILLON_RESOURCES", folder_.toLocal8Bit().constData(), 1);
  SwitchLanguageUtil::resetForTesting();
}

LanguageFixture::~LanguageFixture() {
  SwitchLanguageUtil::resetForTesting();
  SwitchLanguageUtil::setPreferredLanguagesProvider({});
  SwitchLanguageUtil::setLoadHook({});
  setenv("QUILLON_RESOURCES", previous_.constData(), 1);
}
