#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

#include "Fetchora/Convert/ConverterInfo.h"
#include "Services/ConverterServices/ConverterStatus.h"
#include "Services/Format/FormatDetail.h"

class ConverterProcessService;

// One job of the converter's list, shared by std::shared_ptr between the list, its row and its runner.
//
// Threads: the main thread changes the format, the status and fid while Fetchora's threads read them, so
// status and fid are atomics and the target, the format, the framework job and the runner are read as copies
// under the record's own lock. The plain members are written once, by the probe, before the record is
// handed out.
//
// The record owns its framework job and its runner; the runner must refer back to it without owning it.
class ConverterMetaInfo {
 public:
  ConverterMetaInfo(QString name, QString uniqueIdentifiedName, QUrl originURL, QUrl targetURL,
                    int soundTrack, QString mediaType, FormatDetail formatSetting);
  ConverterMetaInfo(const ConverterMetaInfo&) = delete;
  ConverterMetaInfo& operator=(const ConverterMetaInfo&) = delete;

  // The row number in the converting list; none until the list's data source makes the row.
  std::optional<int> fid() const;
  void setFid(std::optional<int> fid);

  QString name;                  // the file's name without extension
  QString uniqueIdentifiedName;  // base64 of the MD5 digest of name
  QUrl originURL;                // the source file
  int soundTrack = 0;            // audio channels of the source; 0 without audio
  QString mediaType;             // "Video", "Audio" or ""

  // Output folder, then targetFileName(name, the format's suffix).
  QUrl targetURL() const;
  void setTargetURL(const QUrl& url);
  FormatDetail formatSetting() const;
  void setFormatSetting(const FormatDetail& format);

  // Fetchora's job, attached by the probe once the framework has listed it.
  std::shared_ptr<ConverterInfo> converterInfo() const;
  void setConverterInfo(std::shared_ptr<ConverterInfo> info);

  ConverterStatus convertStatus() const { return convertStatus_.load(); }
  void setConvertStatus(ConverterStatus status) { convertStatus_.store(status); }

  // Why the last run ended as it did, for the row's tooltip: ffmpeg's telling error line of a failed run, the
  // database's message for an output that was kept but not recorded; empty otherwise.
  QString statusNote() const;
  void setStatusNote(const QString& note);
  // The signal that cut the last run off (its number), 0 when the last run was not ended by a signal: the
  // row tells it in the user's language, while statusNote keeps the run's own words.
  int stoppedBySignal() const { return stoppedBySignal_.load(); }
  void setStoppedBySignal(int signal) { stoppedBySignal_.store(signal); }
  // True when the last run's output was kept but could not be added to the history.
  bool recordNotSaved() const { return recordNotSaved_.load(); }
  void setRecordNotSaved(bool notSaved) { recordNotSaved_.store(notSaved); }
  // The last run's output is saved and its record waits: for the database, which another program holds
  // (it is stored as soon as that lets go), or for a later launch that can read the file.
  enum class RecordWait { none, databaseHeld, laterLaunch };
  RecordWait recordWait() const { return recordWait_.load(); }
  void setRecordWait(RecordWait wait) { recordWait_.store(wait); }
  // True when the user stopped the last run: the job is back to prepare, and its row says it was cancelled
  // rather than nothing at all.
  bool cancelled() const { return cancelled_.load(); }
  void setCancelled(bool cancelled) { cancelled_.store(cancelled); }

  // The job's runner, set by the converting screen.
  std::shared_ptr<ConverterProcessService> service() const;
  void setService(std::shared_ptr<ConverterProcessService> service);

  // Pushes formatSetting into the framework job as it stands: its codecs, its frame size (the source's
  // where the format says -1 and has a video codec), and the target file.
  void applyFormatSetting();
  // Takes a newly chosen format, never adding a stream the source lacks, and rebuilds the target file.
  void updateFormatSetting(const FormatDetail& format);
  // The title picked in the row's audio-track menu: exactly "None" drops the audio stream, anything else
  // brings back the format's audio codec.
  void selectAudioTrack(const QString& title);

  // The output's file name: name followed by suffix, without control or format characters, and name cut
  // between two graphemes where the two would pass the file system's 255 bytes (the record keeps the whole
  // name).
  static QString targetFileName(const QString& name, const QString& suffix);

 private:
  void rebuildTargetURLLocked();

  static constexpr qint64 kNoFid = std::numeric_limits<qint64>::min();
  std::atomic<qint64> fid_{kNoFid};
  std::atomic<ConverterStatus> convertStatus_{ConverterStatus::prepare};
  std::atomic<bool> recordNotSaved_{false};
  std::atomic<RecordWait> recordWait_{RecordWait::none};
  std::atomic<bool> cancelled_{false};
  std::atomic<int> stoppedBySignal_{0};

  mutable std::mutex mutex_;
  QUrl targetURL_;
  FormatDetail formatSetting_;
  std::shared_ptr<ConverterInfo> converterInfo_;
  std::shared_ptr<ConverterProcessService> service_;
  QString statusNote_;
};
