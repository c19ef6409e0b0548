#include "LeftoverSweep.h"

#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <cerrno>
#include <csignal>

#include "Fetchora/Process/OpenedFolder.h"
#include "Fetchora/Process/OwnerMark.h"
#include "Fetchora/Process/RunClaims.h"
#include "Fetchora/Process/TaskDisk.h"
#include "Fetchora/Process/TaskNote.h"

namespace Fetchora {

namespace {

using Recorded = LeftoverSweep::Recorded;

void noteKept(QStringList& kept, const QString& path, const QString& why) {
  kept << LeftoverSweep::printable(path + QStringLiteral(": ") + why);
}

// Whether the run that marked an open folder of ours with token lives: read from the mark's own lock, which
// its run holds while the folder is its; where locks do not work there, from the run's lock in the data
// folder, and unknown (with why) when that says nothing either. A run that holds its lock in the data
// folder lives, whatever its mark says (an older version, or a mark beyond what the run could hold).
RunClaims::Life lifeOf(const OpenedFolder& folder, const QString& token, QString* why) {
  const OwnerMark::Holder holder = OwnerMark::holderOf(folder, why);
  if (holder == OwnerMark::Holder::held) return RunClaims::Life::alive;
  const RunClaims::Life life = RunClaims::lifeOf(token);
  if (life == RunClaims::Life::alive) return life;
  return holder == OwnerMark::Holder::free ? RunClaims::Life::gone : life;
}

// One launch's removal of what gone runs left, gathered as it goes.
class Sweep {
 public:
  Sweep(const LeftoverSweep::RecordStep& record, LeftoverSweep::Leftovers& out)
      : record_(record), out_(out) {}

  // The work folders directly in folder: of the gone run owner when one is given (its lock is held), else of
  // any run that is gone. Answers false when folder could not be looked in; *keptHere counts the work
  // folders of owner that stay.
  bool sweepFolder(const QString& folder, const QString& owner, int* keptHere = nullptr) {
    const OpenedFolder parent = OpenedFolder::open(folder);
    if (!parent) return false;
    for (const QByteArray& name : parent.names()) {
      const QString fileName = QFile::decodeName(name);
      if (!TaskDisk::isWorkFolderName(fileName)) continue;
      const QString path = folder + QLatin1Char('/') + fileName;
      if (done_.contains(path)) continue;
      struct stat info {};
      if (!parent.stat(name, &info)) continue;
      if (!S_ISDIR(info.st_mode)) {
        keep(path, S_ISLNK(info.st_mode) ? QStringLiteral("a symbolic link, named like a work folder")
                                         : QStringLiteral("not a folder, named like a work folder"));
        continue;
      }
      const bool stays = sweepWorkFolder(parent, folder, name, path, owner);
      if (stays && keptHere) ++*keptHere;
    }
    return true;
  }

  void keep(const QString& path, const QString& why) {
    if (done_.contains(path)) return;
    done_ << path;
    noteKept(out_.kept, path, why);
  }

 private:
  // True when a work folder of owner (or, without one, of a gone run) stays.
  bool sweepWorkFolder(const OpenedFolder& parent, const QString& folder, const QByteArray& name,
                       const QString& path, const QString& owner) {
    const OpenedFolder work = parent.inside(name);
    if (!work) {
      keep(path, OpenedFolder::openFailure(path, errno));
      return false;
    }
    const QString mark = OwnerMark::ownerIn(work);
    if (!owner.isEmpty() && mark != owner) return false;  // someone else's; its own run's sweep says
    if (mark.isEmpty()) {
      keep(path, QStringLiteral("no owner mark in it: not ours to remove"));
      return false;
    }
    // A gone run's lock is held here already: only its mark may say otherwise.
    RunClaims::Life life = RunClaims::Life::gone;
    QString why;
    if (owner.isEmpty()) {
      life = lifeOf(work, mark, &why);
    } else if (OwnerMark::holderOf(work) == OwnerMark::Holder::held) {
      life = RunClaims::Life::alive;
    }
    if (life == RunClaims::Life::alive) {
      keep(path, QStringLiteral("its run is still running"));
      return true;
    }
    if (life == RunClaims::Life::unknown) {
      keep(path,
           QStringLiteral("whether its run still lives cannot be read here (") + why + QLatin1Char(')'));
      return true;
    }
    // Two launches at once never finish one folder twice: whoever locks it first does, the other leaves it.
    if (const int locked = RunClaims::tryLock(work.fd()); locked != 0) {
      keep(path, locked == EWOULDBLOCK
                     ? QStringLiteral("another launch is finishing it")
                     : QStringLiteral("it cannot be locked against another launch finishing it (") +
                           OpenedFolder::systemError(locked) + QLatin1Char(')'));
      return false;
    }
    if (!work.isNamed(parent, name)) {
      done_ << path;  // finished by that other launch meanwhile
      return false;
    }
    const Recorded recorded = finishNote(parent, folder, work, path);
    if (recorded == Recorded::later) {
      // The streams beside the note go all the same: only the note and the mark wait.
      work.removeAllBut({OwnerMark::fileName(), TaskNote::fileName()}, path);
      keep(path, QStringLiteral("its record is still to be written"));
      return true;
    }
    const QString left = OwnerMark::removeMarked(parent, name, work, path);
    done_ << path;
    if (left.isEmpty()) {
      out_.removed << path;
      return false;
    }
    noteKept(out_.kept, path, left);
    return true;
  }

  // What a note in a gone run's work folder left to do: done when there is none, or nothing of it is ours
  // to record.
  Recorded finishNote(const OpenedFolder& parent, const QString& folder, const OpenedFolder& work,
                      const QString& path) {
    const QString notePath = path + QLatin1Char('/') + QFile::decodeName(TaskNote::fileName());
    if (!TaskNote::isIn(work)) return Recorded::done;
    const TaskNote note = TaskNote::readFrom(work);
    if (note.isEmpty()) {
      say(notePath + QStringLiteral(": not a note of ours"));
      return Recorded::done;
    }
    const QString noted = note.target();
    const QString target = noted.isEmpty() ? QString() : QDir::cleanPath(noted);
    // The file was to take its name beside the work folder, and nowhere else.
    const qsizetype slash = target.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0 || target.left(slash) != folder || slash + 1 >= target.size()) {
      say(notePath + QStringLiteral(": names no file directly in ") + folder +
          QStringLiteral(", left as it is"));
      return Recorded::done;
    }
    const QByteArray targetName = OpenedFolder::encodedName(target.mid(slash + 1));
    struct stat file {};
    if (!parent.stat(targetName, &file) || !S_ISREG(file.st_mode)) {
      say(QStringLiteral("Nothing to record for ") + notePath + QStringLiteral(": ") + target +
          QStringLiteral(" is no plain file"));
      return Recorded::done;
    }
    if (!note.names(file)) {
      say(target + QStringLiteral(": not the file its run renamed, left as it is"));
      return Recorded::done;
    }
    if (!record_) {
      say(target + QStringLiteral(": nothing here records it"));
      return Recorded::later;
    }
    QString said;
    const Recorded recorded =
        record_(LeftoverSweep::Note{path, target, note.record(), qint64(file.st_size)}, &said);
    if (recorded == Recorded::notMedia) {
      // Only the very file that was read goes.
      struct stat now {};
      const bool same = parent.stat(targetName, &now) && OpenedFolder::sameFile(now, file);
      const bool removed = same && ::unlinkat(parent.fd(), targetName.constData(), 0) == 0;
      said += removed ? QStringLiteral(", removed") : QStringLiteral(", not removed");
    }
    say(said);
    return recorded;
  }

  void say(const QString& text) {
    if (!text.isEmpty()) out_.said << LeftoverSweep::printable(text);
  }

  const LeftoverSweep::RecordStep& record_;
  LeftoverSweep::Leftovers& out_;
  QSet<QString> done_;  // every work folder dealt with or said, once
};

struct Look {
  enum class Found { removed, missing, noFolder, refused, notRemoved } found = Found::refused;
  QString why;
};

// A claimed path read back from a list: it must lie directly in folder, reached from the root without a
// link. Removes it when it is a plain file there.
Look removeClaimed(const QString& path, const QString& folder) {
  Look look;
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  if (!QDir::isAbsolutePath(path) || slash <= 0 || path.left(slash) != folder || slash + 1 >= path.size()) {
    look.why = QStringLiteral("not directly in ") + folder;
    return look;
  }
  const OpenedFolder parent = OpenedFolder::open(folder);
  if (!parent) {
    const int error = errno;
    look.found = error == ENOENT ? Look::Found::noFolder : Look::Found::refused;
    look.why = OpenedFolder::openFailure(folder, error);
    return look;
  }
  const QByteArray name = OpenedFolder::encodedName(path.mid(slash + 1));
  struct stat info {};
  if (!parent.stat(name, &info)) {
    look.found = errno == ENOENT ? Look::Found::missing : Look::Found::refused;
    look.why = OpenedFolder::systemError(errno);
    return look;
  }
  if (S_ISLNK(info.st_mode) || !S_ISREG(info.st_mode)) {
    look.why = S_ISLNK(info.st_mode) ? QStringLiteral("a symbolic link") : QStringLiteral("not a plain file");
    return look;
  }
  if (::unlinkat(parent.fd(), name.constData(), 0) != 0) {
    look.found = Look::Found::notRemoved;
    look.why = OpenedFolder::systemError(errno);
    return look;
  }
  look.found = Look::Found::removed;
  return look;
}

// Removes what a run that is gone claimed: each claimed path that is still a plain file named as that run's
// temporary output, directly inside a folder the run named, reached without a link. A claim whose folder is
// not there (a drive not mounted) or whose file could not be removed is kept for a later launch, and so is
// every folder that still holds a work folder of the run; whatever else was claimed stays where it is, and
// kept says why.
void removeClaimsOf(const QString& data, const QString& token, const RunClaims::Claims& claims,
                    const QStringList& foldersKept, LeftoverSweep::Leftovers& out) {
  RunClaims::Claims later;
  later.namesFolders = true;
  later.folders = foldersKept;
  for (const QString& path : claims.files) {
    QString owner;
    const QString clean = QDir::cleanPath(path);
    const QString folder = QFileInfo(clean).path();
    if (!claims.namesFolders) {
      noteKept(out.kept, path, QStringLiteral("listed by a version that did not name its folders"));
      continue;
    }
    if (!RunClaims::isTemporaryOutputName(QFileInfo(clean).fileName(), &owner) || owner != token) {
      noteKept(out.kept, path, QStringLiteral("not named as a temporary file of the run that listed it"));
      continue;
    }
    if (!claims.folders.contains(folder)) {
      noteKept(out.kept, path, QStringLiteral("not directly in a folder its run wrote to"));
      continue;
    }
    const Look look = removeClaimed(clean, folder);
    switch (look.found) {
      case Look::Found::removed:
        out.removed << path;
        break;
      case Look::Found::missing:
        break;
      case Look::Found::refused:
        noteKept(out.kept, path, look.why);
        break;
      case Look::Found::noFolder:
      case Look::Found::notRemoved:
        noteKept(out.kept, path, look.why + QStringLiteral(", left for a later launch"));
        later.files << path;
        if (!later.folders.contains(folder)) later.folders << folder;
        break;
    }
  }
  if (!RunClaims::rewriteClaims(data, token, later)) {
    noteKept(out.kept, RunClaims::claimsPath(data, token), QStringLiteral("could not be rewritten"));
  }
}

}  // namespace

LeftoverSweep::Leftovers LeftoverSweep::removeLeftovers(const QStringList& folders,
                                                        const RecordStep& record) {
  static const QRegularExpression infoFolder(QStringLiteral("^\\.fetchora-info-([0-9]+)$"));
  Leftovers out;
  Sweep sweep(record, out);
  const QString data = RunClaims::dataFolder();

  // Each run that is gone, with its lock held: the work folders in the folders it listed, then the
  // temporary files it claimed, then its own records.
  for (const RunClaims::GoneRun& run : RunClaims::goneRunsIn(data)) {
    QString why;
    const Descriptor held = RunClaims::takeOver(data, run.token, &why);
    if (!held) {
      // Alive after all, or another launch deals with it now; or no lock can say.
      if (!why.isEmpty()) sweep.keep(RunClaims::claimsPath(data, run.token), why + QStringLiteral(", kept"));
      continue;
    }
    const RunClaims::Claims claims = RunClaims::claimsOf(data, run.token);
    QStringList foldersKept;
    for (const QString& folder : claims.folders) {
      int keptHere = 0;
      if (!sweep.sweepFolder(folder, run.token, &keptHere)) {
        const int error = errno;
        if (error == ENOENT) {
          sweep.keep(folder, OpenedFolder::openFailure(folder, error) +
                                 QStringLiteral(", looked in again at a later launch"));
          foldersKept << folder;
        } else {
          sweep.keep(folder, OpenedFolder::openFailure(folder, error));
        }
      } else if (keptHere > 0) {
        foldersKept << folder;
      }
    }
    removeClaimsOf(data, run.token, claims, foldersKept, out);
    if (RunClaims::removeLockFile(data, run.token) && run.hadLockFile) {
      out.removed << RunClaims::lockPath(data, run.token);
    }
  }

  // The folders given, for work folders of any run that is gone (one that listed no folder included).
  QStringList seen;
  for (const QString& folder : folders) {
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical)) continue;
    seen << canonical;
    sweep.sweepFolder(canonical, QString());
  }

  // The analysed descriptions of runs that are gone.
  const QFileInfoList dataItems = QDir(data).entryInfoList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
  for (const QFileInfo& item : dataItems) {
    const QRegularExpressionMatch info = infoFolder.match(item.fileName());
    if (item.isSymLink() || !item.isDir() || !info.hasMatch()) continue;
    // Folders made before owners were recorded name only their process id. Inside the data folder that is
    // mark enough: nothing but Fetchora writes there.
    const OpenedFolder opened = OpenedFolder::openIn(data, item.fileName());
    const QString owner = opened ? OwnerMark::ownerIn(opened) : QString();
    const pid_t pid = static_cast<pid_t>(info.captured(1).toLongLong());
    const bool gone = owner.isEmpty() ? pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH
                                      : lifeOf(opened, owner, nullptr) == RunClaims::Life::gone;
    if (!gone) continue;
    QString why;
    if (OwnerMark::removeOwnedFolder(item.filePath(), &why)) {
      out.removed << item.filePath();
    } else {
      noteKept(out.kept, item.filePath(), why);
    }
  }
  return out;
}

QString LeftoverSweep::printable(const QString& path) {
  QString shown;
  shown.reserve(path.size());
  for (const QChar c : path) {
    const char16_t u = c.unicode();
    if (u == u'\\') {
      shown += QStringLiteral("\\\\");
    } else if (u == u'\n') {
      shown += QStringLiteral("\\n");
    } else if (u == u'\r') {
      shown += QStringLiteral("\\r");
    } else if (u == u'\t') {
      shown += QStringLiteral("\\t");
    } else if (u < 0x20 || u == 0x7f || u == 0x2028 || u == 0x2029 || (u >= 0x80 && u < 0xa0)) {
      shown += QStringLiteral("\\x{%1}").arg(unsigned(u), 0, 16);
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace Fetchora
