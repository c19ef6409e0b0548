#pragma once

// Helpers of the finished-downloads tests: records written through the real shared table into the test's
// own data folder, each with a media file, a cover and a site icon on disk, and the screen opened on them.
#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <memory>

#include "Components/RowPoolListView.h"
#include "Controllers/Downloader/DownloadedCellView.h"
#include "Controllers/Downloader/DownloadedDetailDD.h"
#include "Controllers/Downloader/DownloadedViewController.h"
#include "Controllers/Downloader/DownloaderViewController.h"
#include "Controllers/MainTabViewController.h"
#include "Services/AddToConvertServiceConfigure.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/SwitchLanguageUtil.h"
#include "support/TestEnvironment.h"

namespace FinishedList {

inline constexpr int kWait = 60000;

struct Made {
  qint64 id = 0;
  QString media;
  QString cover;
  QString icon;
};

class Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SwitchLanguageUtil::setLanguage("en");
    table = DownloadedViewController::sharedTable();
    // The shared table opens the database at its first operation: this one makes the file and the tables.
    table->updateTableData();
    ASSERT_TRUE(table->isUsable());
    // The other program waits for the list's own reads to let go, as any program would: a load's worker may
    // still be finishing its statement when the screen has its rows.
    raw = std::make_unique<SQLite::Database>((DataFolder::path() + "/db.sqlite3").toStdString(),
                                             SQLite::OPEN_READWRITE, 5000);
    raw->exec("DROP TRIGGER IF EXISTS keep_row; DELETE FROM DownloadedInfo; DELETE FROM DownloadedMetaInfo;");
    static int runs = 0;
    folder = TestEnvironment::makeFolder(QStringLiteral("finished-%1").arg(++runs));
    AddToConvertServiceConfigure::shared().toHandleURLs.clear();
  }
  void TearDown() override {
    delete screen.data();
    delete host.data();
  }

  // A record as the recording stores it, with its files and one meta row.
  Made add(const QString& title, qint64 size = 1000, const QString& type = QStringLiteral("Video"),
           bool withFile = true, qint64 duration = 185,
           const QString& resolution = QStringLiteral("1080p,128kbps,")) {
    static int files = 0;
    const QString base = folder + QStringLiteral("/file-%1").arg(++files);
    Made made{0, base + ".mp4", base + "-cover.png", base + "-icon.png"};
    if (withFile) TestEnvironment::writeFile(made.media, "media");
    QImage cover(32, 18, QImage::Format_RGB32);
    cover.fill(Qt::darkCyan);
    cover.save(made.cover);
    cover.save(made.icon);
    const auto [id, message] = table->insert(
        DownloadedInfo(0, made.cover, made.icon, title, type, made.media, duration, size, resolution));
    made.id = id;
    SQLite::Statement meta(
        *raw, "INSERT INTO DownloadedMetaInfo (relatedID, metaKey, metaValue) VALUES (?, 'k', 'v')");
    meta.bind(1, static_cast<int64_t>(id));
    meta.exec();
    return made;
  }

  int rowsInDatabase(qint64 id, const char* tableName = "DownloadedInfo", const char* column = "id") {
    SQLite::Statement count(*raw,
                            std::string("SELECT count(*) FROM ") + tableName + " WHERE " + column + " = ?");
    count.bind(1, static_cast<int64_t>(id));
    count.executeStep();
    return count.getColumn(0).getInt();
  }

  // Makes a later delete of this record fail in the database.
  void refuseDelete(qint64 id) {
    raw->exec("CREATE TRIGGER keep_row BEFORE DELETE ON DownloadedInfo WHEN old.id = " + std::to_string(id) +
              " BEGIN SELECT RAISE(ABORT, 'kept by the test'); END;");
  }

  // Opens the screen (on its own, or as the finished tab of screenHost) and waits for its records.
  template <class Screen = DownloadedViewController>
  Screen* open(const QSize& size = QSize(900, 640)) {
    auto* made = new Screen;
    screen = made;
    QSignalSpy loaded(made, &DownloadedViewController::downloadedInfosLoaded);
    made->resize(size);
    made->show();
    EXPECT_TRUE(loaded.wait(kWait));
    return made;
  }

  // The downloader's screen (kept in host) on its finished tab, once the tab's records are loaded; null when
  // they did not come.
  DownloaderViewController* openInDownloader() {
    auto* home = new DownloaderViewController(new DownloadedViewController);
    host = home;
    screen = qobject_cast<DownloadedViewController*>(home->tabViewController()->widget(1));
    QSignalSpy loaded(screen.data(), &DownloadedViewController::downloadedInfosLoaded);
    home->resize(960, 640);
    home->show();
    home->switchTab(1);
    return loaded.wait(kWait) ? home : nullptr;
  }

  // Shows the screen again, as switching tabs does, and waits for the new load.
  void reappear() {
    screen->hide();
    QSignalSpy loaded(screen.data(), &DownloadedViewController::downloadedInfosLoaded);
    screen->show();
    EXPECT_TRUE(loaded.wait(kWait));
  }

  QList<qint64> shown() const {
    QList<qint64> ids;
    for (int row = 0; row < screen->finishDetailDD()->numberOfRowsInTableView(); ++row)
      ids << screen->finishDetailDD()->idAt(row);
    return ids;
  }

  DownloadedCellView* cell(int row) const { return screen->finishDetailDD()->rowCell.value(row); }

  void chooseSort(const QString& key) {
    screen->sortByAction();
    ASSERT_TRUE(screen->sortByMenu());
    screen->sortByMenu()->selectRow(DownloadedViewController::filter().indexOf(key));
  }

  void typeSearch(const QString& text) {
    QLineEdit* field = screen->searchTextField();
    field->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(field, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(field, text);
    }
  }

  std::shared_ptr<DownloadedInfoTable> table;
  std::unique_ptr<SQLite::Database> raw;
  QString folder;
  QPointer<DownloadedViewController> screen;
  QPointer<QWidget> host;
};

}  // namespace FinishedList
