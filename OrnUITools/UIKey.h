#pragma once

#include <QString>

// The name of one entry of the style list ("TextColor#1", "Font#14").
// A type of its own, because QColor converts silently from QString and const char*: an overload set that
// takes either a colour or a key must never turn a key into an invalid colour. Where both forms exist, a bare
// literal is ambiguous and does not compile; write UIKey("...") there.
class UIKey {
 public:
  UIKey(const char* name) : name_(QString::fromUtf8(name)) {}  // NOLINT: keys are written as literals
  UIKey(const QString& name) : name_(name) {}                  // NOLINT
  UIKey(QString&& name) : name_(std::move(name)) {}            // NOLINT

  const QString& name() const { return name_; }

 private:
  QString name_;
};
