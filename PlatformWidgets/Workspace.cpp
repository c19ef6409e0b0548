#include "PlatformWidgets/Workspace.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <memory>

#include "Platform/Dispatch.h"

namespace Workspace {

namespace {

const QString kOpener = QStringLiteral("xdg-open");

// How long the file manager has to answer over D-Bus before the opener is tried instead.
constexpr int kFileManagerAnswerMs = 5000;
// The longest line of the opener's errors kept for the log.
constexpr qsizetype kReasonLength = 500;

int gUnderWay = 0;  // main thread only

// One reveal's report: made once, on the main thread, to a context that is still there.
class Report {
 public:
  Report(QObject* context, std::function<void(const RevealOutcome&)> done)
      : context_(context), hadContext_(context != nullptr), done_(std::move(done)) {
    ++gUnderWay;
  }

  void send(const RevealOutcome& outcome) {
    if (sent_) return;
    sent_ = true;
    --gUnderWay;
    if (hadContext_ && !context_) return;
    if (done_) done_(outcome);
  }

  bool sent() const { return sent_; }

 private:
  QPointer<QObject> context_;
  bool hadContext_;
  std::function<void(const RevealOutcome&)> done_;
  bool sent_ = false;
};

// The last non-empty line of what the opener wrote to its error channel.
QString lastLine(const QByteArray& bytes) {
  const QList<QByteArray> lines = bytes.split('\n');
  for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
    const QString line = QString::fromLocal8Bit(it->trimmed());
    if (!line.isEmpty()) return line.left(kReasonLength);
  }
  return {};
}

// Hands address to the opener, and reports what its exit status says whenever it comes. No timer ever
// turns an opener still running into an outcome: a busy machine may take seconds to find that nothing can
// open the address, and that failure must reach the user as surely as a quick one. An opener that runs for
// long on success is no reason for a timer either. xdg-open ends as soon as it has handed the address over
// on every desktop it knows (it calls gio, kde-open or exo-open, which return at once); only on a desktop it
// does not know does it run the handler itself, in the foreground, and end with the handler's status when
// its window closes. Until then the file manager or browser is on the screen, which is the answer the user
// waits for: nothing more is owed meanwhile.
void runOpener(const QString& address, const std::shared_ptr<Report>& report) {
  // No parent: a window or screen that goes away must not take the opener (and with it a file manager run
  // in the foreground) along. It deletes itself when it ends.
  auto* process = new QProcess;
  process->setProgram(kOpener);
  process->setArguments({address});
  process->setStandardInputFile(QProcess::nullDevice());
  process->setStandardOutputFile(QProcess::nullDevice());
  // A session of its own, as when the desktop starts it: a Ctrl+C in the terminal that runs Quillon, or
  // the end of that terminal, must not close the file manager it opened.
  process->setChildProcessModifier([] { ::setsid(); });
  // Only the last line of errors is kept: a file manager run in the foreground may write for hours.
  auto errors = std::make_shared<QByteArray>();
  QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
    errors->append(process->readAllStandardError());
    if (errors->size() > 4 * kReasonLength) errors->remove(0, errors->size() - 2 * kReasonLength);
  });
  QObject::connect(process, &QProcess::finished, process,
                   [process, errors, report](int exitCode, QProcess::ExitStatus status) {
                     errors->append(process->readAllStandardError());
                     if (status == QProcess::NormalExit && exitCode == 0) {
                       report->send({true, {}});
                     } else {
                       QString reason = status == QProcess::NormalExit
                                            ? kOpener + QStringLiteral(" exited with status %1").arg(exitCode)
                                            : kOpener + QStringLiteral(" was stopped by a signal");
                       const QString line = lastLine(*errors);
                       if (!line.isEmpty()) reason += QStringLiteral(": ") + line;
                       report->send({false, reason});
                     }
                     process->deleteLater();
                   });
  QObject::connect(
      process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart) return;  // the others end in finished()
        report->send({false, kOpener + QStringLiteral(" could not be started: ") + process->errorString()});
        process->deleteLater();
      });
  process->start();
}

// Opens the folder that holds info with the opener. A file URL, so that a folder whose name starts with "-"
// is never read as an option.
void openFolderOf(const QFileInfo& info, const std::shared_ptr<Report>& report) {
  runOpener(QUrl::fromLocalFile(info.absolutePath()).toString(QUrl::FullyEncoded), report);
}

}  // namespace

void open(const QUrl& url, QObject* context, std::function<void(const RevealOutcome&)> done) {
  auto report = std::make_shared<Report>(context, std::move(done));
  // A relative address would reach the opener as a file name.
  if (url.isEmpty() || !url.isValid() || url.isRelative()) {
    const QString reason = url.isEmpty() ? QStringLiteral("no address was given")
                                         : QStringLiteral("not an address that can be opened: ") +
                                               url.toString(QUrl::FullyEncoded);
    Dispatch::main().async([report, reason] { report->send({false, reason}); });
    return;
  }
  runOpener(url.toString(QUrl::FullyEncoded), report);
}

void reveal(const QString& path, QObject* context, std::function<void(const RevealOutcome&)> done) {
  auto report = std::make_shared<Report>(context, std::move(done));
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) {
    const QString reason = path.isEmpty() ? QStringLiteral("no file was named")
                                          : QStringLiteral("no such file or folder: ") + path;
    Dispatch::main().async([report, reason] { report->send({false, reason}); });
    return;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    openFolderOf(info, report);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
  // Asynchronous, so a slow or absent file manager never stalls the window; without one the opener tries.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kFileManagerAnswerMs));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, info, report] {
    if (watcher->isError()) {
      openFolderOf(info, report);
    } else {
      report->send({true, {}});
    }
    watcher->deleteLater();
  });
}

int revealsUnderWay() {
  return gUnderWay;
}

void connectInBackground() {
  Dispatch::global(Dispatch::QoS::Utility).async([] { QDBusConnection::sessionBus(); });
}

QIcon icon(const QString& path) {
  static QFileIconProvider provider;
  return provider.icon(QFileInfo(path));
}

}  // namespace Workspace
