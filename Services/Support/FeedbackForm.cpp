/*
 * Builds the feedback form's fields and posts them. send moves to a default-priority worker and
 * reads the feedback address from the settings there. It then either answers the completion on the
 * main thread with notSetUp, or hands the fields to NetworkUtil::post, which delivers its own
 * reply on the main thread.
 */
#include "Services/Support/FeedbackForm.h"

#include <QFile>

#include "Platform/Dispatch.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SystemFacts.h"

QVariantMap FeedbackForm::fields(const QString& email, const QString& content, const QString& attachPath) {
  QVariantMap fields;
  fields.insert(QStringLiteral("email"), email);
  fields.insert(QStringLiteral("content"), content);
  if (!attachPath.isEmpty()) {
    QFile file(attachPath);
    if (file.open(QIODevice::ReadOnly)) {
      // A QByteArray, not a QString: the log goes out byte for byte.
      const QByteArray bytes = file.readAll();
      // A read that fails partway leaves the field out rather than sending a cut-off log.
      if (file.error() == QFileDevice::NoError) fields.insert(QStringLiteral("file"), bytes);
    }
  }
  fields.insert(QStringLiteral("event"), QStringLiteral("feedback"));
  fields.insert(QStringLiteral("version"),
                SystemFacts::bundleText(QStringLiteral("CFBundleShortVersionString")));
  fields.insert(QStringLiteral("os"), SystemFacts::operatingSystemName());
  fields.insert(QStringLiteral("os_version"), SystemFacts::osVersionText());
  fields.insert(QStringLiteral("product"), SystemFacts::bundleText(QStringLiteral("Product Name")));
  return fields;
}

void FeedbackForm::send(const QString& email, const QString& content, const QString& attachPath,
                        NetworkUtil::Completion completion) {
  Dispatch::global(Dispatch::QoS::Default)
      .async([email, content, attachPath, completion = std::move(completion)] {
        const QString link = SettingInfo::value(QStringLiteral("feedback_local_link"));
        // SettingInfo::value answers the key itself for a missing setting, so only a setting that
        // is present but blank reaches this branch; a missing one is posted to and refused by
        // NetworkUtil as "Invalid URL".
        if (link.trimmed().isEmpty()) {
          Dispatch::main().async([completion] {
            if (completion) completion({{QStringLiteral("error"), QString::fromLatin1(notSetUp)}});
          });
          return;
        }
        // fields() runs here on the worker, so reading the log file never holds up the main
        // thread.
        NetworkUtil::post(link, fields(email, content, attachPath), completion);
      });
}
