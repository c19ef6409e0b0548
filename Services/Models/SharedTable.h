#pragma once

#include <QString>
#include <QUrl>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Services/Models/TableStatements.h"
#include "Services/SQLService.h"
#include "Services/Support/DataFolder.h"

// What both table objects do alike, kept in one place: the one object of the process, and a connection that
// the object opens when it is made or, for the object of the process, at its first operation (screens make
// that one on the main thread, which must never wait for a database that another process holds). Opening
// loads the rows with the table's reload, under the same hold of SQLService's connection lock.
//
// Table derives from it privately, names it a friend and has a private constructor
// (path, documentPath, OpenLater) for the object of the process.
template <class Table>
class SharedTable {
 public:
  // The object of the process, or null before a screen made it.
  static std::shared_ptr<Table> shared() {
    const std::lock_guard guard(sharedGuard_);
    return shared_;
  }
  // The object of the process, made from these folders when there is none yet; only one is ever made, even
  // when several threads ask at once.
  static std::shared_ptr<Table> shared(const QUrl& path, const QString& documentPath) {
    const std::lock_guard guard(sharedGuard_);
    if (!shared_) shared_ = std::shared_ptr<Table>(new Table(path, documentPath, OpenLater{}));
    return shared_;
  }
  // The same, made from the application's data folder.
  static std::shared_ptr<Table> sharedInDataFolder() {
    const QString folder = DataFolder::path();
    return shared(QUrl::fromLocalFile(folder), folder);
  }

  // False once the object has lost its connection (it could not be opened, or a table could not be made or
  // read); true before it is opened.
  bool isUsable() const {
    const auto held = SQLService::lock();
    return db != nullptr || openLater_.has_value();
  }

 protected:
  using Reload = void (Table::*)();
  struct OpenLater {};

  // Opens nothing yet; reload is the table's load of its rows, called with the lock held.
  SharedTable(const QUrl& path, const QString& documentPath, Reload reload)
      : openLater_(std::make_pair(path, documentPath)), reload_(reload) {}

  // The connection, opened and loaded first when it was not opened yet.
  SQLite::Database* openLocked(const SQLService::Lock& held) {
    if (openLater_) {
      const auto [path, documentPath] = *openLater_;
      openLater_.reset();
      db = SQLService::main(path, documentPath, held);
      (static_cast<Table*>(this)->*reload_)();
    }
    return db.get();
  }

  // Loads the rows again, opening the connection first when it was not opened yet.
  void reload() {
    const auto held = SQLService::lock();
    if (openLater_) {
      openLocked(held);
      return;
    }
    (static_cast<Table*>(this)->*reload_)();
  }

  // Creates each table ({create, selectAll} statements) when missing and reads it once, with the lock held.
  // A table that cannot be made or read leaves the object without its connection, unusable; a busy
  // database passes, and the next change checks again.
  void checkTablesLocked(std::initializer_list<std::pair<const char*, const char*>> tables,
                         const char* function) {
    if (!db) return;
    for (const auto& [create, selectAll] : tables) {
      bool busy = false;
      if (!TableStatements::checkTable(*db, create, selectAll, function, &busy)) {
        if (!busy) db.reset();
        return;
      }
    }
  }

  // Both guarded by SQLService's connection lock.
  SQLService::Connection db;
  std::optional<std::pair<QUrl, QString>> openLater_;

 private:
  const Reload reload_;
  static inline std::mutex sharedGuard_;
  static inline std::shared_ptr<Table> shared_;
};
