#include "RunClaims.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "Fetchora/FetchoraLog.h"
#include "Fetchora/Process/FileNames.h"
#include "Fetchora/Process/OpenedFolder.h"
#include "Fetchora/Process/OwnerMark.h"

namespace Fetchora {

namespace {

// ---- Where the run's records are

std::mutex gDataFolderMutex;  // alone, so that the data folder can be asked for under the token lock
QString gDataFolder;

// ---- The run

std::mutex gMutex;
QString gToken;
int gLockFd = -1;
QString gLockFolder;  // where the run's lock file is, and its list beside it
std::atomic<qint64> gNextOutput{1};
std::atomic<int> gLockFailure{0};
std::mutex gSaidMutex;  // a leaf
QStringList gSaidLockless;

// The run's list of what it made on disk, beside its lock file. It is written whole to a new file that then
// takes its place, so that a run killed while writing it leaves the last whole list. Nothing waits for the
// disk: a claim lost to a crash of the system leaves a file behind, and never removes one that is not ours.
QString newClaimsPath(const QString& folder, const QString& token) {
  return RunClaims::claimsPath(folder, token) + QStringLiteral(".new");
}

// The list names the folders the run made work folders or temporary outputs in, each as it was spelt with
// every link resolved, and then the temporary outputs. A later launch looks for work folders in those
// folders, and removes a claimed file only directly inside one of them, reached without a link: a list
// changed by someone else, or a link put in a folder's place since, can make it remove nothing that was not
// the run's. One item a line, its bytes percent-encoded (a name may hold a line break), after the first line,
// which tells this form from the older one, which listed the outputs alone.
const QByteArray kClaimsHeader = QByteArrayLiteral("fetchora-claims 2");
const QByteArray kFolderItem = QByteArrayLiteral("folder ");
const QByteArray kFileItem = QByteArrayLiteral("file ");

QByteArray encoded(const QString& path) {
  return QFile::encodeName(path).toPercentEncoding("/");
}

QString decoded(const QByteArray& text) {
  return QFile::decodeName(QByteArray::fromPercentEncoding(text));
}

QByteArray claimsText(const RunClaims::Claims& claims) {
  QByteArray text = kClaimsHeader + '\n';
  for (const QString& folder : claims.folders) text += kFolderItem + encoded(folder) + '\n';
  for (const QString& path : claims.files) text += kFileItem + encoded(path) + '\n';
  return text;
}

// Replaces the token's claims (nothing left: the file goes). False when the list could not be written.
bool writeClaims(const QString& folder, const QString& token, const RunClaims::Claims& claims) {
  const QString path = RunClaims::claimsPath(folder, token);
  if (claims.files.isEmpty() && claims.folders.isEmpty()) {
    QFile::remove(newClaimsPath(folder, token));
    return QFile::remove(path) || !QFileInfo::exists(path);
  }
  const QByteArray text = claimsText(claims);
  const QByteArray newPath = QFile::encodeName(newClaimsPath(folder, token));
  const int fd = ::open(newPath.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  if (OpenedFolder::writeAllAndClose(fd, text) != 0 ||
      ::rename(newPath.constData(), QFile::encodeName(path).constData()) != 0) {
    ::unlink(newPath.constData());
    return false;
  }
  return true;
}

// The temporary outputs this run has made and not yet named or removed, and the folders it made them and
// its work folders in. The claims file is written under this lock, and nothing is called back.
struct Claim {
  QString given;    // the path as temporaryOutputPath() gave it
  QString claimed;  // the same in its folder's canonical spelling, as the claims file lists it
};
std::mutex gClaimsMutex;
QList<Claim> gClaims;
QStringList gClaimFolders;

// The run as its claims are written: its token, and the folder of its lock file, where its list goes.
struct LockedRun {
  QString token;  // empty while no lock backs the run
  QString folder;
};

// This run's claims as they stand, written under gClaimsMutex; false, logged, when the list could not be
// written, and then the list on disk is the one before.
bool writeOwnClaimsLocked(const LockedRun& run) {
  RunClaims::Claims claims;
  claims.namesFolders = true;
  claims.folders = gClaimFolders;
  for (const Claim& claim : std::as_const(gClaims)) claims.files << claim.claimed;
  if (writeClaims(run.folder, run.token, claims)) return true;
  log(LogLevel::Error, QStringLiteral("Could not write the list of temporary files ") +
                           RunClaims::claimsPath(run.folder, run.token));
  return false;
}

// A lock file for token made new in folder and held; -1 when it could not be, with errno EEXIST when the
// token is taken there, and *lockless set when the file could be made but locks do not work there (the file
// is then removed: a later launch would take it for a run's). A run that died under the token may have left
// its claims there for a later launch to act on: the token is not taken there then.
int holdNewLockFile(const QString& folder, const QString& token, bool* lockless = nullptr) {
  const QString claims = RunClaims::claimsPath(folder, token);
  if (QFileInfo::exists(claims) || QFileInfo(claims).isSymLink()) {
    errno = EEXIST;
    return -1;
  }
  const QByteArray path = QFile::encodeName(RunClaims::lockPath(folder, token));
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  if (const int locked = RunClaims::tryLock(fd); locked != 0) {
    // Held: a launch sweeping lock files took this one between its creation and the flock, and removes it.
    if (locked != EWOULDBLOCK) ::unlink(path.constData());
    ::close(fd);
    if (lockless) *lockless = locked != EWOULDBLOCK;
    errno = locked == EWOULDBLOCK ? EEXIST : locked;
    return -1;
  }
  // Or removed it between its creation and the flock.
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0 || ::stat(path.constData(), &named) != 0 ||
      !OpenedFolder::sameFile(opened, named)) {
    ::close(fd);
    errno = EEXIST;
    return -1;
  }
  return fd;
}

// The run's lock file and its list name one run only side by side, in the data folder: a host that names
// another data folder once the run has begun moves them there under the same token (the owner marks
// written so far name it), the list first, so that the run never lists anything where no lock of its own
// stands. While they cannot move, both stay where they are.
void moveRunLocked(const QString& folder) {
  const int fd = holdNewLockFile(folder, gToken);
  if (fd < 0) return;
  {
    const std::lock_guard claimsLock(gClaimsMutex);
    if (!writeOwnClaimsLocked({gToken, folder})) {
      ::unlink(QFile::encodeName(RunClaims::lockPath(folder, gToken)).constData());
      ::close(fd);
      return;
    }
  }
  writeClaims(gLockFolder, gToken, {});
  ::unlink(QFile::encodeName(RunClaims::lockPath(gLockFolder, gToken)).constData());
  ::close(gLockFd);
  gLockFd = fd;
  gLockFolder = folder;
}

void endRunAtQuit() {
  RunClaims::endRun();
}

// Takes a fresh token whose lock file this process made and holds. The descriptor is closed only by a clean
// quit that leaves nothing of the run (endRun()): otherwise the lock lasts as long as the process.
// O_CLOEXEC keeps children (yt-dlp, ffmpeg) from holding it after we die.
void takeTokenLocked() {
  const QString folder = RunClaims::dataFolder();
  if (!gToken.isEmpty() && (gLockFd < 0 || folder == gLockFolder)) return;
  QDir().mkpath(folder);
  if (!gToken.isEmpty()) {
    moveRunLocked(folder);
    return;
  }
  bool lockless = false;
  int error = 0;
  QString token;
  for (int attempt = 0; attempt < 16 && !lockless; ++attempt) {
    token = RunClaims::randomLetters(6);
    const int fd = holdNewLockFile(folder, token, &lockless);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) continue;
      break;
    }
    gLockFd = fd;
    gToken = token;
    gLockFolder = folder;
    // Once the application object goes, after every window, task and post routine registered later (the
    // analysed descriptions' folder among them) has had its end.
    if (QCoreApplication::instance()) qAddPostRoutine(endRunAtQuit);
    return;
  }
  if (lockless) {
    // The run goes on without the guarantee, under the token no list there names yet: its list is written
    // all the same, and a launch there, which cannot take a lock either, leaves what it names.
    gToken = token;
    gLockFolder = folder;
    if (QCoreApplication::instance()) qAddPostRoutine(endRunAtQuit);
    RunClaims::sayLocksDoNotWork(folder, error);
    return;
  }
  // Without a lock file nothing of ours can be told apart from a dead run's; a token that no lock backs
  // still keeps the names unique, and its leftovers go at a later launch. Nothing is claimed under it.
  gToken = RunClaims::randomLetters(6);
  log(LogLevel::Error, QStringLiteral("No lock file for this run in ") + folder +
                           QStringLiteral(": no temporary file can be claimed"));
}

// This run while it holds its lock (or locks do not work where it would be), else with an empty token: a
// list of claims that no held lock backs would read as a gone run's to another launch while this run still
// writes what it lists.
LockedRun lockedRun() {
  const std::lock_guard lock(gMutex);
  takeTokenLocked();
  return gLockFolder.isEmpty() ? LockedRun{} : LockedRun{gToken, gLockFolder};
}

// Whether folder holds a folder of ours whose owner mark names token.
bool holdsFolderOf(const QString& folder, const QString& token) {
  const QStringList names =
      QDir(folder).entryList({QStringLiteral(".fetchora-*")}, QDir::Dirs | QDir::Hidden | QDir::NoSymLinks);
  return std::any_of(names.cbegin(), names.cend(), [&](const QString& name) {
    return OwnerMark::ownerOf(folder + QLatin1Char('/') + name) == token;
  });
}

}  // namespace

// ---- Where the run's records are

void RunClaims::setDataFolder(const QString& folder) {
  const std::lock_guard lock(gDataFolderMutex);
  gDataFolder = folder;
}

QString RunClaims::dataFolder() {
  {
    const std::lock_guard lock(gDataFolderMutex);
    if (!gDataFolder.isEmpty()) return gDataFolder;
  }
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Fetchora");
}

// ---- This run

QString RunClaims::randomLetters(int count) {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  QString s;
  for (int i = 0; i < count; ++i) {
    s += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof(alphabet) - 1))]);
  }
  return s;
}

bool RunClaims::isToken(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9]{6}$"));
  return pattern.match(text).hasMatch();
}

QString RunClaims::token() {
  const std::lock_guard lock(gMutex);
  takeTokenLocked();
  return gToken;
}

RunClaims::Life RunClaims::lifeOf(const QString& owner) {
  if (!isToken(owner)) return Life::unknown;
  {
    const std::lock_guard lock(gMutex);
    if (owner == gToken) return Life::alive;
  }
  const QByteArray path = QFile::encodeName(lockPath(dataFolder(), owner));
  // Taken, the lock goes with the descriptor at once.
  const Descriptor fd(::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return Life::unknown;
  const int locked = tryLock(fd.get());
  return locked == 0 ? Life::gone : locked == EWOULDBLOCK ? Life::alive : Life::unknown;
}

bool RunClaims::isAlive(const QString& owner) {
  return lifeOf(owner) == Life::alive;
}

void RunClaims::endRun() {
  const std::lock_guard lock(gMutex);
  if (gLockFolder.isEmpty()) return;
  {
    const std::lock_guard claimsLock(gClaimsMutex);
    const bool claimedFileLeft = std::any_of(gClaims.cbegin(), gClaims.cend(), [](const Claim& claim) {
      return QFileInfo::exists(claim.claimed) || QFileInfo(claim.claimed).isSymLink();
    });
    if (claimedFileLeft) return;
    for (const QString& folder : std::as_const(gClaimFolders)) {
      if (holdsFolderOf(folder, gToken)) return;
    }
    gClaims.clear();
    gClaimFolders.clear();
    if (!writeClaims(gLockFolder, gToken, {})) return;
  }
  // The list first: a lock file without a list names nothing a later launch would act on.
  if (gLockFd >= 0) {
    ::unlink(QFile::encodeName(lockPath(gLockFolder, gToken)).constData());
    ::close(gLockFd);
    gLockFd = -1;
  }
  gLockFolder.clear();
}

bool RunClaims::listFolder(const QString& folder) {
  const LockedRun locked = lockedRun();
  if (locked.token.isEmpty()) return false;
  const std::lock_guard lock(gClaimsMutex);
  if (gClaimFolders.contains(folder)) return true;
  gClaimFolders << folder;
  if (writeOwnClaimsLocked(locked)) return true;
  gClaimFolders.removeLast();
  return false;
}

QString RunClaims::temporaryOutputPath(const QString& target) {
  const QFileInfo info(target);
  const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
  const QString owner = token();
  // The folder as a later launch will check it: every link resolved now, while it is the one written to.
  const QString canonical = QFileInfo(info.absolutePath()).canonicalFilePath();
  const QString folder = canonical.isEmpty() ? QDir::cleanPath(info.absolutePath()) : canonical;
  for (;;) {
    // The target's own name may already fill the file system's limit: the copy of it in the hidden name
    // only helps a person see what the file becomes, so it is what gives way.
    const QString name = FileNames::fitted(
        QLatin1Char('.') + info.fileName(),
        QStringLiteral(".quillon-%1-%2%3").arg(owner).arg(gNextOutput.fetch_add(1)).arg(suffix));
    const QString path = info.dir().filePath(name);
    const QFileInfo candidate(path);
    if (!candidate.exists() && !candidate.isSymLink()) {
      // Claimed before anything writes it, so that a run killed at any moment after leaves no file that
      // its list does not name. A name that cannot be claimed on disk is not given: what a kill left under
      // it would stay in the user's folder for good.
      const LockedRun locked = lockedRun();
      if (locked.token.isEmpty()) {
        log(LogLevel::Error, QStringLiteral("No temporary name beside ") + target +
                                 QStringLiteral(": this run holds no lock to claim it under"));
        return {};
      }
      const std::lock_guard lock(gClaimsMutex);
      const bool newFolder = !gClaimFolders.contains(folder);
      gClaims << Claim{path, folder + QLatin1Char('/') + name};
      if (newFolder) gClaimFolders << folder;
      if (writeOwnClaimsLocked(locked)) return path;
      // The list on disk is the one before; so is the run's own.
      gClaims.removeLast();
      if (newFolder) gClaimFolders.removeLast();
      log(LogLevel::Error, QStringLiteral("No temporary name beside ") + target +
                               QStringLiteral(": its claim could not be written"));
      return {};
    }
  }
}

void RunClaims::releaseTemporaryOutput(const QString& path) {
  const LockedRun locked = lockedRun();
  if (path.isEmpty() || locked.token.isEmpty()) return;
  const std::lock_guard lock(gClaimsMutex);
  if (gClaims.removeIf([&path](const Claim& claim) { return claim.given == path; }) > 0) {
    writeOwnClaimsLocked(locked);
  }
}

bool RunClaims::isTemporaryOutputName(const QString& fileName, QString* owner) {
  static const QRegularExpression pattern(
      QStringLiteral("^\\..+\\.quillon-([A-Za-z0-9]{6})-[0-9]+(\\.[^./]+)?$"),
      QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch match = pattern.match(fileName);
  if (!match.hasMatch()) return false;
  if (owner) *owner = match.captured(1);
  return true;
}

// ---- Locks

int RunClaims::tryLock(int fd) {
  if (const int failure = gLockFailure.load(); failure != 0) return failure;
  return ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
}

void RunClaims::setLockFailureForTesting(int error) {
  gLockFailure.store(error);
}

void RunClaims::sayLocksDoNotWork(const QString& folder, int error) {
  {
    const std::lock_guard lock(gSaidMutex);
    if (gSaidLockless.contains(folder)) return;
    gSaidLockless << folder;
  }
  log(LogLevel::Warning, QStringLiteral("Locks do not work in ") + folder + QStringLiteral(" (") +
                             OpenedFolder::systemError(error) +
                             QStringLiteral("): a launch cannot tell there whether this run still lives, and "
                                            "leaves what it makes there when it cannot tell"));
}

// ---- Runs that are gone

QList<RunClaims::GoneRun> RunClaims::goneRunsIn(const QString& data) {
  static const QRegularExpression runRecord(
      QStringLiteral("^\\.fetchora-owner-([A-Za-z0-9]{6})\\.(lock|claims|claims\\.new)$"));
  const QFileInfoList items =
      QDir(data).entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  QList<GoneRun> gone;
  for (const QFileInfo& item : items) {
    const QRegularExpressionMatch run = runRecord.match(item.fileName());
    if (item.isSymLink() || !item.isFile() || !run.hasMatch()) continue;
    const QString token = run.captured(1);
    const auto known =
        std::find_if(gone.begin(), gone.end(), [&](const GoneRun& g) { return g.token == token; });
    const bool lockFile = run.captured(2) == QLatin1String("lock");
    if (known != gone.end()) {
      known->hadLockFile = known->hadLockFile || lockFile;
    } else if (!isAlive(token)) {
      gone << GoneRun{token, lockFile};
    }
  }
  return gone;
}

Descriptor RunClaims::takeOver(const QString& data, const QString& token, QString* why) {
  const QByteArray path = QFile::encodeName(lockPath(data, token));
  Descriptor fd(::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  bool made = false;
  if (!fd && errno == ENOENT) {
    fd = Descriptor(::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    made = bool(fd);
  }
  if (!fd) return {};
  if (const int locked = tryLock(fd.get()); locked != 0) {
    if (locked != EWOULDBLOCK) {
      // Where no lock can be taken, none was ever held: the file would read as a run's to every launch.
      if (made) ::unlink(path.constData());
      if (why)
        *why = QStringLiteral("its run's lock cannot be taken here: ") + OpenedFolder::systemError(locked);
    }
    return {};
  }
  // The lock is the one a run takes only while its file is still there under that name.
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd.get(), &opened) != 0 || ::stat(path.constData(), &named) != 0 ||
      !OpenedFolder::sameFile(opened, named)) {
    return {};
  }
  return fd;
}

RunClaims::Claims RunClaims::claimsOf(const QString& data, const QString& token) {
  QFile file(claimsPath(data, token));
  const QFileInfo info(file.fileName());
  Claims claims;
  if (info.isSymLink() || !file.open(QIODevice::ReadOnly)) return claims;
  const QList<QByteArray> lines = file.readAll().split('\n');
  claims.namesFolders = !lines.isEmpty() && lines.first() == kClaimsHeader;
  for (qsizetype i = claims.namesFolders ? 1 : 0; i < lines.size(); ++i) {
    const QByteArray& line = lines.at(i);
    if (line.isEmpty()) continue;
    if (!claims.namesFolders) {
      claims.files << decoded(line);
    } else if (line.startsWith(kFolderItem)) {
      claims.folders << QDir::cleanPath(decoded(line.mid(kFolderItem.size())));
    } else if (line.startsWith(kFileItem)) {
      claims.files << decoded(line.mid(kFileItem.size()));
    }
  }
  return claims;
}

bool RunClaims::rewriteClaims(const QString& data, const QString& token, const Claims& claims) {
  return writeClaims(data, token, claims);
}

QString RunClaims::claimsPath(const QString& data, const QString& token) {
  return data + QStringLiteral("/.fetchora-owner-%1.claims").arg(token);
}

bool RunClaims::removeLockFile(const QString& data, const QString& token) {
  return ::unlink(QFile::encodeName(lockPath(data, token)).constData()) == 0;
}

QString RunClaims::lockPath(const QString& data, const QString& token) {
  return data + QStringLiteral("/.fetchora-owner-%1.lock").arg(token);
}

}  // namespace Fetchora
