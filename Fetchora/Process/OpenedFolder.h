#pragma once

#include <sys/stat.h>

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "Fetchora/Process/Descriptor.h"

namespace Fetchora {

// A folder of ours reached without following a link, and what is read, written and removed in it, through
// the folder opened and checked, never by its path again: a link put anywhere on the way or in the tree
// meanwhile leads nowhere. Closed, with errno set, when it could not be opened. Any thread; no lock.
class OpenedFolder {
 public:
  OpenedFolder() = default;

  // Opens folder (absolute) one name at a time from the root, refusing a link at every step: a link
  // anywhere on the way could put "the folder" wherever its maker wanted. The folders on the way are only
  // passed through (a parent may let the user in without letting him read it); the folder itself is opened
  // for reading.
  static OpenedFolder open(const QString& folder);
  // The folder name inside folder (absolute), reached without a link anywhere.
  static OpenedFolder openIn(const QString& folder, const QString& name);
  // A folder inside this one, opened for reading, never through a link.
  OpenedFolder inside(const QByteArray& name) const;

  int fd() const { return fd_.get(); }
  explicit operator bool() const { return bool(fd_); }
  void close() { fd_.reset(); }

  // The names in the folder, but "." and "..".
  QList<QByteArray> names() const;
  // What name in the folder is, the name itself when it is a link; false, with errno, when it is not there.
  bool stat(const QByteArray& name, struct stat* info) const;
  // Whether name in parent still is this folder.
  bool isNamed(const OpenedFolder& parent, const QByteArray& name) const;
  // A small plain file of the folder, read without following a link; none when it is not one.
  std::optional<QByteArray> readSmallFile(const QByteArray& name, qint64 largest) const;
  // The whole of bytes into a new file name, 0600, never through a link. Empty, or why not.
  QString writeNewFile(const QByteArray& name, const QByteArray& bytes, bool exclusive) const;
  // Removes what the folder holds but the names in kept; a sub-folder is opened inside its parent without
  // following a link. shown is the folder's path as a log line names it. False when anything is left.
  bool removeAllBut(const QSet<QByteArray>& kept, const QString& shown) const;
  // Removes the folder, empty by now, by its name in parent, only while that name still is this folder.
  // Empty, or why not.
  QString removeFrom(const OpenedFolder& parent, const QByteArray& name) const;

  static QString systemError(int error);
  // Why folder could not be opened, from the errno its opening left.
  static QString openFailure(const QString& folder, int error);
  static QByteArray encodedName(const QString& name);
  static bool sameFile(const struct stat& a, const struct stat& b);
  // The whole of bytes into fd: 0, or the error that stopped it.
  static int writeAll(int fd, const QByteArray& bytes);
  // The same, and fd is then closed.
  static int writeAllAndClose(int fd, const QByteArray& bytes);

  // Asked before each entry of a folder of ours is removed, by anything that removes one: false stops the
  // removal there, as a kill would.
  static bool removalGoesOn(const QString& path);
  // An empty function restores the plain removal.
  static void setRemovalStepForTesting(std::function<bool(const QString& path)> step);

 private:
  explicit OpenedFolder(Descriptor fd) : fd_(std::move(fd)) {}

  Descriptor fd_;
};

}  // namespace Fetchora
