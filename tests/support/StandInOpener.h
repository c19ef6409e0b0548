#pragma once

// A stand-in for the desktop's opener (xdg-open), first on PATH while it lives, so that no test ever starts a
// real file manager. It notes every address it is given; it succeeds, fails the way xdg-open fails on a
// desktop that cannot open folders ("no method available", status 3), or is missing altogether. Either
// outcome may come late: a busy machine takes seconds to say "no method available", and on a desktop it
// does not know, xdg-open runs the file manager in the foreground and ends only when its window closes.
#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "support/TestEnvironment.h"

class StandInOpener {
 public:
  enum class Kind { Succeeds, Fails, SucceedsSlowly, FailsSlowly, Missing };

  explicit StandInOpener(Kind kind) {
    static int made = 0;
    folder_ = TestEnvironment::makeFolder(QStringLiteral("opener-%1").arg(++made));
    calls_ = folder_ + QStringLiteral("/calls.txt");
    if (kind != Kind::Missing) {
      QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + calls_.toLocal8Bit() + "'\n";
      if (kind == Kind::SucceedsSlowly || kind == Kind::FailsSlowly) script += "sleep 3.5\n";
      if (kind == Kind::Fails || kind == Kind::FailsSlowly) {
        script += "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3\n";
      }
      const QString opener = folder_ + QStringLiteral("/xdg-open");
      TestEnvironment::writeFile(opener, script);
      QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    previousPath_ = qgetenv("PATH");
    // A missing opener: nothing else on PATH either, so the real one is not found.
    qputenv("PATH",
            kind == Kind::Missing ? folder_.toLocal8Bit() : folder_.toLocal8Bit() + ':' + previousPath_);
  }
  ~StandInOpener() { qputenv("PATH", previousPath_); }
  StandInOpener(const StandInOpener&) = delete;
  StandInOpener& operator=(const StandInOpener&) = delete;

  // Every address the opener was given, in order.
  QStringList calls() const {
    QFile file(calls_);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
  }

  // The address the opener is given for a folder.
  static QString addressOfFolder(const QString& folder) {
    return QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
  }

 private:
  QString folder_;
  QString calls_;
  QByteArray previousPath_;
};
