#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>

class QWidget;

// The next load of a record list (finished downloads, converted files) after one that could not read the
// records: another program may hold the database for a while, and the list mends itself once it lets go,
// with no action of the user. A try is made only while the list is shown and `due` holds (no load under way,
// the last one failed); a load itself waits for a held database for the database's busy timeout. Main thread.
class ListLoadRetry : public QObject {
  Q_OBJECT

 public:
  ListLoadRetry(QWidget* list, std::function<bool()> due, std::function<void()> load);

  // After a failed load: the next try in a few seconds, when due now.
  void scheduleAfterFailure();
  // A load starts, or the list is hidden: no try is waiting any more.
  void stop();

  // How long a list waits after a failed load before it tries again; 0 restores the program's own.
  static void setIntervalForTesting(std::chrono::milliseconds interval);

 private:
  bool dueNow() const;

  QWidget* list_;
  std::function<bool()> due_;
  std::function<void()> load_;
  QTimer timer_;
};
