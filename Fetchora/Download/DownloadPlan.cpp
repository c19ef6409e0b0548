#include "DownloadPlan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>

#include "Fetchora/Download/SiteNumber.h"

namespace Fetchora {

namespace {

QJsonArray formatsOf(const QJsonObject& analysed) {
  QJsonArray formats = analysed.value(QLatin1String("formats")).toArray();
  if (formats.isEmpty() && analysed.contains(QLatin1String("format_id"))) {
    formats.append(analysed);
  }
  return formats;
}

QString idOf(const QJsonObject& format) {
  return format.value(QLatin1String("format_id")).toVariant().toString();
}

bool isStretched(const QJsonValue& ratio) {
  return ratio.isDouble() && std::isfinite(ratio.toDouble()) && ratio.toDouble() != 1.0;
}

// A fixup that no remux of ours does: the downloader reads the page's aspect ratio where the format names
// none, and web socket streams need their timestamps mended.
bool needsOwnFixup(const QJsonObject& analysed, const QJsonObject& format) {
  return isStretched(format.value(QLatin1String("stretched_ratio"))) ||
         isStretched(analysed.value(QLatin1String("stretched_ratio"))) ||
         format.value(QLatin1String("protocol")).toString().startsWith(QLatin1String("websocket"));
}

QStringList argumentsAt(int position, int connections, bool fixupsRedone,
                        const QStringList& subtitleArguments) {
  QStringList arguments{QStringLiteral("-f"), QStringLiteral("all")};
  if (connections > 1) {
    arguments << QStringLiteral("--concurrent-fragments") << QString::number(connections);
  }
  if (fixupsRedone) {
    arguments << QStringLiteral("--fixup") << QStringLiteral("never");
  }
  if (position == 0) {
    arguments << subtitleArguments;
  }
  return arguments;
}

double numberOf(const QJsonValue& value, double most) {
  return SiteNumber::measure(value, most).value_or(0);
}

// The size of a format as the description gives it: its file size, the site's estimate, or its bit rate over
// its length; -1 when none of them is there, or what they give is beyond any size.
qint64 sizeOf(const QJsonObject& analysed, const QJsonObject& format) {
  for (const char* field : {"filesize", "filesize_approx"}) {
    if (const std::optional<qint64> bytes = SiteNumber::wholeBytes(format.value(QLatin1String(field)));
        bytes && *bytes > 0) {
      return *bytes;
    }
  }
  const double kbps = numberOf(format.value(QLatin1String("tbr")), SiteNumber::kMostKbps);
  double seconds = numberOf(format.value(QLatin1String("duration")), SiteNumber::kMostSeconds);
  if (seconds <= 0) seconds = numberOf(analysed.value(QLatin1String("duration")), SiteNumber::kMostSeconds);
  if (seconds <= 0) {
    for (const QJsonValue& fragment : format.value(QLatin1String("fragments")).toArray()) {
      seconds += numberOf(fragment.toObject().value(QLatin1String("duration")), SiteNumber::kMostSeconds);
    }
  }
  if (kbps <= 0 || seconds <= 0) return -1;
  return SiteNumber::whole<qint64>(SiteNumber::checked(kbps * 1000 / 8 * seconds, SiteNumber::kMostBytes))
      .value_or(-1);
}

// Fragments of a format: the listed ones, -1 for a protocol that comes in fragments it does not list (HLS
// reads its playlist itself), 0 for one file.
int fragmentsOf(const QJsonObject& format) {
  const QJsonValue listed = format.value(QLatin1String("fragments"));
  if (listed.isArray()) {
    return static_cast<int>(
        std::clamp<qsizetype>(listed.toArray().size(), 1, std::numeric_limits<int>::max()));
  }
  const QString protocol = format.value(QLatin1String("protocol")).toString();
  for (const char* fragmented : {"m3u8", "dash", "ism", "f4m"}) {
    if (protocol.contains(QLatin1String(fragmented))) {
      return -1;
    }
  }
  return 0;
}

// The chosen language's tracks, of the chosen extension when the page has it in that one.
QJsonObject chosenSubtitles(const QJsonObject& analysed, const QString& language, const QString& format) {
  QJsonObject chosen;
  const QJsonArray tracks = analysed.value(QLatin1String("subtitles")).toObject().value(language).toArray();
  if (language.isEmpty() || tracks.isEmpty()) {
    return chosen;
  }
  QJsonArray preferred;
  for (const QJsonValue& track : tracks) {
    if (track.toObject().value(QLatin1String("ext")).toString() == format) {
      preferred.append(track);
    }
  }
  chosen.insert(language, preferred.isEmpty() ? tracks : preferred);
  return chosen;
}

}  // namespace

QString DownloadPlan::outputTemplate() {
  return QStringLiteral("%(") + workFolderField() + QStringLiteral(")s/%(format_id)s#%(title).150B.%(ext)s");
}

int DownloadPlan::usableConnections(const Stream& stream) {
  if (stream.fragments == 0) {
    return 1;
  }
  return stream.fragments < 0 ? kConnections : std::min(stream.fragments, kConnections);
}

std::vector<int> DownloadPlan::shareOrder(const std::vector<Stream>& streams) {
  std::vector<int> order(streams.size());
  std::iota(order.begin(), order.end(), 0);
  const auto remaining = [&streams](int i) {
    const qint64 bytes = streams[static_cast<std::size_t>(i)].remainingBytes;
    return bytes < 0 ? std::numeric_limits<qint64>::max() : bytes;
  };
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return remaining(a) > remaining(b); });
  return order;
}

std::vector<int> DownloadPlan::share(const std::vector<Stream>& streams, int free) {
  std::vector<int> given(streams.size(), 0);
  free = std::clamp(free, 0, kConnections);
  for (const int i : shareOrder(streams)) {
    const int connections = std::min(usableConnections(streams[static_cast<std::size_t>(i)]), free);
    given[static_cast<std::size_t>(i)] = connections;
    free -= connections;
  }
  return given;
}

QStringList DownloadPlan::readyArguments(int position, const QStringList& subtitleArguments) {
  return argumentsAt(position, kConnections, true, subtitleArguments);
}

DownloadPlan DownloadPlan::make(const QJsonObject& analysed, const Choice& choice, const QString& workFolder,
                                const QStringList& subtitleArguments) {
  DownloadPlan plan;
  QJsonObject base = analysed;
  // A folder name is one path component: the downloader keeps it as it is in the template.
  base.insert(workFolderField(), workFolder);
  if (choice.requestedIds.isEmpty()) {
    // The downloader chooses, and merges what it chose itself, with its own fixups; it fetches one stream
    // after the other.
    QJsonObject input = base;
    input.insert(QLatin1String("subtitles"),
                 chosenSubtitles(analysed, choice.subtitleLanguage, choice.subtitleFormat));
    plan.processes.push_back(
        {QStringList{QStringLiteral("--concurrent-fragments"), QString::number(kConnections)} +
             subtitleArguments,
         QJsonDocument(input).toJson(QJsonDocument::Compact),
         {},
         kConnections});
    return plan;
  }
  const QJsonArray formats = formatsOf(analysed);
  std::vector<QJsonArray> chosen;
  std::vector<Stream> streams;
  bool fixupsRedone = choice.streamsRewritten;
  for (const QString& id : choice.requestedIds) {
    QJsonArray own;
    Stream stream;
    qint64 size = -1;
    for (const QJsonValue& value : formats) {
      const QJsonObject format = value.toObject();
      if (idOf(format) == id) {
        own.append(value);
        fixupsRedone &= !needsOwnFixup(analysed, format);
        size = sizeOf(analysed, format);
        stream.fragments = fragmentsOf(format);
        break;
      }
    }
    if (size >= 0) {
      plan.expectedBytes.insert(id, size);
    }
    if (choice.finishedIds.contains(id)) {
      stream.remainingBytes = 0;
    } else if (size >= 0) {
      stream.remainingBytes = std::max<qint64>(0, size - choice.fetchedBytes.value(id));
    }
    // A format the description does not list leaves its process nothing to fetch: it fails and says so.
    fixupsRedone &= !own.isEmpty();
    chosen.push_back(own);
    streams.push_back(stream);
  }
  plan.streamsFinalOnFinish = fixupsRedone;
  const std::vector<int> given = share(streams);
  const std::vector<int> order = shareOrder(streams);
  // Which streams each process fetches: the first served, then those that wait; each other one alone.
  std::vector<std::vector<int>> groups{{order.front()}};
  for (const int i : order) {
    if (i == order.front()) continue;
    if (given[static_cast<std::size_t>(i)] == 0) {
      groups.front().push_back(i);
    } else {
      groups.push_back({i});
    }
  }
  for (std::size_t position = 0; position < groups.size(); ++position) {
    const std::vector<int>& group = groups[position];
    const auto lead = static_cast<std::size_t>(group.front());
    int usable = 0;
    for (const int i : group)
      usable = std::max(usable, usableConnections(streams[static_cast<std::size_t>(i)]));
    // Held to its share when it could open more; the streams it fetches after its own then take no more
    // than it had either.
    const bool held = given[lead] < usable;
    Process process;
    process.connections = held ? given[lead] : usable;
    process.arguments = argumentsAt(static_cast<int>(position), held ? given[lead] : kConnections,
                                    fixupsRedone, subtitleArguments);
    QJsonArray own;
    for (const int i : group) {
      const auto at = static_cast<std::size_t>(i);
      process.ids << choice.requestedIds[i];
      for (const QJsonValue& format : chosen[at]) own.append(format);
    }
    QJsonObject input = base;
    input.insert(QLatin1String("formats"), own);
    input.insert(QLatin1String("subtitles"),
                 position == 0 ? chosenSubtitles(analysed, choice.subtitleLanguage, choice.subtitleFormat)
                               : QJsonObject());
    process.input = QJsonDocument(input).toJson(QJsonDocument::Compact);
    plan.processes.push_back(std::move(process));
  }
  return plan;
}

}  // namespace Fetchora
