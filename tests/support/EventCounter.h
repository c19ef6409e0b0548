#pragma once

#include <QEvent>
#include <QObject>

// Counts the events of one type that reach each object it is installed on as an event filter, and lets
// every event through.
class EventCounter : public QObject {
 public:
  explicit EventCounter(QEvent::Type type) : type_(type) {}

  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count;
    return false;
  }

 private:
  const QEvent::Type type_;
};
