#include "support/TestEnvironment.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

namespace {
QString gRoot;

void set(const char* name, const QString& value) {
  setenv(name, value.toLocal8Bit().constData(), 1);
}
}  // namespace

namespace TestEnvironment {

void prepare(const QString& rootPath) {
  gRoot = rootPath;
  QDir root(rootPath);
  for (const char* sub :
       {"home", "home/.config", "home/.local/share", "home/.cache", "home/Videos", "runtime", "tmp"}) {
    root.mkpath(sub);
  }
  QFile::setPermissions(root.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  set("HOME", root.filePath("home"));
  set("XDG_CONFIG_HOME", root.filePath("home/.config"));
  set("XDG_DATA_HOME", root.filePath("home/.local/share"));
  set("XDG_CACHE_HOME", root.filePath("home/.cache"));
  set("XDG_RUNTIME_DIR", root.filePath("runtime"));
  // Whatever the process and its children put in the temporary folder (a QTemporaryDir, the home of a test
  // program started again, a tool's scratch files) goes with the root, however the child ends.
  set("TMPDIR", root.filePath("tmp"));
  // The videos folder comes from user-dirs.dirs; without it Qt would still pick $HOME/Videos.
  writeFile(root.filePath("home/.config/user-dirs.dirs"), "XDG_VIDEOS_DIR=\"$HOME/Videos\"\n");
  if (!getenv("QUILLON_RESOURCES")) {
    set("QUILLON_RESOURCES", QStringLiteral(QUILLON_BUILD_RESOURCES));
  }
  if (!getenv("QT_QPA_PLATFORM")) {
    set("QT_QPA_PLATFORM", QStringLiteral("offscreen"));
  }
  set("no_proxy", QStringLiteral("127.0.0.1,localhost"));
  set("NO_PROXY", QStringLiteral("127.0.0.1,localhost"));
  unsetenv("http_proxy");
  unsetenv("https_proxy");
  unsetenv("HTTP_PROXY");
  unsetenv("HTTPS_PROXY");
  unsetenv("LANGUAGE");
}

QString root() {
  return gRoot;
}

QString makeFolder(const QString& name) {
  // A name asked for again (by another test, or by the same one in a repeated run) gets a folder of its own
  // under a numbered one, its last part unchanged as a screen may show it: no test finds what another left.
  const QDir dir(gRoot);
  QString path = dir.filePath(name);
  for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n) {
    path = dir.filePath(QStringLiteral("again-%1/%2").arg(n).arg(name));
  }
  QDir().mkpath(path);
  return path;
}

bool setModifiedTime(const QString& path, qint64 seconds, long nanoseconds) {
  const timespec times[2] = {{time_t(seconds), nanoseconds}, {time_t(seconds), nanoseconds}};
  return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  return file.write(bytes) == bytes.size();
}

}  // namespace TestEnvironment
