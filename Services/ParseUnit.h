#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QStringList>

#include "Services/ParseClient.h"

struct ifaddrs;

// Saves usage records to the hosted backend: the client is configured by the first save of the process,
// each record gets the facts about this machine, and is built and handed over off the caller's thread.
// All state is static.
class ParseUnit {
 public:
  using Fields = QMap<QString, QString>;
  using Completion = ParseClient::Completion;

  // Any thread; returns at once. Configures the client on first use (exactly once, whichever threads race),
  // then builds the record (machine facts, then fields, which win) on the pool and saves it. completion runs
  // on the main thread; nothing happens while events are off.
  static void save(const QString& className, const Fields& fields, Completion completion = {});

  // Sets up the client with server, the setting "parse_app_id" and the queue file, and fills ipAddress().
  // Called by the first save; later calls change nothing. Writes one information line when events are off.
  static void configure(const QString& server);
  static bool isConfigured();
  // The machine's addresses, each followed by a blank; empty before configuration.
  static QString ipAddress();

  // Addresses of interfaces that are up and running and not loopback, IPv4 or IPv6, as numeric text, in
  // interface order; empty when the list cannot be read.
  static QStringList localIPAddresses();
  // The same over a given interface list (tests hand in their own).
  static QStringList localIPAddresses(const ifaddrs* interfaces);
  // Each address followed by one blank: "192.0.2.5 2001:db8::1 ".
  static QString ipAddressText(const QStringList& addresses);

  // "name", "version", "device", "os", "browserVersion", "ip", "osVersion", "userArea", "OperationType",
  // then fields.
  static QJsonObject record(const Fields& fields);

  // "<data folder>/EventQueue.jsonl": records kept for a later save.
  static QString queuePath();

  // Main thread, at quit: records not yet built, waiting or not yet answered go to the queue file (so the
  // last event of the session reaches the backend at the next launch), as does every save after this.
  static void queueUnsentRecords();
};
