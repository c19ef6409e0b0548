#pragma once

#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

// User defaults: the standard defaults and named suites, each a QSettings INI file under
// "$XDG_CONFIG_HOME/<bundle id>/". The standard file is "<bundle id>.ini", a suite "<suite>.ini".
// An empty suite name, or one equal to the bundle id, means the standard defaults.
// Safe from any thread: every access takes the object's lock. The INI form keeps text as text; other kinds
// come back as text after a restart, so callers store text.
class UserDefaults {
 public:
  static UserDefaults& standard();
  // One object per suite for the life of the process.
  static UserDefaults& suite(const QString& suiteName);

  QVariant object(const QString& key) const;
  // The value when it is text, otherwise none.
  std::optional<QString> string(const QString& key) const;
  bool contains(const QString& key) const;
  void set(const QString& key, const QVariant& value);
  void remove(const QString& key);
  // Writes pending changes to disk now.
  void synchronize();
  // The same write, on a worker: what is stored is already seen by every reader in this process, and the
  // caller does not wait for the disk (a locked, flushed write of the file).
  void synchronizeInBackground();

  QString filePath() const;

  ~UserDefaults();

 private:
  explicit UserDefaults(const QString& filePath);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};
