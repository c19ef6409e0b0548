#include "Services/RecordPicture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonValue>
#include <QSet>
#include <mutex>

#include "Fetchora/Process/FileNames.h"
#include "Fetchora/Process/RunClaims.h"
#include "Fetchora/Process/TemporaryOutput.h"
#include "Services/LogAt.h"

namespace {

// Final names chosen for pictures written and not yet placed or removed: free on disk, but not for the
// next picture of the same second. A leaf lock.
std::mutex gReservedMutex;
QSet<QString> gReserved;

// A freed inode number is soon given again: with the size and the time of the last write, which a rename
// keeps, it tells the very file written from one that took its name since.
QString identityOf(const struct stat& file) {
  return QStringLiteral("%1 %2 %3 %4.%5")
      .arg(quint64(file.st_dev))
      .arg(quint64(file.st_ino))
      .arg(qint64(file.st_size))
      .arg(qint64(file.st_mtim.tv_sec))
      .arg(qint64(file.st_mtim.tv_nsec));
}

// A folder opened to act on names inside it, whatever its path comes to mean meanwhile.
class Folder {
 public:
  explicit Folder(const QString& path)
      : fd_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~Folder() {
    if (fd_ >= 0) ::close(fd_);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // Whether name is the very file, a plain one.
  bool holds(const QString& name, const QString& identity) const {
    struct stat info {};
    return fd_ >= 0 && ::fstatat(fd_, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(info.st_mode) && identityOf(info) == identity;
  }
  void remove(const QString& name) const { ::unlinkat(fd_, QFile::encodeName(name).constData(), 0); }

 private:
  const int fd_;
};

QString canonicalFolder(const QString& folder) {
  const QString canonical = QFileInfo(folder).canonicalFilePath();
  return canonical.isEmpty() ? QDir::cleanPath(folder) : canonical;
}

bool isTaken(const QString& path) {
  const QFileInfo info(path);
  return info.exists() || info.isSymLink() || gReserved.contains(path);
}

// The first of "<folder>/<fileName>", "<name>-1.<ext>", "<name>-2.<ext>"… that nothing has and no other
// picture is about to take; reserved for this one. Under gReservedMutex.
QString reserveFreeName(const QString& folder, const QString& fileName) {
  const QFileInfo info(fileName);
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString base = fileName.left(fileName.size() - suffix.size());
  QString path = folder + QLatin1Char('/') + fileName;
  for (qint64 n = 1; isTaken(path); ++n) {
    path = folder + QLatin1Char('/') +
           Fetchora::FileNames::fitted(base, QStringLiteral("-%1%2").arg(n).arg(suffix));
  }
  gReserved.insert(path);
  return path;
}

}  // namespace

std::optional<RecordPicture> RecordPicture::write(const QImage& image, const QString& folder,
                                                  const QString& fileName,
                                                  InfoConvertService::BitmapImageFileType type) {
  if (image.isNull()) return std::nullopt;
  if (!QDir().mkpath(folder)) {
    LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)",
                 QStringLiteral("The folder \"%1\" could not be created.").arg(folder));
    return std::nullopt;
  }
  QString path;
  {
    const std::lock_guard lock(gReservedMutex);
    path = reserveFreeName(canonicalFolder(folder), fileName);
  }
  const auto unreserve = [&path] {
    const std::lock_guard lock(gReservedMutex);
    gReserved.remove(path);
  };
  const QString temporary = Fetchora::RunClaims::temporaryOutputPath(path);
  if (temporary.isEmpty()) {
    unreserve();
    LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)",
                 QStringLiteral("The picture \"%1\" could not be written: no temporary name.").arg(path));
    return std::nullopt;
  }
  struct stat written {};
  if (!InfoConvertService::writePicture(image, temporary, type) ||
      ::lstat(QFile::encodeName(temporary).constData(), &written) != 0) {
    QFile::remove(temporary);
    Fetchora::RunClaims::releaseTemporaryOutput(temporary);
    unreserve();
    return std::nullopt;
  }
  return RecordPicture(path, temporary, identityOf(written));
}

QJsonObject RecordPicture::toJson() const {
  return {
      {QStringLiteral("path"), path_},
      {QStringLiteral("temporary"), temporary_},
      {QStringLiteral("identity"), identity_},
  };
}

std::optional<RecordPicture> RecordPicture::fromJson(const QJsonValue& value, const QString& folder) {
  const QJsonObject entry = value.toObject();
  const QString path = QDir::cleanPath(entry.value(QStringLiteral("path")).toString());
  const QString temporary = QDir::cleanPath(entry.value(QStringLiteral("temporary")).toString());
  const QString identity = entry.value(QStringLiteral("identity")).toString();
  // Read back from disk: both names must lie directly in the folder of such pictures, the hidden one named
  // as a run's temporary file, before either is moved or removed.
  const QString expected = canonicalFolder(folder);
  const QFileInfo final(path);
  const QFileInfo hidden(temporary);
  if (identity.isEmpty() || !QDir::isAbsolutePath(path) || final.path() != expected ||
      hidden.path() != expected || final.fileName().isEmpty() ||
      !Fetchora::RunClaims::isTemporaryOutputName(hidden.fileName())) {
    return std::nullopt;
  }
  return RecordPicture(path, temporary, identity);
}

QString RecordPicture::place() const {
  const Folder folder(QFileInfo(path_).path());
  const QString name = QFileInfo(path_).fileName();
  const QString hidden = QFileInfo(temporary_).fileName();
  QString placed;
  if (folder.holds(hidden, identity_)) {
    const QString why = Fetchora::TemporaryOutput::rename(temporary_, path_);
    if (why.isEmpty()) {
      placed = path_;
    } else {
      // Another file has the name: it is not ours to touch, and the record goes without this picture.
      LOG_ERROR_AT("getImageFromNSImage(image:filename:destination:type:)", why);
      if (folder.holds(hidden, identity_)) folder.remove(hidden);
    }
  } else if (folder.holds(name, identity_)) {
    placed = path_;
  }
  forget();
  return placed;
}

void RecordPicture::remove() const {
  const Folder folder(QFileInfo(path_).path());
  for (const QString& name : {QFileInfo(temporary_).fileName(), QFileInfo(path_).fileName()}) {
    if (folder.holds(name, identity_)) folder.remove(name);
  }
  forget();
}

void RecordPicture::forget() const {
  Fetchora::RunClaims::releaseTemporaryOutput(temporary_);
  const std::lock_guard lock(gReservedMutex);
  gReserved.remove(path_);
}
