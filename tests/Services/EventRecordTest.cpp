/*
 * Checks the JSON record that ParseUnit::record builds from EventTrackService::customEventFields.
 * It covers which keys every record carries, the machine facts it fills in, when the flag adds a
 * click id, and how fields passed in by the sender replace facts of the same name. The last test
 * hands ParseUnit::localIPAddresses a getifaddrs-style chain built by InterfaceList, so the ip
 * text is checked against fixed interfaces rather than the host's own. fieldsOf and kRecordKeys
 * are shared by the tests: the first gives every custom field a distinct non-empty value, and the
 * second is the key set a record without a click id must match.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <QJsonObject>
#include <QRegularExpression>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "Services/EventTrackService.h"
#include "Services/ParseUnit.h"

namespace {

// Fills every custom-event parameter, so only the event name and the flag differ between callers.
ParseUnit::Fields fieldsOf(const QString& eventName, bool flag = false) {
  return EventTrackService::customEventFields(eventName, "info", "1", "2", "3", "4", "5", "6", "7", "8",
                                              "out", "text", flag);
}

// Twenty-two keys, the full set when no click id is added; a flagged conversion event adds
// clickConvertId as a twenty-third.
const QStringList kRecordKeys{
    "name",       "version",    "device",        "os",         "browserVersion", "ip",
    "osVersion",  "userArea",   "OperationType", "event",      "eventInfo",      "eventInfo1",
    "eventInfo2", "eventInfo3", "eventInfo4",    "eventInfo5", "eventInfo6",     "eventInfo7",
    "eventInfo8", "output",     "eventTime",     "text"};

}  // namespace

TEST(EventRecord, HoldsTheMachineFactsAndEveryFieldEvenWhenEmpty) {
  const QJsonObject record = ParseUnit::record(
      EventTrackService::customEventFields("Start", {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, false));
  // Both sides are sorted so the comparison does not depend on the order kRecordKeys is written
  // in.
  QStringList keys = record.keys();
  QStringList expected = kRecordKeys;
  keys.sort();
  expected.sort();
  EXPECT_EQ(keys, expected);
  // The flag is false here, so there is no clickConvertId and the count matches kRecordKeys
  // exactly.
  EXPECT_EQ(record.size(), 22);

  // Each value, even an empty custom field, must be a JSON string rather than null or another
  // type.
  for (const QString& key : record.keys()) EXPECT_TRUE(record.value(key).isString()) << key.toStdString();
  EXPECT_EQ(record["event"].toString(), "Start");
  for (const char* key : {"eventInfo", "eventInfo1", "eventInfo8", "output", "text"}) {
    EXPECT_EQ(record[key].toString(), "") << key;
  }
  EXPECT_EQ(record["name"].toString(), "Quillon");
  EXPECT_EQ(record["version"].toString(), "1.0.0");
  EXPECT_EQ(record["os"].toString(), "Linux");
  EXPECT_EQ(record["OperationType"].toString(), "Linux");
  // The expected browser version is a fixed text; the osVersion pattern below accepts the same
  // text as its fallback.
  EXPECT_EQ(record["browserVersion"].toString(), "Unkown");
  EXPECT_FALSE(record["device"].toString().isEmpty());
  EXPECT_FALSE(record["userArea"].toString().isEmpty());
  // osVersion is either a structured major, minor and patch description or that same fallback
  // text.
  const QRegularExpression osVersion(
      R"(^(OperatingSystemVersion\(majorVersion: \d+, minorVersion: \d+, patchVersion: \d+\)|Unkown)$)");
  EXPECT_TRUE(osVersion.match(record["osVersion"].toString()).hasMatch())
      << record["osVersion"].toString().toStdString();
  // eventTime is a UTC stamp to whole seconds with a literal +0000 offset.
  const QRegularExpression eventTime(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000$)");
  EXPECT_TRUE(eventTime.match(record["eventTime"].toString()).hasMatch())
      << record["eventTime"].toString().toStdString();
}

TEST(EventRecord, TheFlagAddsAClickIdOnlyToTheNineConversionAndMergeEvents) {
  const QStringList counted{"ClickConvert",  "StartConvert",      "ConvertSuccess",
                            "ConvertFailed", "CancelConvert",     "DeleteConvert",
                            "MergeVideo",    "MergeVideoSuccess", "MergeVideoFailed"};
  // The click id is a millisecond count, so it has 13 or more digits.
  const QRegularExpression milliseconds(R"(^\d{13,}$)");
  for (const QString& name : counted) {
    const QJsonObject flagged = ParseUnit::record(fieldsOf(name, true));
    // That is the 22 usual keys plus clickConvertId.
    EXPECT_EQ(flagged.size(), 23) << name.toStdString();
    EXPECT_TRUE(milliseconds.match(flagged["clickConvertId"].toString()).hasMatch()) << name.toStdString();
    // Without the flag, even one of the nine counted events gets no id.
    EXPECT_FALSE(ParseUnit::record(fieldsOf(name, false)).contains("clickConvertId")) << name.toStdString();
  }
  // Names must match exactly: a lower-case spelling or a trailing space does not count as a
  // conversion event.
  for (const QString& name : QStringList{"Start", "ChooseConverter", "clickconvert", "ClickConvert "}) {
    EXPECT_FALSE(ParseUnit::record(fieldsOf(name, true)).contains("clickConvertId")) << name.toStdString();
  }
}

TEST(EventRecord, SenderFieldsReplaceMachineFactsOfTheSameName) {
  // A record built only from sender fields; version and os collide with machine facts and
  // eventType does not.
  const QJsonObject record = ParseUnit::record({{"version", "9.9.9"}, {"os", "Other"}, {"eventType", "t"}});
  EXPECT_EQ(record["version"].toString(), "9.9.9");
  EXPECT_EQ(record["os"].toString(), "Other");
  EXPECT_EQ(record["eventType"].toString(), "t");
  // Replacing version and os must not add entries; only eventType is new. With no custom-event
  // fields passed, none of those keys appear.
  EXPECT_EQ(record.size(), 10);
}

// An interface list as getifaddrs() hands it over, built from fixed addresses.
class InterfaceList {
 public:
  // Each add call appends one entry in order. head() links the entries, so call it after the last
  // add.
  void addIPv4(const char* name, unsigned flags, const char* address) {
    sockaddr_in socket{};
    socket.sin_family = AF_INET;
    inet_pton(AF_INET, address, &socket.sin_addr);
    add(name, flags, &socket, sizeof socket);
  }
  void addIPv6(const char* name, unsigned flags, const char* address) {
    sockaddr_in6 socket{};
    socket.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &socket.sin6_addr);
    add(name, flags, &socket, sizeof socket);
  }
  // A link-layer entry, as every interface also has.
  void addPacket(const char* name, unsigned flags) {
    // Only the family is set. The expected text in the second case leaves this entry out, so only
    // IPv4 and IPv6 entries are listed.
    sockaddr socket{};
    socket.sa_family = AF_PACKET;
    add(name, flags, &socket, sizeof socket);
  }
  // ifa_addr stays null, so the code under test must cope with an entry that has no address.
  void addWithoutAddress(const char* name, unsigned flags) { add(name, flags, nullptr, 0); }

  // Chains the entries through ifa_next in insertion order and returns the first. It rebuilds the
  // chain on every call and returns null when the list is empty.
  const ifaddrs* head() {
    for (size_t i = 0; i < entries_.size(); ++i) {
      entries_[i]->ifa_next = i + 1 < entries_.size() ? entries_[i + 1].get() : nullptr;
    }
    return entries_.empty() ? nullptr : entries_.front().get();
  }

 private:
  // The name pointer is stored, not copied, so it must outlive the list; the string literals used
  // here do. The address is copied into a sockaddr_storage, which is big enough for either family,
  // and ifa_addr points there.
  void add(const char* name, unsigned flags, const void* address, size_t size) {
    auto entry = std::make_unique<ifaddrs>();
    entry->ifa_name = const_cast<char*>(name);
    entry->ifa_flags = flags;
    if (address) {
      auto& storage = storage_.emplace_back(std::make_unique<sockaddr_storage>());
      std::memcpy(storage.get(), address, size);
      entry->ifa_addr = reinterpret_cast<sockaddr*>(storage.get());
    }
    entries_.push_back(std::move(entry));
  }
  // Heap-held entries keep fixed addresses while the vector grows, so the ifa_next and ifa_addr
  // pointers stay valid for the list's lifetime.
  std::vector<std::unique_ptr<ifaddrs>> entries_;
  // Owns the address copies that each ifa_addr points into.
  std::vector<std::unique_ptr<sockaddr_storage>> storage_;
};

TEST(EventRecord, IpListsTheAddressesOfInterfacesThatAreUpAndNotLoopback) {
  // An interface needs both flags: the third case shows one that is only IFF_UP being skipped.
  constexpr unsigned kUp = IFF_UP | IFF_RUNNING;
  struct Case {
    const char* what;
    std::function<void(InterfaceList&)> fill;
    QString ip;
  };
  const std::vector<Case> cases{
      {"loopback only",
       [](InterfaceList& l) {
         l.addIPv4("lo", kUp | IFF_LOOPBACK, "127.0.0.1");
         l.addIPv6("lo", kUp | IFF_LOOPBACK, "::1");
       },
       ""},
      {"up eth0, down wlan0, up eth1",
       [](InterfaceList& l) {
         // The expected text is each kept address followed by one space, in list order. The
         // loopback entry, the packet entry and the down wlan0 all drop out.
         l.addIPv4("lo", kUp | IFF_LOOPBACK, "127.0.0.1");
         l.addPacket("eth0", kUp);
         l.addIPv4("eth0", kUp, "192.0.2.5");
         l.addIPv4("wlan0", 0, "198.51.100.7");
         l.addIPv6("eth1", kUp, "2001:db8::1");
       },
       "192.0.2.5 2001:db8::1 "},
      {"up but not running, and no address",
       [](InterfaceList& l) {
         // Up but not running, so it is left out; tun0 below is up but has no address and is also
         // left out.
         l.addIPv4("eth0", IFF_UP, "192.0.2.5");
         l.addWithoutAddress("tun0", kUp);
         l.addIPv4("eth1", kUp, "203.0.113.9");
       },
       "203.0.113.9 "},
      {"no interfaces", [](InterfaceList&) {}, ""},
  };
  for (const Case& c : cases) {
    InterfaceList list;
    c.fill(list);
    // A fresh list per case; it must stay alive while localIPAddresses walks the chain from
    // head().
    EXPECT_EQ(ParseUnit::ipAddressText(ParseUnit::localIPAddresses(list.head())), c.ip) << c.what;
  }
}
