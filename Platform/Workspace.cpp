/*
 * Hands addresses to the desktop's handler and reveals files through the file manager on the
 * session bus, opening the folder that holds the file when that fails. It also starts the bus
 * connection on a worker and gives file icons. Results are only what is known at once: reveal
 * returns true once the request is sent, not once the file is shown.
 */
#include "Platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileIconProvider>
#include <QFileInfo>

#include "Platform/Dispatch.h"

namespace Workspace {

namespace {

void openFolderOf(const QFileInfo& info) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
}

}  // namespace

bool open(const QUrl& url) {
  if (!url.isValid() || url.isEmpty()) {
    return false;
  }
  return QDesktopServices::openUrl(url);
}

bool reveal(const QString& path) {
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) {
    return false;
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  // With no session bus, the folder opens directly and true is still returned.
  if (!bus.isConnected()) {
    openFolderOf(info);
    return true;
  }
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
      QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
  call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString()} << QString();
  // Asynchronous, so a slow or absent file manager never stalls the window; the folder opens instead.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  // An error reply, including the 5000 ms timeout, opens the folder instead; the watcher frees
  // itself either way.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, info] {
    if (watcher->isError()) {
      openFolderOf(info);
    }
    watcher->deleteLater();
  });
  return true;
}

void connectInBackground() {
  Dispatch::global(Dispatch::QoS::Utility).async([] { QDBusConnection::sessionBus(); });
}

QIcon icon(const QString& path) {
  static QFileIconProvider provider;
  return provider.icon(QFileInfo(path));
}

}  // namespace Workspace
