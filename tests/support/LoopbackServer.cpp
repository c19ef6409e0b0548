/*
 * Implements the test server's HTTP handling on a thread of its own. Impl lives on that thread:
 * accept() registers each socket, read() parses one request, answer() chooses a route, a file or
 * an error, sendRanged() applies Range and the fault switches, send() writes at once or in timed
 * chunks, pump() closes once everything is flushed, and drop() frees the connection. Public
 * methods either run on that thread through onThread(), which blocks the caller, or only touch the
 * mutex-guarded settings and log. Sockets and listeners are only ever touched on the server
 * thread.
 */
#include "support/LoopbackServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

namespace {

// Only Answer uses status, body, contentType and headers. Close disconnects without a reply, and
// Hold leaves the connection open and unanswered.
struct Route {
  enum class Kind { Answer, Close, Hold } kind = Kind::Answer;
  int status = 200;
  QByteArray body;
  QByteArray contentType;
  QList<QPair<QByteArray, QByteArray>> headers;
};

// Unlisted codes still form a valid status line, e.g. 201 gives "HTTP/1.1 201 Status".
QByteArray reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 416:
      return "Range Not Satisfiable";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// The suffix is lower-cased, so "CLIP.MP4" is served as video/mp4; an unknown or missing suffix
// gives application/octet-stream.
QByteArray contentTypeFor(const QString& path) {
  const QString suffix = QFileInfo(path).suffix().toLower();
  static const QMap<QString, QByteArray> types = {{"mp4", "video/mp4"},
                                                  {"m4v", "video/mp4"},
                                                  {"m4a", "audio/mp4"},
                                                  {"m4s", "video/iso.segment"},
                                                  {"mpd", "application/dash+xml"},
                                                  {"webm", "video/webm"},
                                                  {"mkv", "video/x-matroska"},
                                                  {"mp3", "audio/mpeg"},
                                                  {"html", "text/html; charset=utf-8"},
                                                  {"htm", "text/html; charset=utf-8"},
                                                  {"vtt", "text/vtt"},
                                                  {"srt", "application/x-subrip"},
                                                  {"jpg", "image/jpeg"},
                                                  {"jpeg", "image/jpeg"},
                                                  {"png", "image/png"},
                                                  {"ico", "image/x-icon"},
                                                  {"xml", "application/rss+xml"},
                                                  {"rss", "application/rss+xml"},
                                                  {"json", "application/json"},
                                                  {"txt", "text/plain; charset=utf-8"}};
  return types.value(suffix, "application/octet-stream");
}

}  // namespace

// Lives on the server thread; everything below runs there but the members guarded by mutex.
struct LoopbackServer::Impl : QObject {
  // Owned through the raw pointer in connections and deleted only in drop(). The QPointer reads
  // null once Qt deletes the socket.
  struct Connection {
    QPointer<QTcpSocket> socket;
    QByteArray input;
    QByteArray pending;  // body still to send
    // Set once a full request is parsed: later input is discarded, and pump() may then close the
    // connection.
    bool answered = false;
    // Created only for throttled answers; after the last chunk it is stopped but kept.
    QTimer* timer = nullptr;
    qint64 rate = -1;  // the request's own throttle ("rate" in its query); -1: the server's
  };

  // Started in the constructor; Impl is moved onto it, so its slots and onThread() lambdas all run
  // there.
  std::unique_ptr<QThread> thread = std::make_unique<QThread>();
  QTcpServer* server = nullptr;
  QTcpServer* server6 = nullptr;  // on [::1], at the same port, once asked for
  // Zero until the first listen; kept after close() so a restart reuses the same port.
  quint16 port = 0;
  QList<Connection*> connections;

  // Guards the fields from root to mostOpen. sendingStopped is atomic instead, because timer ticks
  // read it without the lock.
  mutable std::mutex mutex;
  QString root;
  qint64 throttle = 0;
  std::atomic<bool> sendingStopped{false};
  QMap<QString, Route> routes;
  QMap<QString, qint64> cuts;             // path → offset of the resource where every answer stops
  QMap<QString, qint64> declaredLengths;  // path → the Content-Length its answers claim; negative: none
  QList<Request> log;
  // open is the current number of connections; mostOpen is the peak since the last reset.
  int open = 0;
  int mostOpen = 0;

  Impl() {
    thread->setObjectName(QStringLiteral("loopback-server"));
    moveToThread(thread.get());
    thread->start();
  }

  // Blocks until f has run on the server thread. It must not be called from that thread, because a
  // blocking queued call to its own thread deadlocks.
  template <typename F>
  void onThread(F f) {
    QMetaObject::invokeMethod(this, std::move(f), Qt::BlockingQueuedConnection);
  }

  // The listener is created once. A second call while listening returns true; after a close it
  // listens again on the stored port, and the first time port 0 lets the system pick one.
  bool listen() {
    if (!server) {
      server = new QTcpServer(this);
      connect(server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several queued connections, so all of them are accepted.
        while (QTcpSocket* s = server->nextPendingConnection()) {
          accept(s);
        }
      });
    }
    if (server->isListening()) {
      return true;
    }
    if (!server->listen(QHostAddress::LocalHost, port)) {
      return false;
    }
    port = server->serverPort();
    return true;
  }

  // Needs the IPv4 listener first, because it reuses that port; before it, port would still be 0.
  bool listenIPv6() {
    if (!server || !server->isListening()) {
      return false;
    }
    if (!server6) {
      server6 = new QTcpServer(this);
      connect(server6, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = server6->nextPendingConnection()) {
          accept(s);
        }
      });
    }
    return server6->isListening() || server6->listen(QHostAddress::LocalHostIPv6, port);
  }

  void close() {
    if (server) {
      server->close();
    }
    if (server6) {
      server6->close();
    }
    // drop() removes entries from connections, so the loop runs over a copy.
    const QList<Connection*> all = connections;
    for (Connection* c : all) {
      drop(c, true);
    }
  }

  // bytesWritten drives pump(), so an unthrottled answer closes the connection only after the
  // socket has flushed it.
  void accept(QTcpSocket* socket) {
    auto* c = new Connection;
    c->socket = socket;
    connections << c;
    {
      std::lock_guard lock(mutex);
      mostOpen = std::max(mostOpen, ++open);
    }
    connect(socket, &QTcpSocket::readyRead, this, [this, c] { read(c); });
    connect(socket, &QTcpSocket::disconnected, this, [this, c] { drop(c, false); });
    connect(socket, &QTcpSocket::bytesWritten, this, [this, c] { pump(c); });
  }

  // removeOne() makes a second drop of the same connection a no-op. Signals are cut before abort()
  // so its disconnected signal cannot re-enter. deleteLater is used because drop may run inside
  // the socket's own signal.
  void drop(Connection* c, bool abort) {
    if (!connections.removeOne(c)) {
      return;
    }
    {
      std::lock_guard lock(mutex);
      --open;
    }
    if (c->timer) {
      c->timer->stop();
      c->timer->deleteLater();
    }
    if (c->socket) {
      c->socket->disconnect(this);
      if (abort) {
        c->socket->abort();
      }
      c->socket->deleteLater();
    }
    delete c;
  }

  // Buffers until the blank line, then until the Content-Length body is in. Example: headers
  // ending at offset 100 with length 10 need 114 bytes. A missing or invalid length counts as 0.
  // Only the first request per connection is answered.
  void read(Connection* c) {
    if (!c->socket) {
      return;
    }
    if (c->answered) {
      c->socket->readAll();
      return;
    }
    c->input += c->socket->readAll();
    const qsizetype end = c->input.indexOf("\r\n\r\n");
    if (end < 0) {
      return;
    }
    Request request;
    // Splitting on '\n' and trimming removes the '\r' of each line.
    const QList<QByteArray> lines = c->input.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon > 0) {
        request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
      }
    }
    const qsizetype length = request.headers.value("content-length").toLongLong();
    if (c->input.size() - (end + 4) < length) {
      return;
    }
    request.body = c->input.mid(end + 4, length);
    // Routes, cuts and declared lengths are keyed by this decoded path without the query, so
    // "/a%20b?x=1" matches "/a b".
    const QByteArray rawPath = request.target.split('?').value(0);
    request.path = QUrl::fromPercentEncoding(rawPath);
    c->rate = requestRate(request.target);
    // Set before answering, so data that arrives during a throttled send is drained and ignored.
    c->answered = true;
    {
      std::lock_guard lock(mutex);
      log << request;
    }
    answer(c, request);
  }

  void answer(Connection* c, const Request& request) {
    Route route;
    bool routed = false;
    QString root;
    {
      std::lock_guard lock(mutex);
      // Stored in members for sendRanged() and send() of this answer; safe because answers are
      // made one at a time on this thread.
      cut = cuts.contains(request.path) ? std::optional<qint64>(cuts.value(request.path)) : std::nullopt;
      declared = declaredLengths.contains(request.path)
                     ? std::optional<qint64>(declaredLengths.value(request.path))
                     : std::nullopt;
      auto it = routes.find(request.path);
      if (it != routes.end()) {
        route = *it;
        routed = true;
      }
      root = this->root;
    }
    if (routed && route.kind == Route::Kind::Close) {
      c->socket->disconnectFromHost();
      return;
    }
    if (routed && route.kind == Route::Kind::Hold) {
      // Nothing is written and no timer exists, which is how releaseHeldNow() recognises the
      // connection later.
      return;
    }
    const bool head = request.method == "HEAD";
    // Routes accept any method; for files, only GET and HEAD are served.
    if (request.method != "GET" && !head && !routed) {
      send(c, 405, "text/plain", {}, "method not allowed\n", head);
      return;
    }
    if (routed) {
      if (route.status == 200) {
        sendRanged(c, request, route.body, route.contentType, route.headers, head);
      } else {
        send(c, route.status, route.contentType, route.headers, route.body, head);
      }
      return;
    }
    // Prefixing "/" and cleaning resolves ".." segments. The startsWith check then gives 404 for
    // anything not strictly under root, including root itself, and an empty root makes every file
    // request a 404.
    const QString relative = QDir::cleanPath(QLatin1Char('/') + request.path);
    const QString file = root.isEmpty() ? QString() : QDir::cleanPath(root + relative);
    const QFileInfo info(file);
    if (file.isEmpty() || !file.startsWith(QDir::cleanPath(root) + QLatin1Char('/')) || !info.isFile()) {
      send(c, 404, "text/plain", {}, "not found\n", head);
      return;
    }
    QFile f(file);
    // A file that exists but cannot be opened gets 403.
    if (!f.open(QIODevice::ReadOnly)) {
      send(c, 403, "text/plain", {}, "forbidden\n", head);
      return;
    }
    sendRanged(c, request, f.readAll(), contentTypeFor(file), {}, head);
  }

  // "rate=<bytes per second>" in the query: this answer alone goes at that rate, whatever the server's.
  static qint64 requestRate(const QByteArray& target) {
    const qsizetype mark = target.indexOf('?');
    if (mark < 0) {
      return -1;
    }
    for (const QByteArray& pair : target.mid(mark + 1).split('&')) {
      if (pair.startsWith("rate=")) {
        bool ok = false;
        const qint64 rate = pair.mid(5).toLongLong(&ok);
        return ok && rate >= 0 ? rate : -1;
      }
    }
    return -1;
  }

  qint64 rateOf(const Connection* c) const {
    if (c->rate >= 0) {
      return c->rate;
    }
    std::lock_guard lock(mutex);
    return throttle;
  }

  // The cut and the declared length of the request being answered (answers are made one at a time on the
  // server thread).
  std::optional<qint64> cut;
  std::optional<qint64> declared;

  void sendRanged(Connection* c, const Request& request, const QByteArray& body, const QByteArray& type,
                  QList<QPair<QByteArray, QByteArray>> headers, bool head) {
    // No Accept-Ranges is sent here, so a client has no reason to try a range.
    if (declared) {
      // A server that cannot tell the length cannot serve a part of it either.
      send(c, 200, type, headers, body, head, cut ? std::optional<qint64>(*cut) : std::nullopt);
      return;
    }
    headers << qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes"));
    const QByteArray range = request.headers.value("range");
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d*)-(\\d*)$"));
    const auto m = pattern.match(QString::fromLatin1(range).trimmed());
    if (range.isEmpty() || !m.hasMatch() || (m.captured(1).isEmpty() && m.captured(2).isEmpty())) {
      send(c, 200, type, headers, body, head, cut ? std::optional<qint64>(*cut) : std::nullopt);
      return;
    }
    const qint64 size = body.size();
    qint64 from = 0;
    qint64 to = size - 1;
    if (m.captured(1).isEmpty()) {
      from = std::max<qint64>(0, size - m.captured(2).toLongLong());
    } else {
      from = m.captured(1).toLongLong();
      if (!m.captured(2).isEmpty()) {
        to = std::min(to, m.captured(2).toLongLong());
      }
    }
    if (from >= size || from > to) {
      headers << qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(size));
      send(c, 416, "text/plain", headers, {}, head);
      return;
    }
    headers << qMakePair(
        QByteArray("Content-Range"),
        "bytes " + QByteArray::number(from) + '-' + QByteArray::number(to) + '/' + QByteArray::number(size));
    // The cut is shifted to the range's start. With a cut of 500, a range from 200 sends 300
    // bytes, and one from 700 sends none.
    send(c, 206, type, headers, body.mid(from, to - from + 1), head,
         cut ? std::optional<qint64>(std::max<qint64>(0, *cut - from)) : std::nullopt);
  }

  // sentBytes: only that much of the body goes out, under the whole body's length, and the connection
  // closes: a transfer broken off midway.
  void send(Connection* c, int status, const QByteArray& type,
            const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& body, bool head,
            std::optional<qint64> sentBytes = std::nullopt) {
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    // Without a declared length, the real body length is announced even for HEAD or a cut answer,
    // so a cut transfer claims more than it delivers. A negative declared length omits the header
    // entirely.
    if (!declared) {
      out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    } else if (*declared >= 0) {
      out += "Content-Length: " + QByteArray::number(*declared) + "\r\n";
    }
    for (const auto& [name, value] : headers) {
      out += name + ": " + value + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    c->socket->write(out);
    c->pending = head ? QByteArray() : sentBytes ? body.left(*sentBytes) : body;
    // When unthrottled, pump() closes at once if the socket flushed; otherwise the bytesWritten
    // signal calls it again later.
    if (rateOf(c) <= 0) {
      c->socket->write(c->pending);
      c->pending.clear();
      pump(c);
      return;
    }
    // A chunk every 50 ms keeps the rate smooth enough for a progress display; the rate is read at every
    // chunk, so a test can speed up an answer that is already under way.
    c->timer = new QTimer(this);
    c->timer->setInterval(50);
    connect(c->timer, &QTimer::timeout, this, [this, c] {
      if (!c->socket) {
        return;
      }
      // The tick is skipped but the timer keeps running, so sending resumes where it stopped once
      // the switch is off.
      if (sendingStopped) {
        return;
      }
      const qint64 rate = rateOf(c);
      const qint64 chunk = rate <= 0 ? c->pending.size() : std::max<qint64>(1, rate / 20);
      c->socket->write(c->pending.left(chunk));
      c->pending.remove(0, std::min<qsizetype>(chunk, c->pending.size()));
      if (c->pending.isEmpty()) {
        c->timer->stop();
        pump(c);
      }
    });
    c->timer->start();
  }

  // Closes the connection once the whole answer left.
  void pump(Connection* c) {
    // Returns until the whole answer is queued and the timer is inactive. If bytes are still
    // buffered, the next bytesWritten signal calls it again.
    if (!c->socket || !c->answered || !c->pending.isEmpty() || (c->timer && c->timer->isActive())) {
      return;
    }
    if (c->socket->bytesToWrite() == 0) {
      c->socket->disconnectFromHost();
    }
  }

  // Selects answered, still-connected sockets with nothing pending, no timer and nothing buffered,
  // which are the held ones. drop() then deletes each socket without aborting it.
  void releaseHeldNow() {
    const QList<Connection*> all = connections;
    for (Connection* c : all) {
      if (c->answered && c->pending.isEmpty() && !c->timer && c->socket &&
          c->socket->state() == QAbstractSocket::ConnectedState && c->socket->bytesToWrite() == 0) {
        drop(c, false);
      }
    }
  }
};

// The root is set without the lock because nothing can be answered before start().
LoopbackServer::LoopbackServer(const QString& rootFolder) : d(std::make_unique<Impl>()) {
  d->root = rootFolder;
}

// Listeners and sockets are closed and deleted on the server thread, which owns them. Impl is then
// moved back to the caller, so its destruction after quit() and wait() happens on the thread that
// owns it.
LoopbackServer::~LoopbackServer() {
  QThread* caller = QThread::currentThread();
  d->onThread([this, caller] {
    d->close();
    delete d->server;
    d->server = nullptr;
    delete d->server6;
    d->server6 = nullptr;
    d->moveToThread(caller);
  });
  d->thread->quit();
  d->thread->wait();
}

bool LoopbackServer::start() {
  bool ok = false;
  d->onThread([this, &ok] { ok = d->listen(); });
  return ok;
}

bool LoopbackServer::startIPv6() {
  bool ok = false;
  d->onThread([this, &ok] { ok = d->listenIPv6(); });
  return ok;
}

// Like url(), this is meaningful only after start(), since port() is 0 until then.
QString LoopbackServer::urlIPv6(const QString& path) const {
  return QStringLiteral("http://[::1]:%1%2").arg(port()).arg(path);
}

void LoopbackServer::stop() {
  d->onThread([this] { d->close(); });
}

bool LoopbackServer::isRunning() const {
  bool running = false;
  d->onThread([this, &running] { running = d->server && d->server->isListening(); });
  return running;
}

// Read on the server thread because only that thread writes port.
quint16 LoopbackServer::port() const {
  quint16 port = 0;
  d->onThread([this, &port] { port = d->port; });
  return port;
}

QString LoopbackServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(port()).arg(path);
}

// Takes effect from the next answer, because answer() copies root under the lock.
void LoopbackServer::setRootFolder(const QString& folder) {
  std::lock_guard lock(d->mutex);
  d->root = folder;
}

void LoopbackServer::setThrottle(qint64 bytesPerSecond) {
  std::lock_guard lock(d->mutex);
  d->throttle = bytesPerSecond;
}

void LoopbackServer::setSendingStopped(bool stopped) {
  d->sendingStopped.store(stopped);
}

// Replaces any route already set for that path. A status of 200 goes through sendRanged(), so
// Range, cuts and declared lengths apply to it.
void LoopbackServer::setRoute(const QString& path, int status, const QByteArray& body,
                              const QByteArray& contentType,
                              const QList<QPair<QByteArray, QByteArray>>& extraHeaders) {
  std::lock_guard lock(d->mutex);
  d->routes.insert(path, Route{Route::Kind::Answer, status, body, contentType, extraHeaders});
}

void LoopbackServer::setRouteClose(const QString& path) {
  std::lock_guard lock(d->mutex);
  d->routes.insert(path, Route{Route::Kind::Close, 0, {}, {}, {}});
}

void LoopbackServer::setRouteHold(const QString& path) {
  std::lock_guard lock(d->mutex);
  d->routes.insert(path, Route{Route::Kind::Hold, 0, {}, {}, {}});
}

void LoopbackServer::setCutAfter(const QString& path, qint64 bytes) {
  std::lock_guard lock(d->mutex);
  d->cuts.insert(path, bytes);
}

void LoopbackServer::removeCut(const QString& path) {
  std::lock_guard lock(d->mutex);
  d->cuts.remove(path);
}

void LoopbackServer::setDeclaredLength(const QString& path, qint64 length) {
  std::lock_guard lock(d->mutex);
  d->declaredLengths.insert(path, length);
}

void LoopbackServer::removeDeclaredLength(const QString& path) {
  std::lock_guard lock(d->mutex);
  d->declaredLengths.remove(path);
}

void LoopbackServer::removeRoute(const QString& path) {
  std::lock_guard lock(d->mutex);
  d->routes.remove(path);
}

void LoopbackServer::releaseHeld() {
  d->onThread([this] { d->releaseHeldNow(); });
}

QList<LoopbackServer::Request> LoopbackServer::requests() const {
  std::lock_guard lock(d->mutex);
  return d->log;
}

// Matches the decoded path, so requests differing only in their query all count.
int LoopbackServer::requestCount(const QString& path) const {
  std::lock_guard lock(d->mutex);
  return static_cast<int>(
      std::count_if(d->log.begin(), d->log.end(), [&](const Request& r) { return r.path == path; }));
}

void LoopbackServer::clearRequests() {
  std::lock_guard lock(d->mutex);
  d->log.clear();
}

int LoopbackServer::mostOpenAtOnce() const {
  std::lock_guard lock(d->mutex);
  return d->mostOpen;
}

// Resets to the number currently open rather than zero, so connections still open count toward the
// new peak.
void LoopbackServer::resetMostOpenAtOnce() {
  std::lock_guard lock(d->mutex);
  d->mostOpen = d->open;
}
