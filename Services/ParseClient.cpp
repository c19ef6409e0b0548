/*
 * Posts records to the backend's REST endpoint and keeps the ones that could not be sent in a
 * JSON-lines file, which it resends one record at a time. save() puts a record on waiting_ under
 * mutex_ and posts a queued call to sendWaiting(), which runs on the object's thread, posts every
 * waiting record and tracks each reply in inFlight_. recordFinished() runs the record's
 * completion; on failure it appends the record to the file, and on success it starts draining the
 * file. The drain has only the file's first line on the wire at a time, through queueReply_, and
 * removes that line only after a 2xx answer. After stop() sets stopped_, everything unanswered or
 * waiting is in the file, and save() writes there directly.
 */
#include "Services/ParseClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QThread>
#include <QUrl>
#include <algorithm>
#include <utility>

#include "Services/Support/LogServiceConfigure.h"

namespace {

// A backend that accepts the connection and never answers would otherwise hold a record until quit.
constexpr int kTransferTimeoutMilliseconds = 60000;

// Compact output has no newlines inside it, so each entry stays on one line and the newline in the
// file separates entries.
QByteArray queueLine(const QString& className, const QJsonObject& record) {
  const QJsonObject entry{{QStringLiteral("className"), className}, {QStringLiteral("record"), record}};
  return QJsonDocument(entry).toJson(QJsonDocument::Compact);
}

// A line counts only when it is an object whose "className" is a string and whose "record" is an
// object; sendQueueHead depends on this, because queueHead hands out only lines that pass here.
std::optional<QJsonObject> parseQueueLine(const QByteArray& line) {
  const QJsonDocument document = QJsonDocument::fromJson(line);
  if (!document.isObject()) return std::nullopt;
  const QJsonObject entry = document.object();
  if (!entry.value(QStringLiteral("className")).isString() ||
      !entry.value(QStringLiteral("record")).isObject()) {
    return std::nullopt;
  }
  return entry;
}

// A reply with no HTTP status, such as a refused connection, an abort or a timeout, reads as 0 and
// so counts as a failure.
bool isSuccess(QNetworkReply* reply) {
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  return status >= 200 && status < 300;
}

}  // namespace

// Queued calls from save() and flushQueue() run on the thread this object lives on, so the move
// puts sendWaiting and sendQueueHead on the application's thread even when the client is built
// elsewhere; with no application object it stays on the constructing thread.
ParseClient::ParseClient(Configuration configuration)
    : configuration_(std::move(configuration)),
      off_(!isUsableServer(configuration_.server) || configuration_.applicationId.isEmpty()) {
  if (QCoreApplication* app = QCoreApplication::instance()) moveToThread(app->thread());
}

ParseClient::~ParseClient() {
  stop();
}

// A text without a scheme such as "localhost:1337/parse" parses with scheme "localhost" and is
// rejected, as is any URL with an empty host.
bool ParseClient::isUsableServer(const QString& server) {
  const QUrl url(server, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == "http" || scheme == "https") && !url.host().isEmpty();
}

// stopped_ is read and waiting_ is appended under the lock stop() holds while it sets stopped_, so
// each record either is moved to the file by stop() or is written there here. One queued call is
// posted per save, but sendWaiting takes the whole list, so later calls may find it empty.
void ParseClient::save(const QString& className, const QJsonObject& record, Completion completion) {
  if (off_) return;
  const std::lock_guard lock(mutex_);
  if (stopped_) {
    // Under the lock, so that it lands after the records stop() keeps.
    appendToQueue({Pending{className, record, {}}});
    return;
  }
  waiting_.append(Pending{className, record, std::move(completion)});
  QMetaObject::invokeMethod(this, &ParseClient::sendWaiting, Qt::QueuedConnection);
}

// Posting twice does no harm: sendQueueHead returns while a queue request is already out.
void ParseClient::flushQueue() {
  if (off_) return;
  QMetaObject::invokeMethod(this, &ParseClient::sendQueueHead, Qt::QueuedConnection);
}

void ParseClient::stop() {
  // The oldest first, so the queue keeps the order in which the records were made: those sent but not
  // answered, then those waiting to be sent, then (see save) those saved from now on. inFlight_ is emptied
  // before the aborts, whose finished signals then find nothing to do.
  QList<Pending> kept;
  for (const InFlight& sent : std::exchange(inFlight_, {})) {
    kept.append(Pending{sent.pending.className, sent.pending.record, {}});
    sent.reply->abort();
    sent.reply->deleteLater();
  }
  // The record of the queue's own request is still the queue's first line.
  if (QNetworkReply* reply = std::exchange(queueReply_, nullptr)) {
    reply->abort();
    reply->deleteLater();
  }
  // mutex_ is taken only after the network objects are released, which are main-thread state;
  // appendToQueue then takes queueMutex_ inside it, keeping the declared lock order.
  const std::lock_guard lock(mutex_);
  if (stopped_) return;
  stopped_ = true;
  for (const Pending& pending : std::exchange(waiting_, {}))
    kept.append(Pending{pending.className, pending.record, {}});
  if (!kept.isEmpty()) appendToQueue(kept);
}

// Unreadable lines are skipped here but stay in the file; only queueHead rewrites it.
QList<QJsonObject> ParseClient::queuedEntries() const {
  QList<QJsonObject> entries;
  for (const QByteArray& line : readQueueLines()) {
    if (const auto entry = parseQueueLine(line)) entries.append(*entry);
  }
  return entries;
}

// The list is swapped out under the lock and posted outside it, so callers of save() on other
// threads never wait on network setup.
void ParseClient::sendWaiting() {
  QList<Pending> batch;
  {
    const std::lock_guard lock(mutex_);
    if (stopped_) return;
    batch.swap(waiting_);
  }
  for (Pending& pending : batch) {
    QNetworkReply* reply = post(pending.className, pending.record);
    inFlight_.push_back(InFlight{reply, std::move(pending)});
    connect(reply, &QNetworkReply::finished, this, [this, reply] { recordFinished(reply); });
  }
}

// The manager is created on the first post, on this object's thread, and is owned by the client.
// Trailing slashes are trimmed from the server path, so ".../parse/" and ".../parse" both give
// ".../parse/classes/<className>".
QNetworkReply* ParseClient::post(const QString& className, const QJsonObject& record) {
  if (!manager_) manager_ = new QNetworkAccessManager(this);
  QUrl url(configuration_.server, QUrl::StrictMode);
  QString path = url.path();
  while (path.endsWith('/')) path.chop(1);
  url.setPath(path + QStringLiteral("/classes/") + className);
  QNetworkRequest request(url);
  request.setRawHeader("X-Parse-Application-Id", configuration_.applicationId.toUtf8());
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setTransferTimeout(kTransferTimeoutMilliseconds);
  return manager_->post(request, QJsonDocument(record).toJson(QJsonDocument::Compact));
}

// deleteLater comes first so that every return below releases the reply. A reply not found in
// inFlight_ was taken over by stop(), whose abort still emits finished.
void ParseClient::recordFinished(QNetworkReply* reply) {
  reply->deleteLater();
  const auto found = std::find_if(inFlight_.begin(), inFlight_.end(),
                                  [reply](const InFlight& sent) { return sent.reply == reply; });
  if (found == inFlight_.end()) return;
  Pending pending = std::move(found->pending);
  inFlight_.erase(found);

  if (isSuccess(reply)) {
    if (pending.completion) pending.completion(true, std::nullopt);
    // A success means the backend is reachable again, so the kept records start to go.
    startFlushing();
    return;
  }
  // For an answer such as 500 there is no network error, and the text reads "HTTP status 500".
  const QString error = reply->error() != QNetworkReply::NoError
                            ? reply->errorString()
                            : QStringLiteral("HTTP status %1")
                                  .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
  if (pending.completion) pending.completion(false, error);
  // A failed record joins the end of the file and loses its completion, which has already run.
  appendToQueue({Pending{pending.className, pending.record, {}}});
}

void ParseClient::startFlushing() {
  if (!queueReply_) sendQueueHead();
}

// Only one queue request is out at a time, so the file's records reach the backend in their order.
void ParseClient::sendQueueHead() {
  {
    const std::lock_guard lock(mutex_);
    if (stopped_) return;
  }
  if (queueReply_) return;
  const std::optional<QByteArray> line = queueHead();
  if (!line) return;
  // queueHead returns only a line that parseQueueLine accepted, so the optional is set.
  const QJsonObject entry = *parseQueueLine(*line);
  queueReply_ = post(entry.value(QStringLiteral("className")).toString(),
                     entry.value(QStringLiteral("record")).toObject());
  QNetworkReply* reply = queueReply_;
  connect(reply, &QNetworkReply::finished, this,
          [this, reply, sent = *line] { queueHeadFinished(reply, sent); });
}

// A reply that is no longer queueReply_ was cleared by stop(). A failure ends the drain until the
// next flushQueue() or the next successful record.
void ParseClient::queueHeadFinished(QNetworkReply* reply, const QByteArray& sentLine) {
  reply->deleteLater();
  if (reply != queueReply_) return;
  queueReply_ = nullptr;
  // A failure leaves the record first in line for the next attempt.
  if (!isSuccess(reply)) return;
  removeQueueHead(sentLine);
  sendQueueHead();
}

// The whole file is read, extended and rewritten under queueMutex_. The cap trims the oldest
// lines: 998 lines plus 5 new ones make 1003, so the first 3 go and 1000 remain.
void ParseClient::appendToQueue(const QList<Pending>& records) {
  const std::lock_guard lock(queueMutex_);
  QList<QByteArray> lines = readQueueLines();
  for (const Pending& pending : records) lines.append(queueLine(pending.className, pending.record));
  if (lines.size() > kQueueCapacity) lines.remove(0, lines.size() - kQueueCapacity);
  writeQueueLines(lines);
}

// Only damaged lines at the front are dropped: for [bad, bad, good, bad] the file becomes [good,
// bad] and "good" is returned; the later bad line waits until it reaches the front.
std::optional<QByteArray> ParseClient::queueHead() {
  const std::lock_guard lock(queueMutex_);
  QList<QByteArray> lines = readQueueLines();
  // A damaged line (a crash mid-write, an edit by hand) would block the queue for good.
  qsizetype damaged = 0;
  while (damaged < lines.size() && !parseQueueLine(lines[damaged])) ++damaged;
  if (damaged > 0) {
    lines.remove(0, damaged);
    writeQueueLines(lines);
  }
  if (lines.isEmpty()) return std::nullopt;
  return lines.first();
}

// Lines are compared by content, so when the cap has pushed the sent record out, the different
// record now first is left in place.
void ParseClient::removeQueueHead(const QByteArray& expectedLine) {
  const std::lock_guard lock(queueMutex_);
  QList<QByteArray> lines = readQueueLines();
  // The cap may have dropped the record while it was on its way.
  if (lines.isEmpty() || lines.first() != expectedLine) return;
  lines.removeFirst();
  writeQueueLines(lines);
}

// A missing file reads as an empty queue; blank lines, such as the one after the final newline,
// are skipped.
QList<QByteArray> ParseClient::readQueueLines() const {
  QFile file(configuration_.queuePath);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QList<QByteArray> lines;
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.trimmed().isEmpty()) lines.append(line);
  }
  return lines;
}

// An empty list deletes the file rather than leaving it empty. QSaveFile writes to a temporary
// file and replaces the queue only on commit, so a reader never sees half a file.
bool ParseClient::writeQueueLines(const QList<QByteArray>& lines) {
  if (lines.isEmpty()) {
    if (!QFileInfo::exists(configuration_.queuePath) || QFile::remove(configuration_.queuePath)) return true;
  } else {
    QDir().mkpath(QFileInfo(configuration_.queuePath).absolutePath());
    QSaveFile file(configuration_.queuePath);
    // The events name the hosts the user went to: the user's alone from the first byte on.
    if (file.open(QIODevice::WriteOnly) && file.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
      for (const QByteArray& line : lines) {
        file.write(line);
        file.write("\n");
      }
      if (file.commit()) return true;
    }
  }
  LOG_ERROR(QStringLiteral("The usage events waiting to be sent could not be stored in %1")
                .arg(configuration_.queuePath));
  return false;
}
