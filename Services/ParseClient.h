#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QNetworkReply;

// Our client for the hosted backend's REST interface: a record of class C is created by
// POST {server}/classes/C with the application id in "X-Parse-Application-Id" and the record as a flat JSON
// object; any 2xx is success.
//
// A record whose save fails is kept in a JSON-lines file (oldest dropped beyond kQueueCapacity) and sent
// again later, one record at a time: when flushQueue() is called and after every success, stopping at the
// first failure. stop() keeps the records not yet answered in that file, so a quitting program loses none.
//
// The network objects live on the application's main thread; save() and flushQueue() may be called from
// any thread and hand their work over with a queued call.
class ParseClient : public QObject {
  Q_OBJECT

 public:
  using Completion = std::function<void(bool success, const std::optional<QString>& error)>;

  struct Configuration {
    QString server;
    QString applicationId;
    QString queuePath;
  };

  static constexpr int kQueueCapacity = 1000;

  // Any thread; the object moves itself to the main thread. Off when the server is not an absolute
  // http(s) address or the id is empty: then nothing is ever sent or queued.
  explicit ParseClient(Configuration configuration);
  // Main thread; stops first.
  ~ParseClient() override;

  bool isOff() const { return off_; }
  static bool isUsableServer(const QString& server);

  // Any thread. completion (may be empty) runs on the main thread once the backend answered or the
  // request failed; a record kept by stop() gets no completion.
  void save(const QString& className, const QJsonObject& record, Completion completion = {});

  // Any thread: starts sending the kept records, unless that is already under way.
  void flushQueue();

  // Main thread. Sends nothing more: the records waiting to be sent or not yet answered are added to the
  // queue file, and so is every record saved from now on.
  void stop();

  // Records in the queue file, oldest first, as {"className": …, "record": {…}}.
  QList<QJsonObject> queuedEntries() const;

 private:
  struct Pending {
    QString className;
    QJsonObject record;
    Completion completion;
  };

  void sendWaiting();
  void sendQueueHead();
  QNetworkReply* post(const QString& className, const QJsonObject& record);
  void recordFinished(QNetworkReply* reply);
  void queueHeadFinished(QNetworkReply* reply, const QByteArray& sentLine);
  void startFlushing();

  void appendToQueue(const QList<Pending>& records);
  std::optional<QByteArray> queueHead();
  void removeQueueHead(const QByteArray& expectedLine);
  QList<QByteArray> readQueueLines() const;
  bool writeQueueLines(const QList<QByteArray>& lines);

  const Configuration configuration_;
  const bool off_;

  // Lock order: mutex_, then queueMutex_.
  std::mutex mutex_;  // guards waiting_ and stopped_
  QList<Pending> waiting_;
  bool stopped_ = false;

  mutable std::mutex queueMutex_;  // guards the queue file

  // Main thread only.
  QNetworkAccessManager* manager_ = nullptr;
  struct InFlight {
    QNetworkReply* reply;
    Pending pending;
  };
  std::vector<InFlight> inFlight_;  // in the order sent
  QNetworkReply* queueReply_ = nullptr;
};
