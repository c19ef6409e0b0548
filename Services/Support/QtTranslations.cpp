#include "Services/Support/QtTranslations.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QTranslator>

#include "Services/Support/SwitchLanguageUtil.h"

namespace QtTranslations {

namespace {

QPointer<QTranslator> gInstalled;
QString gLanguage = QStringLiteral("en");

}  // namespace

void follow() {
  const QString language = SwitchLanguageUtil::currentLanguage();
  if (language == gLanguage) return;
  if (gInstalled) {
    QCoreApplication::removeTranslator(gInstalled);
    delete gInstalled;
  }
  gLanguage = language;
  if (language != QLatin1String("en")) {
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale(language), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
      QCoreApplication::installTranslator(translator);
      gInstalled = translator;
    } else {
      // Qt's words stay English; ours still follow the language.
      delete translator;
    }
  }
  // Qt only posts the change; a dialog made before it is delivered would be told it later and say Qt's
  // words again over the ones its maker gave it.
  QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::LanguageChange);
}

}  // namespace QtTranslations
