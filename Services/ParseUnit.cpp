/*
 * Turns usage fields into backend records off the caller's thread and hands them to one
 * ParseClient for the whole process. save() configures the client once, stores a Job in
 * gJobsWaiting under gJobsMutex and dispatches only its id to the pool. runJob() later claims the
 * job by that id, counts it in gJobsBuilding while it builds the record and gives it to the
 * client. At quit queueUnsentRecords() stops the client, takes the jobs the pool has not claimed,
 * waits briefly for those being built and builds the rest on its own thread, so that all of them
 * land in the queue file.
 */
#include "Services/ParseUnit.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <QJsonValue>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>

#include "Platform/Dispatch.h"
#include "Services/Support/DataFolder.h"
#include "Services/Support/LogServiceConfigure.h"
#include "Services/Support/SettingInfo.h"
#include "Services/Support/SystemFacts.h"

namespace {

// A record that was asked for but is not with the client yet.
struct Job {
  // The key runJob searches for; ids come from gNextJobId and start at 1.
  quint64 id;
  QString className;
  ParseUnit::Fields fields;
  ParseUnit::Completion completion;
};

std::once_flag gConfigureOnce;
// Set once configure() has returned, including when events turn out to be off.
std::atomic<bool> gConfigured{false};
// Stored only after gIpAddress is written, so a reader that sees the client also sees the text.
std::atomic<ParseClient*> gClient{nullptr};
QString gIpAddress;  // written once, before gClient is published

std::mutex gJobsMutex;
std::condition_variable gJobsIdle;
std::list<Job> gJobsWaiting;
// Jobs taken off the list by runJob and not yet handed to the client; queueUnsentRecords waits for
// this to reach zero.
int gJobsBuilding = 0;
quint64 gNextJobId = 0;

// At quit a record being built is waited for this long at most; building one takes far less.
constexpr auto kBuildWait = std::chrono::seconds(2);

// The record, with its machine facts, is built on the calling pool thread.
void build(const Job& job, ParseClient* client) {
  client->save(job.className, ParseUnit::record(job.fields), job.completion);
}

// The job is removed and counted in one locked step, so queueUnsentRecords always finds it either
// still listed or counted as building, never neither.
void runJob(quint64 id) {
  std::optional<Job> job;
  {
    const std::lock_guard lock(gJobsMutex);
    for (auto it = gJobsWaiting.begin(); it != gJobsWaiting.end(); ++it) {
      if (it->id == id) {
        job = std::move(*it);
        gJobsWaiting.erase(it);
        ++gJobsBuilding;
        break;
      }
    }
  }
  // Taken over by queueUnsentRecords().
  if (!job) return;
  build(*job, gClient.load());
  {
    const std::lock_guard lock(gJobsMutex);
    --gJobsBuilding;
  }
  gJobsIdle.notify_all();
}

}  // namespace

void ParseUnit::save(const QString& className, const Fields& fields, Completion completion) {
  // Threads racing here block until configure() finishes, so every caller then reads the published
  // client.
  std::call_once(gConfigureOnce, [] {
    configure(SettingInfo::value(QStringLiteral("parse_link")));
    gConfigured.store(true);
  });
  ParseClient* client = gClient.load();
  if (!client || client->isOff()) return;

  quint64 id = 0;
  {
    const std::lock_guard lock(gJobsMutex);
    id = ++gNextJobId;
    gJobsWaiting.push_back(Job{id, className, fields, std::move(completion)});
  }
  Dispatch::global(Dispatch::QoS::Default).async([id] { runJob(id); });
}

// The first client is kept; a second call returns before touching gIpAddress.
void ParseUnit::configure(const QString& server) {
  if (gClient.load()) return;
  gIpAddress = ipAddressText(localIPAddresses());
  auto* client = new ParseClient(
      {server, SettingInfo::value(QStringLiteral("parse_app_id")), queuePath()});  // lives until exit
  if (client->isOff()) {
    LOG_INFO(QStringLiteral("Usage events are off: no backend address or application id is set"));
  } else {
    client->flushQueue();
  }
  gClient.store(client);
}

bool ParseUnit::isConfigured() {
  return gConfigured.load();
}

QString ParseUnit::ipAddress() {
  return gClient.load() ? gIpAddress : QString();
}

QStringList ParseUnit::localIPAddresses() {
  ifaddrs* interfaces = nullptr;
  if (getifaddrs(&interfaces) != 0) return {};
  const QStringList addresses = localIPAddresses(interfaces);
  // The addresses are already copied into QStrings, so the list may be freed.
  freeifaddrs(interfaces);
  return addresses;
}

QStringList ParseUnit::localIPAddresses(const ifaddrs* interfaces) {
  QStringList addresses;
  for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
    const unsigned flags = entry->ifa_flags;
    // Interfaces that are down, not running or loopback are skipped.
    if (!(flags & IFF_UP) || !(flags & IFF_RUNNING) || (flags & IFF_LOOPBACK)) continue;
    const sockaddr* address = entry->ifa_addr;
    if (!address) continue;
    socklen_t length = 0;
    // getnameinfo needs the size that matches the address family; other families, such as
    // link-layer entries, are skipped.
    if (address->sa_family == AF_INET) {
      length = sizeof(sockaddr_in);
    } else if (address->sa_family == AF_INET6) {
      length = sizeof(sockaddr_in6);
    } else {
      continue;
    }
    char host[1025] = {0};
    if (getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) continue;
    addresses.append(QString::fromLatin1(host));
  }
  return addresses;
}

QString ParseUnit::ipAddressText(const QStringList& addresses) {
  QString text;
  for (const QString& address : addresses) text += address + ' ';
  return text;
}

// Fields are inserted last and overwrite machine facts with the same key: fields {"os": "x"} give
// "os": "x".
QJsonObject ParseUnit::record(const Fields& fields) {
  QJsonObject record;
  record.insert(QStringLiteral("name"), SettingInfo::value(QStringLiteral("parse_name")));
  record.insert(QStringLiteral("version"),
                SystemFacts::bundleText(QStringLiteral("CFBundleShortVersionString")));
  record.insert(QStringLiteral("device"), SystemFacts::deviceModel());
  record.insert(QStringLiteral("os"), SystemFacts::operatingSystemName());
  // Events used to name the web browser's version; there is no one browser to ask here.
  record.insert(QStringLiteral("browserVersion"), SystemFacts::unknown());
  record.insert(QStringLiteral("ip"), ipAddress());
  record.insert(QStringLiteral("osVersion"), SystemFacts::osVersionRecordText());
  record.insert(QStringLiteral("userArea"), SystemFacts::timeZoneIdentifier());
  record.insert(QStringLiteral("OperationType"), SystemFacts::operatingSystemName());
  for (auto it = fields.cbegin(); it != fields.cend(); ++it) record.insert(it.key(), it.value());
  return record;
}

QString ParseUnit::queuePath() {
  return DataFolder::filePath(QStringLiteral("EventQueue.jsonl"));
}

void ParseUnit::queueUnsentRecords() {
  ParseClient* client = gClient.load();
  if (!client || client->isOff()) return;
  // Stopped first, so any build that finishes from now on is written to the queue file instead of
  // being sent.
  client->stop();
  // The client now queues whatever reaches it. Records the pool has not started are built here; the ones
  // it is building are waited for, so none is lost to the exit.
  std::list<Job> notStarted;
  {
    std::unique_lock lock(gJobsMutex);
    notStarted.swap(gJobsWaiting);
    // After the wait times out, the jobs still building are left to the pool, and the jobs that
    // were never claimed are built below on this thread.
    gJobsIdle.wait_for(lock, kBuildWait, [] { return gJobsBuilding == 0; });
  }
  for (const Job& job : notStarted) build(job, client);
}
