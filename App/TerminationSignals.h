#pragma once

#include <QObject>

class QSocketNotifier;

// SIGTERM, SIGINT and SIGHUP as a Qt signal on the main thread. The handler only writes the signal number
// to a socket pair, which is all a handler may safely do; the main loop reads it. One per process.
class TerminationSignals : public QObject {
  Q_OBJECT

 public:
  // Installs the handlers; false when the socket pair or a handler cannot be set up.
  explicit TerminationSignals(QObject* parent = nullptr);
  ~TerminationSignals() override;

  bool isInstalled() const { return notifier_ != nullptr; }

 signals:
  void received(int signalNumber);

 private:
  void readSignal();

  QSocketNotifier* notifier_ = nullptr;
};
