#include "AvModule.h"

#include "Fetchora/FetchoraModule.h"

namespace Fetchora {

namespace {

std::shared_mutex gCalls;
thread_local int tCallDepth = 0;

// A call into the module may come back for another (a probe names its codecs): only the outermost one of a
// thread holds the lock, which may not be taken twice by one thread.
class Hold {
 public:
  Hold() {
    if (tCallDepth++ == 0) gCalls.lock_shared();
  }
  ~Hold() {
    if (--tCallDepth == 0) gCalls.unlock_shared();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// Every call into the module holds the lock shared, so that whoever holds it exclusively knows that no
// thread is inside libav* meanwhile.
class HeldCalls final : public AvModule {
 public:
  explicit HeldCalls(AvModule* module) : module_(module) {}

  MediaProbeResult probe(const QString& location, const MediaProbe::Options& options) override {
    const Hold hold;
    return module_->probe(location, options);
  }
  bool codecKnown(qint64 codec) override {
    const Hold hold;
    return module_->codecKnown(codec);
  }
  QString codecName(qint64 codec) override {
    const Hold hold;
    return module_->codecName(codec);
  }
  QString encoderName(qint64 codec) override {
    const Hold hold;
    return module_->encoderName(codec);
  }
  std::optional<ContainerCodecs> container(const QString& fileName) override {
    const Hold hold;
    return module_->container(fileName);
  }
  int containerTakes(const QString& fileName, qint64 codec) override {
    const Hold hold;
    return module_->containerTakes(fileName, codec);
  }
  double secondsOfTime(const QString& text) override {
    const Hold hold;
    return module_->secondsOfTime(text);
  }

 private:
  AvModule* module_;
};

}  // namespace

AvModule* avModule() {
  static AvModule* const module = []() -> AvModule* {
    const auto entry = reinterpret_cast<FetchoraAvModuleEntry>(
        moduleEntry(QStringLiteral("FetchoraAv"), kFetchoraAvModuleEntry));
    AvModule* loaded = entry ? entry() : nullptr;
    return loaded ? new HeldCalls(loaded) : nullptr;
  }();
  return module;
}

std::shared_mutex& avCalls() {
  return gCalls;
}

}  // namespace Fetchora
