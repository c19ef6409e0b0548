#pragma once

#include <QList>
#include <memory>

class ConverterMetaInfo;

// With the screens, not the services: a refusal is told in an alert window.
class MergeService {
 public:
  // Several jobs merge into one file only when they are all of one kind: two or more "Media" jobs and no
  // "Audio" job, or two or more "Audio" jobs and no "Media" job (jobs of other types are not counted).
  // Otherwise the user is told the rule in an alert and the answer is false. Main thread.
  static bool checkMergeAvailable(const QList<std::shared_ptr<ConverterMetaInfo>>& converterMetaInfo);
};
