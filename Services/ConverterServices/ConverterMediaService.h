#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/Format/FormatDetail.h"

// Turns a file the user added to the converter into a conversion job.
class ConverterMediaService {
 public:
  // What became of one file.
  struct Added {
    // Null when the file cannot be read, its name has nothing but dots, or the format names a codec Fetchora
    // does not know; without its framework job when Fetchora could not read the file after all.
    std::shared_ptr<ConverterMetaInfo> job;
    // Without a ready job: the file was read and holds no audio or video. Otherwise nothing is known of what
    // it holds (it could not be read: gone, a folder, the media module or the probe helper missing).
    bool notMedia = false;
    // Without a ready job: why, for the log (the probe's words name the file and what failed).
    QString why;
  };
  using Finish = std::function<void(Added added)>;

  // Reads the file (name, media type, audio channels), makes its job targeting
  // "<outputFolder>/<name><format.suffix>", has Fetchora list it (picture at 00:00:04), attaches Fetchora's
  // job and applies the format. finish runs exactly once per call: with the ready job, on Fetchora's probe
  // thread, or with what stopped it. Blocks while the file is read, so callers stay off the main thread.
  static void addMedia(const QUrl& url, const QUrl& outputFolder, const QString& ffmpegPath,
                       const FormatDetail& format, const Finish& finish);

  // base64 of the MD5 digest of the name's UTF-8 bytes: the same for every file of that name.
  static QString uniqueIdentifiedName(const QString& name);
};
