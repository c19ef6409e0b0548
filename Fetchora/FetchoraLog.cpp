#include "FetchoraLog.h"

#include <memory>
#include <mutex>

#include "Fetchora/Process/LinkCredentials.h"

namespace Fetchora {

namespace {
std::mutex gMutex;
std::shared_ptr<const LogHandler> gHandler;
}  // namespace

void setLogHandler(LogHandler handler) {
  auto next = handler ? std::make_shared<const LogHandler>(std::move(handler)) : nullptr;
  std::lock_guard lock(gMutex);
  gHandler = std::move(next);
}

void log(LogLevel level, const QString& message) {
  std::shared_ptr<const LogHandler> handler;
  {
    std::lock_guard lock(gMutex);
    handler = gHandler;
  }
  if (handler) {
    // Fetchora's lines name links (a probe's location, a tool's complaint): never with their password.
    (*handler)(level, LinkCredentials::strip(message));
  }
}

}  // namespace Fetchora
