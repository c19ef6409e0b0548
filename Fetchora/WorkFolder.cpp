/*
 * Creates and recognises the hidden per-task work folders inside a download folder. create() makes
 * the download folder when it is missing, then claims a fresh ".fetchora-<taskID>-<six letters or
 * digits>" name. isWorkFolder() accepts only a real directory with exactly that name shape whose
 * parent resolves to the download folder.
 */
#include "WorkFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

namespace Fetchora::WorkFolder {

namespace {

// Six characters drawn from the 62 letters and digits; subtracting one from sizeof leaves out the
// array's closing NUL, so it is never picked.
QString randomSuffix() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString s;
  for (int i = 0; i < 6; ++i) {
    s += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
  }
  return s;
}

}  // namespace

QString create(const QString& downloadFolder, qint64 taskID) {
  QDir parent(downloadFolder);
  if (!parent.exists() && !QDir().mkpath(downloadFolder)) {
    return {};
  }
  // Each attempt draws a new suffix; when all 16 names already exist, the answer is an empty path.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString name = QStringLiteral(".fetchora-%1-%2").arg(taskID).arg(randomSuffix());
    // mkdir (not mkpath) fails when the name exists, so two tasks never share a folder.
    if (parent.mkdir(name)) {
      return parent.absoluteFilePath(name);
    }
  }
  return {};
}

bool isWorkFolder(const QString& folder, const QString& downloadFolder) {
  static const QRegularExpression pattern(QStringLiteral("^\\.fetchora-[0-9]+-[A-Za-z0-9]{6}$"));
  if (folder.isEmpty() || downloadFolder.isEmpty()) {
    return false;
  }
  const QFileInfo info(QDir::cleanPath(folder));
  if (info.isSymLink() || !info.isDir() || !pattern.match(info.fileName()).hasMatch()) {
    return false;
  }
  // Canonical paths resolve links and "." or "..", so another spelling of the download folder
  // still matches; a parent that no longer resolves gives an empty path and never matches.
  const QFileInfo parent(info.absolutePath());
  const QString parentPath = parent.canonicalFilePath();
  const QString expected = QFileInfo(QDir::cleanPath(downloadFolder)).canonicalFilePath();
  return !parentPath.isEmpty() && parentPath == expected;
}

}  // namespace Fetchora::WorkFolder
