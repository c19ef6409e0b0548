#include "Controllers/RecordFiles.h"

#include <QFile>
#include <QFileInfo>

#include "OrnUITools/OrnUITool.h"
#include "Services/LogAt.h"
#include "Services/Support/SwitchLanguageUtil.h"

namespace RecordFiles {

namespace {

// Removes one file; false (logged) when it is there and could not be removed.
bool removeOne(const QString& path, const char* function) {
  QFile file(path);
  if (file.remove()) return true;
  LOG_ERROR_AT(function, path + QStringLiteral(": ") + file.errorString());
  return false;
}

}  // namespace

QStringList remove(const QString& media, const QStringList& pictures, const char* function) {
  // A media file removed by hand leaves its pictures to this delete: nothing else would ever remove them.
  if (QFileInfo::exists(media) && !removeOne(media, function)) return {media};
  for (const QString& picture : pictures) {
    if (picture.isEmpty() || !QFileInfo::exists(picture)) continue;
    if (!removeOne(picture, function)) return {picture};
  }
  return {};
}

void alertNotRemoved(const QStringList& files) {
  if (files.isEmpty()) return;
  OrnUITool::pathListAlert(SwitchLanguageUtil::localizedString("notice_label"),
                           SwitchLanguageUtil::localizedString("files_not_removed_label"), files,
                           SwitchLanguageUtil::localizedString("ok_title"), 1, QStringLiteral("AppIcon"));
}

}  // namespace RecordFiles
