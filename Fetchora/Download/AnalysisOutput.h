#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

#include "Fetchora/Download/DescriptionTable.h"

namespace Fetchora {

// The analysis tool's standard output, a piece at a time as it comes. The tool runs with --print-traffic:
// first come the lines of its traffic with the servers, then, from the first line that opens a JSON object,
// its description of the link, to the end (an analysis that found nothing prints "null" instead). The
// traffic tells when the tool asks a server and when a server answers; the description is read into its
// tables as it comes, so that once the tool has ended only its end is left to check, and every byte of it is
// handed on for the file the downloads cut their input out of. The traffic lines are never kept: they may
// carry a link's password.
class AnalysisOutput {
 public:
  enum class Traffic { Asked, Answered };
  // Both called during add(): what the traffic said, and the description's bytes as they come.
  using TrafficFunction = std::function<void(Traffic)>;
  using DescriptionFunction = std::function<void(const char* data, qint64 size)>;

  AnalysisOutput(TrafficFunction traffic, DescriptionFunction description);

  void add(const QByteArray& piece) { add(piece.constData(), piece.size()); }
  void add(const char* data, qint64 size);
  bool descriptionBegun() const { return described_; }
  qint64 descriptionBytes() const { return descriptionBytes_; }
  // The output has ended: the tables of the description, when one came whole (error says why not).
  bool finish(AnalysisTables* tables, QString* error = nullptr);

 private:
  void lineBegins(const char* data, qint64 size);

  TrafficFunction traffic_;
  DescriptionFunction description_;
  AnalysisTablesReader reader_;
  bool described_ = false;
  qint64 descriptionBytes_ = 0;
  // The line of traffic being read: its first bytes, enough to tell what it is, until it has been told.
  QByteArray head_;
  bool told_ = false;
};

}  // namespace Fetchora
