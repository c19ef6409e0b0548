#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "Fetchora/Process/RunClaims.h"

// ffmpeg writes a hidden file beside its target while it runs; the target itself appears only once the run
// succeeded. These find those files in tests.

// The hidden file written in place of target ("" when there is none).
inline QString temporaryOutputOf(const QString& target) {
  const QFileInfo info(target);
  const QStringList names =
      info.dir().entryList({"." + info.fileName() + ".quillon-*"}, QDir::Files | QDir::Hidden);
  return names.isEmpty() ? QString() : info.dir().filePath(names.first());
}

// Every hidden temporary output in a folder.
inline QStringList temporaryOutputsIn(const QString& folder) {
  return QDir(folder).entryList({"*.quillon-*"}, QDir::Files | QDir::Hidden);
}

// Keeps this run's list of claimed temporary outputs from being written while it lives: a folder stands
// where the list's new copy goes before it takes the list's place.
class ClaimsListBlocked {
 public:
  ClaimsListBlocked()
      : path_(Fetchora::RunClaims::dataFolder() + "/.fetchora-owner-" + Fetchora::RunClaims::token() +
              ".claims.new") {
    QDir().mkpath(path_);
  }
  ~ClaimsListBlocked() { QDir().rmdir(path_); }
  ClaimsListBlocked(const ClaimsListBlocked&) = delete;
  ClaimsListBlocked& operator=(const ClaimsListBlocked&) = delete;

 private:
  const QString path_;
};
