#pragma once

#include <QImage>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <optional>

#include "Services/InfoConvertService.h"

// One picture of a finished file's record (a download's cover or site icon, a conversion's thumbnail), which
// belongs to its record: it is on disk with the record, or it goes with the note of the record.
//
// It is written whole before the note, under a hidden name beside its final one that this run claims
// (Fetchora::RunClaims::temporaryOutputPath), so that a run killed before the note leaves it to the next
// launch's removal of what a gone run claimed. The note names it: its hidden name, the final name chosen
// free when it was written, and the file's identity (device, inode, size and time of the last write, which a
// rename keeps). It takes the
// final name just before the record is stored, by this run or by the launch that finishes a killed one; when
// no record will name it, it goes with the note. Whoever finishes the note moves or removes that very file
// and no other: a file that took either name meanwhile is left alone. Any thread.
class RecordPicture {
 public:
  // image as a picture of type, to become "<folder>/<fileName>", or the first free "<name>-<n>.<ext>" there
  // (a name another picture of this run is about to take is not free either). None, logged, when there is
  // no image or it could not be written whole; nothing is left then.
  static std::optional<RecordPicture> write(const QImage& image, const QString& folder,
                                            const QString& fileName,
                                            InfoConvertService::BitmapImageFileType type);

  // What the note keeps of it, and the picture back from a note; none when the entry is no picture of ours
  // or names a place that is not directly in folder, where pictures of its kind go.
  QJsonObject toJson() const;
  static std::optional<RecordPicture> fromJson(const QJsonValue& value, const QString& folder);

  // The picture under its final name: moved there when it still has its hidden one. Its path, or empty when
  // it is not there any more, or another file took its name first (its own copy goes then, logged).
  QString place() const;
  // The picture goes, under whichever of its two names it has.
  void remove() const;

  const QString& path() const { return path_; }

 private:
  RecordPicture(QString path, QString temporary, QString identity)
      : path_(std::move(path)), temporary_(std::move(temporary)), identity_(std::move(identity)) {}
  void forget() const;

  QString path_;       // its final name, the folder spelt canonically
  QString temporary_;  // its hidden name beside it, as the run claimed it
  QString identity_;   // what tells the very file written
};
