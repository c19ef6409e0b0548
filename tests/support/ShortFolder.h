#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder of the test's own whose path is short wherever the clone lies. The test's folder is deep in the
// build folder, and some names cannot be that long: a Unix socket's path holds at most 107 bytes, and apt
// names each list file after the whole address of its source, in one name of at most 255 bytes. Made under
// /tmp, readable by its owner alone, and removed with everything in it when the object goes.
class ShortFolder {
 public:
  ShortFolder() : dir_(QStringLiteral("/tmp/quillon-XXXXXX")) {}
  ShortFolder(const ShortFolder&) = delete;
  ShortFolder& operator=(const ShortFolder&) = delete;

  bool isValid() const { return dir_.isValid(); }
  QString errorString() const { return dir_.errorString(); }
  QString path() const { return dir_.path(); }

 private:
  QTemporaryDir dir_;
};
