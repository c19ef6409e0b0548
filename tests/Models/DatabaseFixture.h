#pragma once

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUrl>
#include <memory>

#include "Services/SQLService.h"

// A fresh data folder per test, and a process connection that starts unset, so that tests pass in any order
// and in one process.
class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    SQLService::forgetConnectionForTesting();
  }
  void TearDown() override {
    SQLService::setBusyTimeoutForTesting(std::chrono::milliseconds(0));
    SQLService::forgetConnectionForTesting();
  }

  // "<tmp>/<name>": not made here; the table objects make it.
  QString folder(const QString& name = QStringLiteral("data")) const { return tmp_.filePath(name); }
  QUrl folderURL(const QString& name = QStringLiteral("data")) const {
    return QUrl::fromLocalFile(folder(name));
  }
  QString databaseFile(const QString& name = QStringLiteral("data")) const {
    return folder(name) + "/db.sqlite3";
  }

  // A second connection to the same file, for what the table objects offer no way to do or see.
  std::unique_ptr<SQLite::Database> rawDatabase(const QString& name = QStringLiteral("data")) const {
    QDir().mkpath(folder(name));
    return std::make_unique<SQLite::Database>(databaseFile(name).toStdString(),
                                              SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
  }

  QTemporaryDir tmp_;
};
