#include "Services/Support/LogServiceConfigure.h"

#include <fcntl.h>
#include <pthread.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <cstring>
#include <mutex>

#include "Fetchora/Process/LinkCredentials.h"
#include "Platform/Bundle.h"
#include "Platform/SystemLog.h"
#include "Services/Support/DataFolder.h"

namespace {

constexpr const char* kPattern = "%Y-%m-%d %H:%M:%S.%e [%l] [%*] %s:%# %!: %v";

// The thread's own name ("QThread", a Fetchora worker, a pool thread), which tells more than its number.
class ThreadNameFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg&, const std::tm&, spdlog::memory_buf_t& dest) override {
    char name[64] = {0};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
      std::snprintf(name, sizeof name, "%ld", static_cast<long>(gettid()));
    }
    dest.append(name, name + std::strlen(name));
  }
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<ThreadNameFlag>(); }
};

// The last guard before a line reaches a file or the system log: whatever names a link (a tool's line, an
// address read back) loses its user name and password there, however it came to be logged.
class CredentialFreeFormatter final : public spdlog::formatter {
 public:
  CredentialFreeFormatter() {
    auto pattern = std::make_unique<spdlog::pattern_formatter>();
    pattern->add_flag<ThreadNameFlag>('*').set_pattern(kPattern);
    pattern_ = std::move(pattern);
  }
  explicit CredentialFreeFormatter(std::unique_ptr<spdlog::formatter> pattern)
      : pattern_(std::move(pattern)) {}

  void format(const spdlog::details::log_msg& msg, spdlog::memory_buf_t& dest) override {
    spdlog::memory_buf_t line;
    pattern_->format(msg, line);
    if (std::memchr(line.data(), '@', line.size()) == nullptr &&
        !Fetchora::LinkCredentials::anyRemembered()) {
      dest.append(line.data(), line.data() + line.size());
      return;
    }
    const QByteArray stripped =
        Fetchora::LinkCredentials::strip(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())))
            .toUtf8();
    dest.append(stripped.constData(), stripped.constData() + stripped.size());
  }
  std::unique_ptr<spdlog::formatter> clone() const override {
    return std::make_unique<CredentialFreeFormatter>(pattern_->clone());
  }

 private:
  std::unique_ptr<spdlog::formatter> pattern_;
};

std::unique_ptr<spdlog::formatter> makeFormatter() {
  return std::make_unique<CredentialFreeFormatter>();
}

// Forwards formatted lines to the system log through Platform, so there is one route to syslog.
class SystemLogSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string line(formatted.data(), formatted.size());
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    const auto level = msg.level >= spdlog::level::err ? SystemLog::Level::Error : SystemLog::Level::Info;
    SystemLog::write(level, QString::fromStdString(line));
  }
  void flush_() override {}
};

QString identifier() {
  const QString id = Bundle::main().bundleIdentifier();
  return id.isEmpty() ? QStringLiteral("KTSeriesXApp") : id;
}

QString detailsEntry() {
  const Bundle& bundle = Bundle::main();
  QString product = bundle.object(QStringLiteral("Product Name")).toString();
  if (product.isEmpty()) product = QStringLiteral("Quillon");
  return QStringLiteral("%1 %2 (%3), pid %4, Qt %5, %6")
      .arg(product, bundle.shortVersion(), identifier())
      .arg(QCoreApplication::applicationPid())
      .arg(QString::fromLatin1(qVersion()), QSysInfo::prettyProductName());
}

}  // namespace

LogServiceConfigure& LogServiceConfigure::shared() {
  static LogServiceConfigure instance;
  return instance;
}

LogServiceConfigure::LogServiceConfigure() : LogServiceConfigure(logFileURL()) {}

LogServiceConfigure::LogServiceConfigure(const QString& path) : logPath(path) {
  std::vector<spdlog::sink_ptr> sinks;
  auto systemSink = std::make_shared<SystemLogSink>();
  systemSink->set_formatter(makeFormatter());
  systemSink->set_level(spdlog::level::debug);
  sinks.push_back(systemSink);

  const bool existed = QFileInfo(path).isFile() && QFileInfo(path).size() > 0;
  // The sink would make the file open to all: it is made, or kept, the user's alone before the sink opens it.
  const int made = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (made >= 0) {
    ::close(made);
  }
  DataFolder::makePrivateFile(path);
  try {
    // The sink opens its file without close-on-exec: every process started after would hold the log open.
    spdlog::file_event_handlers handlers;
    handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
      ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
    };
    auto fileSink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(path.toStdString(), false, handlers);
    if (existed) {
      // The sink has written nothing yet, so the marker comes before every line of this launch.
      const std::string marker = "-- Relauched App --\n";
      QFile file(path);
      if (file.open(QIODevice::Append)) {
        file.write(marker.data(), static_cast<qint64>(marker.size()));
      }
    }
    fileSink->set_formatter(makeFormatter());
    fileSink->set_level(spdlog::level::debug);
    sinks.push_back(fileSink);
  } catch (const spdlog::spdlog_ex& e) {
    SystemLog::write(
        SystemLog::Level::Error,
        QStringLiteral("The log file %1 could not be opened: %2").arg(path, QString::fromUtf8(e.what())));
  }

  log = std::make_shared<spdlog::logger>(identifier().toStdString() + ".spdlog", sinks.begin(), sinks.end());
  log->set_level(spdlog::level::debug);
  log->flush_on(spdlog::level::info);
  log->log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, spdlog::level::info,
           "{}", detailsEntry().toStdString());
}

QString LogServiceConfigure::logFileURL() {
  const QString folder = DataFolder::filePath(QStringLiteral("Logs"));
  DataFolder::makePrivateFolder(folder);
  return folder + "/" + identifier() + ".log";
}
