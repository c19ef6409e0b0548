#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <memory>

// A small HTTP/1.1 server on 127.0.0.1 for tests, running on a thread of its own, so a test may block its
// own thread (or wait in an event loop) while a child process downloads from it.
//
// What it answers, first match wins:
// - a route set with setRoute() (a fixed status and body), setRouteClose() (the connection is closed without
//   an answer) or setRouteHold() (the connection stays open and unanswered until stop() or releaseHeld());
// - a file under the root folder (GET and HEAD; "Range: bytes=a-b", "a-" and "-n" give 206, a range past
//   the end 416); anything else is 404.
// Routes match the path without its query. Every answer carries "Connection: close". Bodies go out at the
// throttle's rate when one is set (also bodies of 200 routes, which honour Range too); a request whose query
// holds "rate=<bytes per second>" is answered at that rate instead ("rate=0": full speed), so one slow
// download can run beside fast ones.
//
// Every request is recorded (method, path, headers with lower-case names, body) before it is answered.
class LoopbackServer {
 public:
  struct Request {
    QByteArray method;
    QByteArray target;                     // as sent, with the query
    QString path;                          // decoded, without the query
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
  };

  explicit LoopbackServer(const QString& rootFolder = {});
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // Listens on 127.0.0.1: a free port the first time, the same port after a stop(). False when it cannot.
  bool start();
  // Also listens on [::1], at the same port, until stop(); false when it cannot (no IPv6 loopback here).
  bool startIPv6();
  // Stops listening (new connections are refused) and drops every open connection.
  void stop();
  bool isRunning() const;
  quint16 port() const;
  // "http://127.0.0.1:<port>" + path; path starts with "/".
  QString url(const QString& path) const;
  // "http://[::1]:<port>" + path.
  QString urlIPv6(const QString& path) const;

  void setRootFolder(const QString& folder);
  // Bytes per second for every body without a "rate" of its own, read at every chunk (so it also changes
  // answers under way); 0 sends at full speed.
  void setThrottle(qint64 bytesPerSecond);

  void setRoute(const QString& path, int status, const QByteArray& body,
                const QByteArray& contentType = "text/html; charset=utf-8",
                const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});
  void setRouteClose(const QString& path);
  void setRouteHold(const QString& path);
  void removeRoute(const QString& path);
  // Fault switch: every answer for path (a file or a 200 route, ranged or not) announces its whole length
  // but stops at byte `bytes` of the resource and closes the connection; a range starting there gets no
  // body at all. The transfer can never complete, however often it is resumed.
  void setCutAfter(const QString& path, qint64 bytes);
  void removeCut(const QString& path);
  // Fault switch: every answer for path (a file or a 200 route) is the whole resource with a 200, ranges
  // ignored, under the Content-Length `length` (none at all when negative) whatever it really carries: a
  // server that does not know the length of what it sends, or one that gets it wrong.
  void setDeclaredLength(const QString& path, qint64 length);
  void removeDeclaredLength(const QString& path);
  // Fault switch: while on, no throttled answer sends a byte more (a server that stops sending without
  // closing); off, they go on where they stopped.
  void setSendingStopped(bool stopped);
  // Closes the connections held so far, without an answer.
  void releaseHeld();

  QList<Request> requests() const;
  int requestCount(const QString& path) const;
  void clearRequests();

  // The most connections that were open at the same time since the start or the last reset: what one
  // client holds against the server at once.
  int mostOpenAtOnce() const;
  void resetMostOpenAtOnce();

  struct Impl;

 private:
  std::unique_ptr<Impl> d;
};
