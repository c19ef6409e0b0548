#include "TaskNote.h"

#include <fcntl.h>
#include <unistd.h>

#include <QJsonDocument>

#include "Fetchora/Process/OpenedFolder.h"

namespace Fetchora {

namespace {

// The name an earlier version gave it too, whose notes a launch still finishes.
const QByteArray kName = QByteArrayLiteral(".quillon-record");
const QByteArray kNewName = QByteArrayLiteral(".quillon-record.new");
// A note is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kLargest = 64 * 1024;

// A freed inode number is soon given again: with the size and the time of the last write (which a rename
// keeps) it tells the very file that was renamed from one that took its name since.
QString identity(const struct stat& file) {
  return QStringLiteral("%1 %2.%3")
      .arg(qint64(file.st_size))
      .arg(qint64(file.st_mtim.tv_sec))
      .arg(qint64(file.st_mtim.tv_nsec));
}

QByteArray noteText(const QString& target, const struct stat& file, const QJsonObject& record) {
  const QJsonObject note{
      {QStringLiteral("target"), target},
      // As text: a JSON number would lose the high bits of a large inode.
      {QStringLiteral("device"), QString::number(quint64(file.st_dev))},
      {QStringLiteral("inode"), QString::number(quint64(file.st_ino))},
      {QStringLiteral("identity"), identity(file)},
      {QStringLiteral("record"), record},
  };
  return QJsonDocument(note).toJson(QJsonDocument::Compact);
}

}  // namespace

const QByteArray& TaskNote::fileName() {
  return kName;
}

QString TaskNote::write(const OpenedFolder& work, const QString& target, const struct stat& file,
                        const QJsonObject& record) {
  QString why = work.writeNewFile(kNewName, noteText(target, file, record), false);
  if (why.isEmpty() && ::renameat(work.fd(), kNewName.constData(), work.fd(), kName.constData()) != 0) {
    why = OpenedFolder::systemError(errno);
    ::unlinkat(work.fd(), kNewName.constData(), 0);
  }
  return why;
}

bool TaskNote::isIn(const OpenedFolder& work) {
  struct stat info {};
  return work.stat(kName, &info);
}

TaskNote TaskNote::readFrom(const OpenedFolder& work) {
  const std::optional<QByteArray> bytes = work.readSmallFile(kName, kLargest);
  return TaskNote(bytes ? QJsonDocument::fromJson(*bytes).object() : QJsonObject());
}

QString TaskNote::target() const {
  return note_.value(QStringLiteral("target")).toString();
}

QJsonObject TaskNote::record() const {
  if (note_.contains(QStringLiteral("record"))) return note_.value(QStringLiteral("record")).toObject();
  QJsonObject record{{QStringLiteral("kind"), QStringLiteral("download")}};
  for (const char* key : {"title", "video", "audio", "subtitleFormat"}) {
    record.insert(QLatin1String(key), note_.value(QLatin1String(key)));
  }
  return record;
}

bool TaskNote::names(const struct stat& file) const {
  bool device = false;
  bool inode = false;
  return note_.value(QStringLiteral("device")).toString().toULongLong(&device) == quint64(file.st_dev) &&
         note_.value(QStringLiteral("inode")).toString().toULongLong(&inode) == quint64(file.st_ino) &&
         device && inode && note_.value(QStringLiteral("identity")).toString() == identity(file);
}

}  // namespace Fetchora
