#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace Fetchora {

// What a launch removes of what runs that are gone left behind, and nothing else: a process that is killed
// cannot tidy up, so what a run makes is claimed by it (RunClaims, OwnerMark), and a name that merely looks
// like one of ours may be the user's, or an older version's.
//
// A task's file whose run died between its rename and its record is finished here: a note (TaskNote) found
// in a folder of a gone run is handed to the caller's record step when it names the very file its run
// renamed; a file is removed only when that step has shown it not to be media.
//
// Any thread; it takes the locks of gone runs it deals with (RunClaims::takeOver) and of each work folder it
// finishes, so that two launches at once never finish one thing twice, and none of the program's own.
class LeftoverSweep {
 public:
  // A note a gone run left: the record it was to store, for the file at target (directly in the work
  // folder's folder, the very file its run renamed, sizeBytes long).
  struct Note {
    QString workFolder;
    QString target;
    QJsonObject record;
    qint64 sizeBytes = 0;
  };
  enum class Recorded {
    done,      // the record is stored (or was already): the note and the folder go
    notMedia,  // the file was read and holds no media: it goes too, from the folder checked
    later,     // not now (say why): the note, and the folder with its mark, stay for a later launch
  };
  using RecordStep = std::function<Recorded(const Note& note, QString* said)>;

  struct Leftovers {
    QStringList removed;  // paths
    QStringList kept;     // "<path>: <why>", one line each, its path's control characters escaped
    QStringList said;     // what the record step said of each note
  };
  // Removes what runs that are no longer alive left: work folders directly inside the folders given and
  // inside every folder such a run listed, whose owner mark names such a run, each after its note went
  // through record (whether a run lives is read from its mark's lock, whatever data folder it used; where
  // locks do not work there, from its lock in the data folder, and a folder of a run that neither tells is
  // kept); the temporary outputs such a run claimed, directly in a folder it listed; in the data
  // folder, its analysed-description folder and its own records. A folder being finished is locked, so that
  // two launches at once never finish one note twice. Links, folders without a mark, unclaimed files and
  // anything of a live run stay, each said in kept with why.
  static Leftovers removeLeftovers(const QStringList& folders, const RecordStep& record = {});

  // A path as one line of a log: control characters written as \n, \t, \xNN.
  static QString printable(const QString& path);
};

}  // namespace Fetchora
