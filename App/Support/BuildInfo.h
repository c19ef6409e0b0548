#pragma once

#include <QString>
#include <optional>

// Facts about how this copy of the program was delivered, each read once. A Linux build comes with no store
// receipt, so every one of them is off here.
class BuildInfo {
 public:
  // Whether the store receipt is a test receipt: the last part of its path is "sandboxReceipt".
  static bool isSandboxReceipt();
  static bool isSandboxReceipt(const std::optional<QString>& receiptPath);
  // Where the store put its receipt; none, as no store installs this program.
  static std::optional<QString> storeReceiptPath();

  // Installed by a store, with a receipt that is not a test one: never, here.
  static bool isStoreBuild();
  static bool isSimulator();
  static bool isEnterpriseBuild();
};
