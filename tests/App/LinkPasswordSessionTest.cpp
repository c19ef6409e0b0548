// A link's user name and password are the user's secret: after a whole session with such links (each
// analysed where the server answers 404, then analysed and downloaded where it serves a video), no file the
// program or its tools wrote holds them, nor any file's name, nor the arguments of any process it ran, nor
// what the user read; what the program keeps in its data folder and a task's work folder is the user's
// alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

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

// The user name and pieces of each password: every spelling of them (percent-encoded or not, ':' as the
// downloader puts it in a file name, cut short after the user name) holds one, and none is so short that
// the bytes of a video may hold it by chance.
const QList<QByteArray> kSecrets{"quser",
                                 "kuser",
                                 "SECRET",
                                 "Pzw@rd",
                                 "Pzw%40rd",
                                 "SE`CRET",
                                 "SE%60CRET",
                                 "SE\\CRET",
                                 "SE%5CCRET",
                                 "SE%5cCRET",
                                 "SE\xE2\xA7\xB9"
                                 "CRET",
                                 "Zq9w"};

QStringList secretsIn(const QByteArray& text) {
  QStringList found;
  for (const QByteArray& secret : kSecrets) {
    if (text.contains(secret)) found << QString::fromUtf8(secret);
  }
  return found;
}

// Everything under folder (hidden too, links not followed) whose name or content holds a secret.
QStringList filesHoldingSecrets(const QString& folder) {
  QStringList found;
  QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    const QFileInfo entry(path);
    if (!secretsIn(path.mid(folder.size()).toUtf8()).isEmpty() ||
        (entry.isFile() && !entry.isSymLink() && !secretsIn(readAll(path)).isEmpty())) {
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

// Watches, from a thread of its own, what others could see while a download runs: the arguments of every
// process of this program, and the names and modes of everything in the tasks' work folders.
class Watcher {
 public:
  explicit Watcher(QString downloadFolder) : downloadFolder_(std::move(downloadFolder)) {
    thread_ = std::thread([this] {
      while (!stop_.load()) {
        look();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
  }
  ~Watcher() { finish(); }
  void finish() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
  }
  // What was seen that should not have been, one line each.
  QStringList faults() const {
    std::lock_guard lock(mutex_);
    return faults_;
  }
  int processesSeen() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(seenPids_.size());
  }
  int workFilesSeen() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(seenWorkFiles_.size());
  }

 private:
  void look() {
    for (const ChildProcessInfo& child : descendants()) {
      QByteArray arguments = readAll(QStringLiteral("/proc/%1/cmdline").arg(child.pid));
      arguments.replace('\0', ' ');
      if (arguments.isEmpty()) continue;
      std::lock_guard lock(mutex_);
      seenPids_.insert(child.pid);
      if (!secretsIn(arguments).isEmpty() &&
          !faults_.contains("arguments: " + QString::fromUtf8(arguments))) {
        faults_ << "arguments: " + QString::fromUtf8(arguments);
      }
    }
    for (const QFileInfo& folder :
         QDir(downloadFolder_)
             .entryInfoList({".fetchora-*"}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot)) {
      struct stat folderMode {};
      if (::stat(QFile::encodeName(folder.filePath()).constData(), &folderMode) == 0 &&
          (folderMode.st_mode & 0077) != 0) {
        fault(QStringLiteral("folder %1 has mode %2")
                  .arg(folder.fileName())
                  .arg(folderMode.st_mode & 0777, 0, 8));
      }
      for (const QFileInfo& file : QDir(folder.filePath()).entryInfoList(QDir::Files | QDir::Hidden)) {
        struct stat mode {};
        if (::lstat(QFile::encodeName(file.filePath()).constData(), &mode) != 0) continue;
        {
          std::lock_guard lock(mutex_);
          seenWorkFiles_.insert(file.fileName());
        }
        if (!secretsIn(file.fileName().toUtf8()).isEmpty()) fault("a work file named " + file.fileName());
        if ((mode.st_mode & 0077) != 0) {
          fault(QStringLiteral("%1 has mode %2").arg(file.fileName()).arg(mode.st_mode & 0777, 0, 8));
        }
      }
    }
  }
  void fault(const QString& what) {
    std::lock_guard lock(mutex_);
    if (!faults_.contains(what)) faults_ << what;
  }

  const QString downloadFolder_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  QStringList faults_;
  QSet<qint64> seenPids_;
  QSet<QString> seenWorkFiles_;
  std::thread thread_;
};

struct CredentialLink {
  const char* name;
  QString userInfo;  // as the user types it before the host
  QString path;      // "/": a link without a path, which the tool names after its authority
  bool ipv6 = false;
  bool accepted = true;  // the program hands it to the tool at all
  QString title{};       // when set, the title the task, its file and its record keep
};

const CredentialLink kLinks[] = {
    {"a path", "quser:SECRET", "/clip.mp4"},
    {"no path, \"%40\" and \":\" in the password", "quser:Pzw%40rd:K7v", "/"},
    {"a user name alone", "quser", "/"},
    // Characters that end a link in other text, but that the tool reads as part of the password.
    {"a backtick in the password", "kuser:SE`CRET", "/clip.mp4"},
    {"a backslash in the password, no path", "kuser:SE\\CRET", "/"},
    // The site names the video after the path, which is the user name too: a word, not a credential.
    {"a user name that is the title", "clip:Zq9w", "/clip.mp4", false, true, "clip"},
    {"no path, an IPv6 host", "quser:Pzw%40rd:K7v", "/", true},
    // QUrl takes no unencoded "@" in a password: the link is refused before the tool sees it.
    {"an unencoded \"@\" in the password", "quser:Pzw@rd:K7v", "/", false, false},
};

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

  QString linkOf(const CredentialLink& link) const {
    const QString plain = link.ipv6 ? server->urlIPv6(link.path) : server->url(link.path);
    return QString(plain).replace("http://", "http://" + link.userInfo + "@");
  }

  std::unique_ptr<EventStub> events;
};

TEST_F(LinkPasswordSession, NoFileNameArgumentLineOrRecordHoldsALinksUserNameOrPassword) {
  AppDelegate delegate;
  delegate.environment().quitApplication = [] {};
  delegate.applicationDidFinishLaunching();
  ASSERT_EQ(DownloaderService::DownloaderingList().size(), 0);
  const bool ipv6 = server->startIPv6();
  const QByteArray clip = readAll(servedFolder() + "/clip.mp4");
  // Slow enough for the watcher to see the download's processes and files.
  server->setThrottle(clip.size() * 2);

  QStringList shown;  // every text the user read: alerts, the row, the record
  for (const CredentialLink& link : kLinks) {
    SCOPED_TRACE(link.name);
    if (link.ipv6 && !ipv6) {
      ADD_FAILURE() << "no IPv6 loopback to serve " << link.name;
      continue;
    }
    if (link.ipv6) {
      // The tool takes the port of an IPv6 host with a user name from the host's own colons when it looks
      // whether to bypass a proxy, which it does only when no_proxy is set: as it is in the tests, seldom
      // on a desktop. The analysis process waiting ahead was started with it.
      qunsetenv("no_proxy");
      qunsetenv("NO_PROXY");
      DownloaderService::discardAnalysisAhead();
    }
    // The server has nothing there: the analysis fails, and the tool says so naming the link.
    server->setRoute(link.path, 404, "<html><body>Not here.</body></html>");
    {
      AlertAnswerer alerts;
      tab->analyzeLinkTextField()->setText(linkOf(link));
      tab->analyzeLink();
      ASSERT_TRUE(QTest::qWaitFor([&] { return !alerts.alerts().isEmpty(); }, kWait));
      for (const auto& alert : alerts.alerts()) shown << alert.text << alert.informativeText;
    }
    tab->analyzeLinkTextField()->clear();
    if (!link.accepted) continue;

    // Now it serves a video: analysed, downloaded with the password, recorded.
    server->setRoute(link.path, 200, clip, "video/mp4");
    const auto info = analyse(linkOf(link));
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->pageURL.userInfo().isEmpty()) << info->pageURL.toString().toStdString();
    shown << info->title << info->pageURL.toString();
    info->formatCodes = "mp4";
    info->streamCount = 1;
    info->videoQualityText = "240p";
    info->targetExtension = "mp4";
    server->clearRequests();
    Watcher watcher(saveFolder);
    tab->reloadList();
    tab->makeDownloadProcess(info);
    info->setDoneDelegate(tab, tab);
    DownloaderService::fileFormatDownload(info);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          if (DownloadingCellView* row = rowOf(info)) {
            shown << row->titleLabel()->text() << row->descLabel()->text() << row->descLabel()->toolTip();
          }
          return info->state.load() == DownloaderTaskState::done;
        },
        kWait));
    const auto stored = waitForStoredDownload(*table, info->targetFileURL.toLocalFile());
    ASSERT_TRUE(stored);
    watcher.finish();
    shown << stored->title << stored->url << stored->resolution;
    if (!link.title.isEmpty()) {
      EXPECT_EQ(info->title, link.title);
      EXPECT_EQ(stored->title, link.title);
      EXPECT_TRUE(info->targetFileURL.fileName().startsWith(link.title + " "))
          << info->targetFileURL.fileName().toStdString();
    }
    EXPECT_EQ(watcher.faults().join('\n').toStdString(), "");
    EXPECT_GT(watcher.processesSeen(), 0);
    EXPECT_GT(watcher.workFilesSeen(), 0);
    // The tool still had the user name and password: it asked with them.
    QByteArray authorization;
    for (const auto& request : server->requests()) {
      if (request.method == "GET") authorization = request.headers.value("authorization");
    }
    // As typed: the tool does not decode them.
    const QString credentials = link.userInfo.contains(':') ? link.userInfo : link.userInfo + ':';
    EXPECT_EQ(authorization, "Basic " + credentials.toUtf8().toBase64());
  }

  delegate.requestQuit();
  delegate.applicationWillTerminate();
  events->records();  // what is still to be sent goes to the queue file, as at a real quit
  LogServiceConfigure::shared().log->flush();

  for (const QString& text : shown) EXPECT_EQ(secretsIn(text.toUtf8()), QStringList()) << text.toStdString();
  // The home, data, videos and temporary folders all lie under the test's root.
  EXPECT_EQ(filesHoldingSecrets(TestEnvironment::root()).join('\n').toStdString(), "");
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
