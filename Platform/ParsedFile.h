#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>

#include "Platform/FileStamp.h"

// The parsed contents of one resource file, parsed again only when the file changed. Every read looks at
// the file (one stat), so an edit is seen by the next read and a missing file is missing at every read; only
// the reading and parsing of unchanged bytes is skipped. A file written within the last second is read
// again and its bytes compared, since a second write within the same timestamp tick could keep its stamp.
// Safe from any thread.
template <class T>
class ParsedFile {
 public:
  using Parser = std::function<std::optional<T>(const QByteArray& bytes)>;

  explicit ParsedFile(Parser parse) : parse_(std::move(parse)) {}

  // None when the file is missing or unreadable, or when the parser refuses it. `generation`, when given,
  // receives a number that changes whenever the answer may have changed, for callers that keep things made
  // from it.
  std::optional<T> read(const QString& path, quint64* generation = nullptr) {
    std::lock_guard lock(mutex_);
    const std::optional<FileStamp> stamp = FileStamp::of(path);
    if (!stamp || path != path_) {
      forget();
    }
    if (!stamp) {
      return answer(generation);
    }
    if (!(loaded_ && stamp == stamp_ && !racy_)) {
      const qint64 readAt = QDateTime::currentSecsSinceEpoch();
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) {
        forget();
        return answer(generation);
      }
      const QByteArray bytes = file.readAll();
      if (!loaded_ || bytes != bytes_) {
        value_ = parse_(bytes);
        bytes_ = bytes;
        ++generation_;
      }
      loaded_ = true;
      path_ = path;
      stamp_ = *stamp;
      racy_ = stamp->isRacy(readAt);
    }
    return answer(generation);
  }

 private:
  void forget() {
    if (loaded_ || value_) {
      ++generation_;
    }
    loaded_ = false;
    value_.reset();
    bytes_.clear();
    path_.clear();
  }

  std::optional<T> answer(quint64* generation) const {
    if (generation) {
      *generation = generation_;
    }
    return value_;
  }

  const Parser parse_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool racy_ = false;
  QString path_;
  FileStamp stamp_;
  QByteArray bytes_;
  std::optional<T> value_;
  quint64 generation_ = 0;
};
