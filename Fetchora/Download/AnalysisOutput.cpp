#include "AnalysisOutput.h"

#include <cstring>

namespace Fetchora {

namespace {

// Enough of a line to tell what it is: "director:" is the longest word looked for.
constexpr qsizetype kHead = 9;

}  // namespace

AnalysisOutput::AnalysisOutput(TrafficFunction traffic, DescriptionFunction description)
    : traffic_(std::move(traffic)), description_(std::move(description)) {}

void AnalysisOutput::add(const char* data, qint64 size) {
  const char* p = data;
  const char* const end = data + size;
  while (p < end && !described_) {
    if (told_) {
      // The rest of a line already told: passed over, whatever it holds.
      const auto* lineEnd = static_cast<const char*>(std::memchr(p, '\n', size_t(end - p)));
      if (!lineEnd) return;
      p = lineEnd + 1;
      head_.resize(0);
      told_ = false;
      continue;
    }
    if (head_.isEmpty() && *p == '{') {
      described_ = true;
      break;
    }
    const char* const start = p;
    while (p < end && *p != '\n' && head_.size() + (p - start) < kHead) ++p;
    head_.append(start, p - start);
    if (p < end && *p == '\n') {
      lineBegins(head_.constData(), head_.size());
      head_.resize(0);
      ++p;
    } else if (head_.size() >= kHead) {
      lineBegins(head_.constData(), head_.size());
      told_ = true;
    }
  }
  if (!described_ || p == end) return;
  descriptionBytes_ += end - p;
  if (description_) description_(p, end - p);
  reader_.add(p, end - p);
}

void AnalysisOutput::lineBegins(const char* data, qint64 size) {
  const QByteArrayView head(data, size);
  // Python's own words for what goes over an HTTP connection: a request is sent, an answer's status line
  // came. The tool's request director says first which handler takes a request, before it connects.
  if (head.startsWith("reply:")) {
    if (traffic_) traffic_(Traffic::Answered);
  } else if (head.startsWith("send:") || head.startsWith("director:")) {
    if (traffic_) traffic_(Traffic::Asked);
  }
}

bool AnalysisOutput::finish(AnalysisTables* tables, QString* error) {
  if (!described_) {
    if (error) *error = QStringLiteral("the tool printed no description");
    return false;
  }
  return reader_.finish(tables, error);
}

}  // namespace Fetchora
