#include "Services/PendingRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <cerrno>
#include <cstring>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Media/MediaProbe.h"
#include "Fetchora/Process/PathWithin.h"
#include "Services/DownloadProcessService.h"
#include "Services/InfoConvertService.h"
#include "Services/Models/DownloadedInfoTable.h"

namespace PendingRecord {

namespace {

namespace PathWithin = Fetchora::PathWithin;

// A note is a few hundred bytes; anything far larger is not one of ours.
constexpr qint64 kLargestNote = 64 * 1024;

QString systemError(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

QString notePath(const QString& workFolder) {
  return QDir::cleanPath(workFolder) + QLatin1Char('/') + fileName();
}

// The whole of bytes into a new file at path, 0600, never through a link.
QString writeNew(const QString& path, const QByteArray& bytes) {
  const QByteArray name = QFile::encodeName(path);
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return path + QStringLiteral(": ") + systemError(errno);
  int error = 0;
  for (qsizetype done = 0; error == 0 && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? errno : EIO;
    if (n > 0) done += n;
  }
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error != 0) {
    ::unlink(name.constData());
    return path + QStringLiteral(": ") + systemError(error);
  }
  return {};
}

// A freed inode number is soon given again: with the size and the time of the last write (which a rename
// keeps) it tells the very file that was renamed from one that took its name since.
QString identity(const struct stat& file) {
  return QStringLiteral("%1 %2.%3")
      .arg(qint64(file.st_size))
      .arg(qint64(file.st_mtim.tv_sec))
      .arg(qint64(file.st_mtim.tv_nsec));
}

QByteArray readNote(const QString& path) {
  QFile file(path);
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 || !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (fd >= 0) ::close(fd);
    return {};
  }
  return file.read(kLargestNote);
}

}  // namespace

QString fileName() {
  return QStringLiteral(".quillon-record");
}

QString write(const Entry& entry, const QString& output) {
  struct stat file {};
  if (::lstat(QFile::encodeName(output).constData(), &file) != 0) {
    return output + QStringLiteral(": ") + systemError(errno);
  }
  if (!S_ISREG(file.st_mode)) return output + QStringLiteral(": not a plain file");
  const QJsonObject note{
      {QStringLiteral("target"), entry.target},
      {QStringLiteral("title"), entry.title},
      {QStringLiteral("video"), entry.videoQuality},
      {QStringLiteral("audio"), entry.audioQuality},
      {QStringLiteral("subtitleFormat"), entry.subtitleFormat},
      // As text: a JSON number would lose the high bits of a large inode.
      {QStringLiteral("device"), QString::number(quint64(file.st_dev))},
      {QStringLiteral("inode"), QString::number(quint64(file.st_ino))},
      {QStringLiteral("identity"), identity(file)},
  };
  // Written whole beside it, then renamed: a note is either there entire or not at all.
  const QString path = notePath(entry.workFolder);
  const QString written = path + QStringLiteral(".new");
  const QString why = writeNew(written, QJsonDocument(note).toJson(QJsonDocument::Compact));
  if (!why.isEmpty()) return why;
  if (::rename(QFile::encodeName(written).constData(), QFile::encodeName(path).constData()) != 0) {
    const int error = errno;
    ::unlink(QFile::encodeName(written).constData());
    return path + QStringLiteral(": ") + systemError(error);
  }
  return {};
}

bool remove(const QString& workFolder, QString* error) {
  const QString path = notePath(workFolder);
  if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) return true;
  if (error) *error = path + QStringLiteral(": ") + systemError(errno);
  return false;
}

bool finish(const QString& workFolder, DownloadedInfoTable* table, QString* done) {
  const auto say = [done](const QString& text) {
    if (done) *done = text;
  };
  const QString folder = QDir::cleanPath(workFolder);
  const QString path = notePath(folder);
  const PathWithin::Look note = PathWithin::look(path, folder);
  if (note.found == PathWithin::Found::missing || note.found == PathWithin::Found::noFolder) return true;
  if (note.found != PathWithin::Found::file || note.info.st_size > kLargestNote) {
    say(path + QStringLiteral(": not a note of ours, ") + (note.why.isEmpty() ? "too large" : note.why));
    return true;
  }
  const QJsonObject entry = QJsonDocument::fromJson(readNote(path)).object();
  const QString noted = entry.value(QStringLiteral("target")).toString();
  const QString target = noted.isEmpty() ? QString() : QDir::cleanPath(noted);
  // The file was to take its name beside the work folder, and nowhere else.
  const QString downloads = QFileInfo(folder).path();
  const PathWithin::Look file = PathWithin::look(target, downloads);
  if (file.found != PathWithin::Found::file) {
    say(QStringLiteral("Nothing to record for ") + path + QStringLiteral(": ") + target +
        QStringLiteral(", ") + file.why);
    return true;
  }
  bool device = false;
  bool inode = false;
  const bool same =
      entry.value(QStringLiteral("device")).toString().toULongLong(&device) == quint64(file.info.st_dev) &&
      entry.value(QStringLiteral("inode")).toString().toULongLong(&inode) == quint64(file.info.st_ino) &&
      entry.value(QStringLiteral("identity")).toString() == identity(file.info);
  if (!device || !inode || !same) {
    say(target + QStringLiteral(": not the file its run renamed, left as it is"));
    return true;
  }
  // The record describes the file as it is on disk now.
  const Fetchora::MediaProbeResult probe = Fetchora::MediaProbe::header(target);
  if (!probe.ok || (!probe.hasVideo && !probe.hasAudio)) {
    const QString why = PathWithin::removeFile(target, downloads);
    say(target + QStringLiteral(": does not read as media (") +
        (probe.ok ? QStringLiteral("no stream") : probe.errorText) + QStringLiteral("), ") +
        (why.isEmpty() ? QStringLiteral("removed") : QStringLiteral("not removed: ") + why));
    return true;
  }
  if (!table) {
    say(target + QStringLiteral(": no database to record it in"));
    return false;
  }
  // A run killed after its record was stored but before its note went: the record is there already.
  const std::optional<bool> recorded = table->containsFile(target, qint64(file.info.st_size));
  if (!recorded) {
    say(target + QStringLiteral(": the finished downloads could not be read"));
    return false;
  }
  if (!*recorded) {
    DownloaderInfo task;
    task.title = entry.value(QStringLiteral("title")).toString();
    task.videoQualityText = entry.value(QStringLiteral("video")).toString();
    task.audioQualityText = entry.value(QStringLiteral("audio")).toString();
    task.subtitleFormat = entry.value(QStringLiteral("subtitleFormat")).toString();
    task.targetFileURL = QUrl::fromLocalFile(target);
    task.workFolderURL = QUrl::fromLocalFile(folder);
    DownloadProcessService::describeFile(task, probe);
    const auto [stored, why] = InfoConvertService::store(table, task);
    if (!stored) {
      say(target + QStringLiteral(": not recorded, ") + why);
      return false;
    }
  }
  QString why;
  if (!remove(folder, &why)) {
    say(why);
    return false;
  }
  say(target + (*recorded ? QStringLiteral(": was recorded already") : QStringLiteral(": recorded")));
  return true;
}

}  // namespace PendingRecord
