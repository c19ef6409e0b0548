// A link's user name and password are the user's secret: after a whole session with such links (one the
// tool does not support, one it downloads), no file the program or its tools wrote holds them, and what the
// program keeps in its data folder is the user's alone.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include "App/AppDelegate.h"
#include "Controllers/DownloadingTabFixture.h"
#include "Fetchora/Download/InfoJsonStore.h"
#include "Services/DownloadProcessService.h"
#include "Services/Format/FormatDetail.h"
#include "Services/Format/HistoryFormatList.h"
#include "Services/Models/DownloadedInfoTable.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/LogServiceConfigure.h"
#include "support/ShellTestSupport.h"
#include "support/StoredDownloads.h"

using namespace DownloadFixture;
using ShellTestSupport::AlertAnswerer;
using ShellTestSupport::EventStub;

namespace {

const QByteArray kUser = "quser";
const QByteArray kPassword = "SECRET";

// Everything under folder (hidden too, links not followed) whose name or content holds text.
QStringList filesHolding(const QString& folder, const QByteArray& text) {
  QStringList found;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo entry(path);
    if (path.mid(folder.size()).contains(QString::fromUtf8(text)) ||
        (entry.isFile() && !entry.isSymLink() && readAll(path).contains(text))) {
      found << path;
    }
  }
  return found;
}

constexpr QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                       QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// The folder itself and everything in it that someone else than the user may read, write or enter.
QStringList openToOthers(const QString& folder) {
  QStringList open;
  if (QFileInfo(folder).permissions() & kOthers) open << folder;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QFileInfo entry(it.next());
    if (!entry.isSymLink() && (entry.permissions() & kOthers)) open << entry.filePath();
  }
  return open;
}

class LinkPasswordSession : public DownloadingTabTest {
 protected:
  void SetUp() override {
    // Before anything sends an event: the event client reads its backend once.
    events = std::make_unique<EventStub>();
    DownloadingTabTest::SetUp();
  }
  void TearDown() override {
    DownloadingTabTest::TearDown();
    events.reset();
  }

  QString withCredentials(const QString& path) const {
    return server->url(path).replace("http://", "http://" + kUser + ":" + kPassword + "@");
  }

  std::unique_ptr<EventStub> events;
};

TEST_F(LinkPasswordSession, NoFileHoldsTheLinksUserNameOrPasswordAfterwards) {
  AppDelegate delegate;
  delegate.environment().quitApplication = [] {};
  delegate.applicationDidFinishLaunching();
  ASSERT_EQ(DownloaderService::DownloaderingList().size(), 0);

  // A link the tool does not support: the analysis fails, and the tool says so naming the link.
  server->setRoute("/bad.mpd", 200, "<html><body>Nothing to download here.</body></html>");
  {
    AlertAnswerer alerts;
    tab->analyzeLinkTextField()->setText(withCredentials("/bad.mpd"));
    tab->analyzeLink();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.alerts().isEmpty(); }, kWait));
  }

  // A direct file behind a password, at a link without a path, which the tool names after the link's
  // authority: analysed, downloaded with the password, recorded.
  server->setRoute("/", 200, readAll(servedFolder() + "/clip.mp4"), "video/mp4");
  const auto info = analyse(withCredentials("/"));
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->pageURL.userInfo().isEmpty()) << info->pageURL.toString().toStdString();
  EXPECT_FALSE(info->title.contains(kPassword)) << info->title.toStdString();
  info->formatCodes = "mp4";
  info->streamCount = 1;
  info->videoQualityText = "240p";
  info->targetExtension = "mp4";
  tab->reloadList();
  tab->makeDownloadProcess(info);
  info->setDoneDelegate(tab, tab);
  DownloaderService::fileFormatDownload(info);
  ASSERT_TRUE(QTest::qWaitFor([&] { return info->state.load() == DownloaderTaskState::done; }, kWait));
  ASSERT_TRUE(waitForStoredDownload(*table, info->targetFileURL.toLocalFile()));
  // The tool still had the password: it asked with it.
  bool authorised = false;
  for (const auto& request : server->requests()) {
    if (request.path == "/" && request.method == "GET") {
      authorised = request.headers.value("authorization") == "Basic " + (kUser + ":" + kPassword).toBase64();
    }
  }
  EXPECT_TRUE(authorised);

  delegate.requestQuit();
  delegate.applicationWillTerminate();
  events->records();  // what is still to be sent goes to the queue file, as at a real quit
  LogServiceConfigure::shared().log->flush();

  EXPECT_EQ(filesHolding(TestEnvironment::root(), kPassword).join('\n').toStdString(), "");
  EXPECT_EQ(filesHolding(TestEnvironment::root(), kUser + ":").join('\n').toStdString(), "");
  EXPECT_EQ(openToOthers(DataFolder::path()).join('\n').toStdString(), "");
}

// An older version left the data folder and its log open to all; whatever the program writes there now is
// the user's alone, and so is what was there.
TEST(DataFolderModes, TheFolderAndEverythingWrittenInItAreTheUsersAlone) {
  const QString data = DataFolder::path();
  ASSERT_TRUE(QDir().mkpath(data + "/Logs") && QDir().mkpath(data + "/Crashes"));
  const QString log = LogServiceConfigure::logFileURL();
  ASSERT_TRUE(TestEnvironment::writeFile(log, "an older line\n"));
  const auto openToAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                         QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
  for (const QString& folder : {data, data + "/Logs", data + "/Crashes"}) {
    ASSERT_TRUE(QFile::setPermissions(folder, openToAll));
  }
  ASSERT_TRUE(
      QFile::setPermissions(log, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));

  EventStub events;
  AppDelegate delegate;
  delegate.environment().quitApplication = [] {};
  delegate.applicationDidFinishLaunching();
  // The launch's logger, made here again: the process's own may have been made by an earlier test.
  LogServiceConfigure relaunched;
  relaunched.log->info("a line of this launch");
  HistoryFormatList::record(FormatDetail::builtInDefault());
  const auto table = DownloadedInfoTable::shared(QUrl::fromLocalFile(data), data);
  ASSERT_TRUE(table);
  EXPECT_NE(table
                ->insert(DownloadedInfo(0, QString(), QString(), "title", "Video", data + "/none.mp4", 4, 1,
                                        "240p,,"))
                .first,
            -1);
  ASSERT_FALSE(Fetchora::InfoJsonStore::write(1, "{}").isEmpty());
  delegate.requestQuit();
  events.records();

  for (const char* name : {"Logs/org.quillon.Quillon.log", "db.sqlite3", "Crashes", "HistoryFormatList.plist",
                           "EventQueue.jsonl"}) {
    EXPECT_TRUE(QFileInfo::exists(data + "/" + name)) << name;
  }
  EXPECT_EQ(openToOthers(data).join('\n').toStdString(), "");
}

}  // namespace
