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
  if (!QFileInfo::exists(media)) return {};
  if (!removeOne(media, function)) return {media};
  for (const QString& picture : pictures) {
    if (picture.isEmpty() || !QFileInfo::exists(picture)) continue;
    if (!removeOne(picture, function)) return {picture};
  }
  return {};
}

void alertNotRemoved(const QStringList& files) {
  if (files.isEmpty()) return;
  // Each path on a line of its own and isolated: one named after a title that carries a direction override
  // turns neither our words nor the next path around.
  QStringList lines;
  for (const QString& file : files) lines.append(OrnUITool::isolatedText(file));
  OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("notice_label"),
                               SwitchLanguageUtil::localizedString("files_not_removed_label") +
                                   QLatin1Char('\n') + lines.join(QLatin1Char('\n')),
                               SwitchLanguageUtil::localizedString("ok_title"), 1, QStringLiteral("AppIcon"));
}

}  // namespace RecordFiles
