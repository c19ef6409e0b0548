/*
 * Picks the connecting label until the wait reaches ProgressSynthesizer's stall threshold, which
 * is in milliseconds, then the no-answer label filled with the waited time as etaText formats it.
 */
#include "Services/Support/ServerWaitText.h"

#include "Fetchora/Download/ProgressSynthesizer.h"

namespace ServerWaitText {

LocalizedText of(qint64 waitedSeconds) {
  if (waitedSeconds * 1000 < Fetchora::ProgressSynthesizer::kStallMs) {
    return LocalizedText::localized(QStringLiteral("connecting_label"));
  }
  return LocalizedText::localized(
      QStringLiteral("no_answer_yet_label"),
      {LocalizedText::asWritten(Fetchora::ProgressSynthesizer::etaText(double(waitedSeconds)))});
}

}  // namespace ServerWaitText
