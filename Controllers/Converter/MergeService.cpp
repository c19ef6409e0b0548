/*
 * Counts the jobs by media type to decide whether they may merge; on a refusal it logs it and
 * shows the rule in a one-button alert before answering false, so a caller only acts on the
 * result. Null jobs are skipped.
 */
#include "Controllers/Converter/MergeService.h"

#include "OrnUITools/OrnUITool.h"
#include "Services/ConverterServices/ConverterMetaInfo.h"
#include "Services/LogAt.h"
#include "Services/Support/SwitchLanguageUtil.h"

bool MergeService::checkMergeAvailable(const QList<std::shared_ptr<ConverterMetaInfo>>& converterMetaInfo) {
  int media = 0;
  int audio = 0;
  for (const auto& job : converterMetaInfo) {
    if (!job) continue;
    if (job->mediaType == QLatin1String("Media")) ++media;
    if (job->mediaType == QLatin1String("Audio")) ++audio;
  }
  // Worked: three "Media" and no "Audio" pass; two "Media" and one "Audio" fail, and so does a
  // single job of either kind.
  if ((media >= 2 && audio == 0) || (media == 0 && audio >= 2)) return true;

  LOG_INFO_AT("checkMergeAvailable(converterMetaInfo:)", QStringLiteral("Merge fail because rule problem"));
  OrnUITool::singleButtonAlert(SwitchLanguageUtil::localizedString("info_label"),
                               SwitchLanguageUtil::localizedString("merge_rule_1"),
                               SwitchLanguageUtil::localizedString("ok_title"), 1, QStringLiteral("AppIcon"));
  return false;
}
