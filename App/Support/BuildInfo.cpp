/*
 * Reports delivery facts, caching each one in a function-local static on its first call. With no
 * receipt path, every one comes out false.
 */
#include "App/Support/BuildInfo.h"

bool BuildInfo::isSandboxReceipt() {
  static const bool sandbox = isSandboxReceipt(storeReceiptPath());
  return sandbox;
}

bool BuildInfo::isSandboxReceipt(const std::optional<QString>& receiptPath) {
  if (!receiptPath) return false;
  QString path = *receiptPath;
  while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
  return path.section(QLatin1Char('/'), -1) == QLatin1String("sandboxReceipt");
}

std::optional<QString> BuildInfo::storeReceiptPath() {
  return std::nullopt;
}

bool BuildInfo::isStoreBuild() {
  // A store build holds a receipt that is not a test one.
  static const bool store = !isSandboxReceipt() && storeReceiptPath().has_value();
  return store;
}

bool BuildInfo::isSimulator() {
  return false;
}

bool BuildInfo::isEnterpriseBuild() {
  return false;
}
