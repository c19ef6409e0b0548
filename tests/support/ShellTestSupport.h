#pragma once

// Helpers of the application shell's tests: resources with chosen settings, a stand-in backend whose
// records can be counted, and a hand that answers alerts. Header-only: they need the application's
// libraries, which only the application's test programs link.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <memory>

#include "Platform/PropertyList.h"
#include "Services/ParseUnit.h"
#include "support/LoopbackServer.h"
#include "support/TestEnvironment.h"

namespace ShellTestSupport {

// Whether an alert's text is the sentence followed by the files, one a line, as an alert that lists paths
// shows them: each whole, or cut in the middle (an ellipsis between its start and its end).
inline bool namesFiles(const QString& shown, const QString& sentence, const QStringList& files) {
  const QStringList lines = shown.split(QLatin1Char('\n'));
  if (lines.size() != files.size() + 1 || lines.first() != sentence) return false;
  for (qsizetype i = 0; i < files.size(); ++i) {
    // Each path is isolated from the words around it.
    const QString& isolated = lines[i + 1];
    if (!isolated.startsWith(QChar(0x2068)) || !isolated.endsWith(QChar(0x2069))) return false;
    const QString line = isolated.mid(1, isolated.size() - 2);
    const QString& file = files[i];
    if (line == file) continue;
    const QStringList ends = line.split(QChar(0x2026));
    if (ends.size() != 2 || ends[0].isEmpty() || ends[1].isEmpty() || !file.startsWith(ends[0]) ||
        !file.endsWith(ends[1]) || ends[0].size() + ends[1].size() >= file.size()) {
      return false;
    }
  }
  return true;
}

// The build's resources, with the given Setting.plist entries replaced, for as long as the object lives.
// The files are links to the build's, so every table and image is the one the program ships.
class ShellResources {
 public:
  explicit ShellResources(const QVariantMap& settings = {}) {
    static int counter = 0;
    path_ = TestEnvironment::makeFolder(QStringLiteral("shell-resources-%1").arg(++counter));
    const QDir built(QStringLiteral(QUILLON_BUILD_RESOURCES));
    for (const QFileInfo& entry :
         built.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
      if (entry.fileName() == QLatin1String("Setting.plist")) continue;
      QFile::link(entry.absoluteFilePath(), path_ + "/" + entry.fileName());
    }
    QVariantMap values = PropertyList::readDictionary(built.filePath(QStringLiteral("Setting.plist")));
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) values.insert(it.key(), it.value());
    EXPECT_TRUE(PropertyList::write(values, path_ + "/Setting.plist"));
    previous_ = qgetenv("QUILLON_RESOURCES");
    qputenv("QUILLON_RESOURCES", path_.toLocal8Bit());
  }
  ~ShellResources() { qputenv("QUILLON_RESOURCES", previous_); }
  ShellResources(const ShellResources&) = delete;
  ShellResources& operator=(const ShellResources&) = delete;

  QString path() const { return path_; }

  // Gives key another text in one language's table (language "en" or "ja"). Tables already loaded are
  // not reloaded: call before the first lookup, or reset the language service.
  void overrideString(const QString& language, const QString& key, const QString& value) {
    const QString folder = path_ + "/" + language + ".lproj";
    const QString table = folder + "/Localizable.strings";
    if (QFileInfo(folder).isSymLink()) {
      QFile::remove(folder);
      QDir().mkpath(folder);
      QFile::copy(QStringLiteral(QUILLON_BUILD_RESOURCES) + "/" + language + ".lproj/Localizable.strings",
                  table);
      QFile::setPermissions(table, QFile::ReadOwner | QFile::WriteOwner);
    }
    QFile file(table);
    ASSERT_TRUE(file.open(QIODevice::Append));
    auto quoted = [](QString text) {
      return '"' + text.replace('\\', QStringLiteral("\\\\")).replace('"', QStringLiteral("\\\"")) + '"';
    };
    // A later entry replaces an earlier one with the same key.
    file.write(("\n" + quoted(key) + " = " + quoted(value) + ";\n").toUtf8());
  }

 private:
  QString path_;
  QByteArray previous_;
};

// A backend that takes every record and never answers, so that each one stays with the client; events()
// stops the client, which puts them all in its queue file, and reads them back in the order sent. Make it
// before the process's first event: the client reads its address only then.
class EventStub {
 public:
  // settings: further Setting.plist entries for the test.
  explicit EventStub(QVariantMap settings = {}) {
    // The event client lives once per process and keeps one queue: what earlier tests of this process
    // recorded (queued, or still being built) is not this stub's.
    ParseUnit::queueUnsentRecords();
    QFile::remove(ParseUnit::queuePath());
    EXPECT_TRUE(server_.start());
    server_.setRouteHold(QStringLiteral("/parse/classes/ZelEvent"));
    settings.insert(QStringLiteral("parse_link"), server_.url(QStringLiteral("/parse")));
    settings.insert(QStringLiteral("parse_app_id"),
                    QStringLiteral("ShellTestApplicationId0123456789abcdefgh"));
    resources_ = std::make_unique<ShellResources>(settings);
  }

  // Every record sent so far, oldest first. From the first call on, new records go straight to the queue.
  QList<QJsonObject> records() const {
    ParseUnit::queueUnsentRecords();
    QList<QJsonObject> found;
    QFile file(ParseUnit::queuePath());
    if (!file.open(QIODevice::ReadOnly)) return found;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (!line.trimmed().isEmpty()) {
        found << QJsonDocument::fromJson(line).object().value(QStringLiteral("record")).toObject();
      }
    }
    return found;
  }

  QStringList events() const {
    QStringList names;
    for (const QJsonObject& record : records()) names << record.value(QStringLiteral("event")).toString();
    return names;
  }

  int count(const QString& event) const { return int(events().count(event)); }

  ShellResources& resources() { return *resources_; }

 private:
  LoopbackServer server_;
  std::unique_ptr<ShellResources> resources_;
};

// Answers every application-modal message box as it opens, with the button whose text is given (the
// default button when the text is empty), and keeps what each one said.
class AlertAnswerer {
 public:
  struct Alert {
    QString text;
    QString informativeText;
    QStringList buttons;  // left to right
  };

  explicit AlertAnswerer(QString buttonText = {}) : buttonText_(std::move(buttonText)) {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
    timer_.start();
  }

  void setButtonText(const QString& text) { buttonText_ = text; }
  // While held, alerts stay up (for a picture of one, say).
  void hold(bool held) { held ? timer_.stop() : timer_.start(); }
  QList<Alert> alerts() const { return alerts_; }

 private:
  void answer() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || box == answered_) return;
    answered_ = box;
    Alert alert{box->text(), box->informativeText(), {}};
    QList<QAbstractButton*> buttons = box->buttons();
    std::sort(buttons.begin(), buttons.end(),
              [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
    QAbstractButton* chosen = static_cast<QAbstractButton*>(box->defaultButton());
    for (QAbstractButton* button : buttons) {
      alert.buttons << button->text();
      if (!buttonText_.isEmpty() && button->text() == buttonText_) chosen = button;
    }
    alerts_ << alert;
    if (chosen) chosen->click();
  }

  QString buttonText_;
  QTimer timer_;
  QPointer<QMessageBox> answered_;
  QList<Alert> alerts_;
};

}  // namespace ShellTestSupport
