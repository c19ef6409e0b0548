#include "OwnerMark.h"

#include <fcntl.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>

#include "Fetchora/Process/OpenedFolder.h"
#include "Fetchora/Process/RunClaims.h"

namespace Fetchora {

namespace {

const QByteArray kName = QByteArrayLiteral(".fetchora-owner");

// A run-wide folder of ours, its parent spelt with every link resolved (a home reached through a link is
// common): the folder itself must be no link.
QString resolvedParent(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  const QString parent = QFileInfo(QFileInfo(clean).path()).canonicalFilePath();
  return parent.isEmpty() ? clean : parent + QLatin1Char('/') + QFileInfo(clean).fileName();
}

}  // namespace

const QByteArray& OwnerMark::fileName() {
  return kName;
}

QString OwnerMark::write(const OpenedFolder& folder) {
  return folder.writeNewFile(kName, RunClaims::token().toLatin1(), true);
}

QString OwnerMark::ownerIn(const OpenedFolder& folder) {
  const std::optional<QByteArray> text = folder.readSmallFile(kName, 64);
  if (!text) return {};
  const QString token = QString::fromLatin1(*text).trimmed();
  return RunClaims::isToken(token) ? token : QString();
}

QString OwnerMark::removeMarked(const OpenedFolder& parent, const QByteArray& name, const OpenedFolder& work,
                                const QString& shown) {
  if (!work.removeAllBut({kName}, shown)) return QStringLiteral("not everything in it could be removed");
  if (!OpenedFolder::removalGoesOn(shown + QLatin1Char('/') + QFile::decodeName(kName))) {
    return QStringLiteral("its owner mark could not be removed");
  }
  if (::unlinkat(work.fd(), kName.constData(), 0) != 0 && errno != ENOENT) {
    return QStringLiteral("its owner mark could not be removed: ") + OpenedFolder::systemError(errno);
  }
  return work.removeFrom(parent, name);
}

bool OwnerMark::markOwned(const QString& folder) {
  const OpenedFolder opened = OpenedFolder::open(resolvedParent(folder));
  if (!opened) return false;
  ::unlinkat(opened.fd(), kName.constData(), 0);
  return write(opened).isEmpty();
}

QString OwnerMark::ownerOf(const QString& folder) {
  const OpenedFolder opened = OpenedFolder::open(resolvedParent(folder));
  return opened ? ownerIn(opened) : QString();
}

bool OwnerMark::removeOwnedFolder(const QString& folder, QString* why) {
  const QString clean = resolvedParent(folder);
  const auto fail = [why](const QString& text) {
    if (why) *why = text;
    return false;
  };
  const OpenedFolder parent = OpenedFolder::open(QFileInfo(clean).path());
  if (!parent) return errno == ENOENT || fail(OpenedFolder::openFailure(clean, errno));
  const QByteArray name = OpenedFolder::encodedName(QFileInfo(clean).fileName());
  const OpenedFolder work = parent.inside(name);
  if (!work) return errno == ENOENT || fail(OpenedFolder::openFailure(clean, errno));
  const QString left = removeMarked(parent, name, work, clean);
  return left.isEmpty() || fail(clean + QStringLiteral(": ") + left);
}

}  // namespace Fetchora
