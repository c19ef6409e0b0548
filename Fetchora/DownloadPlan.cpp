#include "DownloadPlan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <cmath>

namespace Fetchora {

namespace {

// What one chosen format needs from its process.
struct Facts {
  bool listed = false;
  bool fragmented = false;
  double weight = 0;            // its expected size (bytes, or its bit rate): 0 when the page tells none
  bool ownFixupNeeded = false;  // a fixup that no remux of ours does
};

// The protocols the downloader fetches fragment by fragment, several at a time when asked.
bool isFragmented(const QString& protocol) {
  return protocol.startsWith(QLatin1String("http_dash_segments")) ||
         protocol.startsWith(QLatin1String("m3u8_native")) || protocol == QLatin1String("ism");
}

bool isStretched(const QJsonValue& ratio) {
  return ratio.isDouble() && std::isfinite(ratio.toDouble()) && ratio.toDouble() != 1.0;
}

double positive(const QJsonValue& v) {
  const double d = v.toDouble(0);
  return std::isfinite(d) && d > 0 ? d : 0;
}

Facts factsOf(const QJsonObject& analysed, const QString& id) {
  QJsonArray formats = analysed.value(QLatin1String("formats")).toArray();
  if (formats.isEmpty() && analysed.contains(QLatin1String("format_id"))) {
    formats.append(analysed);
  }
  Facts facts;
  for (const QJsonValue& value : formats) {
    const QJsonObject f = value.toObject();
    if (f.value(QLatin1String("format_id")).toVariant().toString() != id) {
      continue;
    }
    facts.listed = true;
    const QString protocol = f.value(QLatin1String("protocol")).toString();
    facts.fragmented = isFragmented(protocol);
    facts.weight = positive(f.value(QLatin1String("filesize")));
    if (facts.weight <= 0) facts.weight = positive(f.value(QLatin1String("filesize_approx")));
    if (facts.weight <= 0) facts.weight = positive(f.value(QLatin1String("tbr")));
    // The downloader reads the page's ratio where the format names none; either one asks for the aspect
    // fixup. Web socket streams need their timestamps mended.
    facts.ownFixupNeeded = isStretched(f.value(QLatin1String("stretched_ratio"))) ||
                           isStretched(analysed.value(QLatin1String("stretched_ratio"))) ||
                           protocol.startsWith(QLatin1String("websocket"));
    break;
  }
  return facts;
}

// Every fragmented stream gets one connection, and the rest of the task's go to the larger streams, by
// the highest share of a stream's weight per connection (so 3 + 1 for a video four times the audio).
std::vector<int> connectionsFor(const std::vector<Facts>& facts) {
  std::vector<int> connections(facts.size(), 1);
  int budget = DownloadPlan::kConnections - static_cast<int>(facts.size());
  bool allWeighed = true;
  bool anyFragmented = false;
  for (const Facts& f : facts) {
    anyFragmented |= f.fragmented;
    allWeighed &= !f.fragmented || f.weight > 0;
  }
  while (anyFragmented && budget > 0) {
    std::size_t best = facts.size();
    double bestShare = -1;
    for (std::size_t i = 0; i < facts.size(); ++i) {
      if (!facts[i].fragmented) continue;
      const double share = (allWeighed ? facts[i].weight : 1.0) / connections[i];
      if (share > bestShare) {
        bestShare = share;
        best = i;
      }
    }
    ++connections[best];
    --budget;
  }
  return connections;
}

}  // namespace

DownloadPlan DownloadPlan::make(const QJsonObject& analysed, const QStringList& requestedIds,
                                const QStringList& subtitleArguments, bool streamsRewritten) {
  DownloadPlan plan;
  if (requestedIds.isEmpty()) {
    // The downloader chooses, and merges what it chose itself, with its own fixups.
    plan.processes.push_back({QString(), subtitleArguments});
    return plan;
  }
  std::vector<Facts> facts;
  bool fixupsRedone = streamsRewritten;
  for (const QString& id : requestedIds) {
    facts.push_back(factsOf(analysed, id));
    fixupsRedone &= facts.back().listed && !facts.back().ownFixupNeeded;
  }
  const std::vector<int> connections = connectionsFor(facts);
  for (std::size_t i = 0; i < facts.size(); ++i) {
    Process p;
    p.formatId = requestedIds.at(static_cast<qsizetype>(i));
    p.arguments << QStringLiteral("-f") << p.formatId;
    if (connections[i] > 1) {
      p.arguments << QStringLiteral("--concurrent-fragments") << QString::number(connections[i]);
    }
    if (fixupsRedone) {
      p.arguments << QStringLiteral("--fixup") << QStringLiteral("never");
    }
    if (i == 0) {
      p.arguments << subtitleArguments;
    }
    plan.processes.push_back(std::move(p));
  }
  return plan;
}

DownloadPlan DownloadPlan::make(const QByteArray& analysedJson, const QStringList& requestedIds,
                                const QStringList& subtitleArguments, bool streamsRewritten) {
  return make(QJsonDocument::fromJson(analysedJson).object(), requestedIds, subtitleArguments,
              streamsRewritten);
}

}  // namespace Fetchora
