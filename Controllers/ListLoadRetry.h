#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

class QWidget;

// The next load of a record list (finished downloads, converted files) that the list makes on its own, with
// no action of the user: after one that could not read the records (another program may hold the database
// for a while, and the list mends itself once it lets go), and after a record was stored while the list is
// shown, so that it shows every record there is. A try after a failure is made only while the list is shown
// and `due` holds (no load under way, the last one failed); a load itself waits for a held database for the
// database's busy timeout. It also numbers the list's loads, so that a load that ends after a newer one
// never puts its older rows back. Main thread.
class ListLoadRetry : public QObject {
  Q_OBJECT

 public:
  // storedNotification: the table's notification of a record stored (RecordStored.h), posted on any thread.
  ListLoadRetry(QWidget* list, std::function<bool()> due, std::function<void()> load,
                const QString& storedNotification);

  // After a failed load: the next try in a few seconds, when due now.
  void scheduleAfterFailure();
  // A load starts, or the list is hidden: no try is waiting any more.
  void stop();

  // A load starts: its number.
  quint64 loadStarted();
  // The load numbered so has ended: false when a load started after it has ended already, whose rows are
  // newer (nothing of this one is then to be shown). When a record was stored while loads were under way,
  // the list loads again once the last of them has ended and its rows are shown.
  bool loadEnded(quint64 number);

  // How long a list waits after a failed load before it tries again; 0 restores the program's own.
  static void setIntervalForTesting(std::chrono::milliseconds interval);

 private:
  bool dueNow() const;
  // The store numbered so was told: a list on screen reads its records again, unless a load started since
  // it was stored reads them anyway.
  void recordStored(quint64 store);

  QWidget* list_;
  std::function<bool()> due_;
  std::function<void()> load_;
  QTimer timer_;
  quint64 started_ = 0;
  quint64 newestEnded_ = 0;
  int underWay_ = 0;
  bool storedMeanwhile_ = false;  // a record came while a load was under way, which may not have read it
  // Stores told so far, counted on the storing threads; and how many had been told when the newest load
  // started (a store told before a load starts is committed before that load reads).
  const std::shared_ptr<std::atomic<quint64>> stores_ = std::make_shared<std::atomic<quint64>>(0);
  quint64 storesAtNewestStart_ = 0;
};
