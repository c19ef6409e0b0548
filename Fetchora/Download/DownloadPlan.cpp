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
  // Under the task's own name, which names its file: the language is the site's word.
  chosen.insert(DownloadPlan::subtitleName(), preferred.isEmpty() ? tracks : preferred);
  return chosen;
}

}  // namespace

QString DownloadPlan::outputTemplate() {
  return QStringLiteral("%(") + workFolderField() + QStringLiteral(")s/%(") + streamField() +
         QStringLiteral(")s.%(ext)s");
}

QString DownloadPlan::streamName(int position) {
  return QStringLiteral("stream-") + QString::number(position);
}

std::optional<int> DownloadPlan::streamPosition(const QString& fileName) {
  const QLatin1String prefix("stream-");
  if (!fileName.startsWith(prefix)) return std::nullopt;
  const qsizetype dot = fileName.indexOf(QLatin1Char('.'), prefix.size());
  const QStringView digits = QStringView(fileName).mid(prefix.size(), dot < 0 ? -1 : dot - prefix.size());
  bool ok = false;
  const int position = digits.toInt(&ok);
  // Only the spelling streamName() gives: no sign, no leading zero.
  if (dot < 0 || !ok || position < 0 || QString::number(position) != digits) return std::nullopt;
  return position;
}

QStringList DownloadPlan::requestedIds(const QString& formatCodes) {
  QStringList ids;
  for (const QString& part : formatCodes.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
    if (const QString id = part.trimmed(); !id.isEmpty()) ids << id;
  }
  return ids;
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

DownloadPlan::Format DownloadPlan::formatOf(const QJsonObject& analysed, const QJsonObject& format) {
  return {sizeOf(analysed, format), fragmentsOf(format), needsOwnFixup(analysed, format)};
}

QHash<QString, DownloadPlan::Format> DownloadPlan::formatsIn(const QJsonObject& analysed) {
  QHash<QString, Format> found;
  for (const QJsonValue& value : formatsOf(analysed)) {
    const QJsonObject format = value.toObject();
    // make() takes the first format of an id, as the downloader does.
    if (const QString id = idOf(format); !found.contains(id)) found.insert(id, formatOf(analysed, format));
  }
  return found;
}

DownloadPlan::Layout DownloadPlan::layOut(const std::vector<std::optional<Format>>& requested,
                                          const Choice& choice, const QStringList& subtitleArguments) {
  Layout layout;
  std::vector<Stream> streams;
  bool fixupsRedone = choice.streamsRewritten;
  for (std::size_t i = 0; i < requested.size(); ++i) {
    const QString& id = choice.requestedIds[static_cast<qsizetype>(i)];
    Stream stream;
    // A format the description does not list leaves its process nothing to fetch: it fails and says so.
    fixupsRedone &= requested[i].has_value();
    if (const std::optional<Format>& format = requested[i]) {
      fixupsRedone &= !format->ownFixup;
      stream.fragments = format->fragments;
      if (format->bytes >= 0) layout.expectedBytes.insert(id, format->bytes);
      if (choice.finishedIds.contains(id)) {
        stream.remainingBytes = 0;
      } else if (format->bytes >= 0) {
        stream.remainingBytes = std::max<qint64>(0, format->bytes - choice.fetchedBytes.value(id));
      }
    } else if (choice.finishedIds.contains(id)) {
      stream.remainingBytes = 0;
    }
    streams.push_back(stream);
  }
  layout.fixupsRedone = fixupsRedone;
  const std::vector<int> given = share(streams);
  const std::vector<int> order = shareOrder(streams);
  // Which streams each process fetches: the first served, then those that wait; each other one alone.
  layout.groups = {{order.front()}};
  for (const int i : order) {
    if (i == order.front()) continue;
    if (given[static_cast<std::size_t>(i)] == 0) {
      layout.groups.front().push_back(i);
    } else {
      layout.groups.push_back({i});
    }
  }
  for (std::size_t position = 0; position < layout.groups.size(); ++position) {
    const std::vector<int>& group = layout.groups[position];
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
    for (const int i : group) process.ids << choice.requestedIds[i];
    layout.processes.push_back(std::move(process));
  }
  return layout;
}

int DownloadPlan::startedAhead(const QHash<QString, Format>& formats, const Choice& choice,
                               const QStringList& subtitleArguments) {
  if (choice.requestedIds.isEmpty()) {
    // The downloader chooses and merges itself: its one process is started otherwise than ahead.
    return 0;
  }
  std::vector<std::optional<Format>> requested;
  for (const QString& id : choice.requestedIds) {
    const auto it = formats.constFind(id);
    requested.push_back(it == formats.cend() ? std::nullopt : std::optional<Format>(*it));
  }
  const Layout layout = layOut(requested, choice, subtitleArguments);
  int served = 0;
  while (served < static_cast<int>(layout.processes.size()) &&
         layout.processes[static_cast<std::size_t>(served)].arguments ==
             readyArguments(served, subtitleArguments)) {
    ++served;
  }
  return served;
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
    input.insert(streamField(), streamName(0));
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
  std::vector<std::optional<Format>> requested;
  for (const QString& id : choice.requestedIds) {
    QJsonArray own;
    std::optional<Format> known;
    for (const QJsonValue& value : formats) {
      const QJsonObject format = value.toObject();
      if (idOf(format) == id) {
        own.append(value);
        known = formatOf(analysed, format);
        break;
      }
    }
    chosen.push_back(own);
    requested.push_back(known);
  }
  Layout layout = layOut(requested, choice, subtitleArguments);
  plan.streamsFinalOnFinish = layout.fixupsRedone;
  plan.expectedBytes = layout.expectedBytes;
  for (std::size_t position = 0; position < layout.groups.size(); ++position) {
    Process& process = layout.processes[position];
    QJsonArray own;
    for (const int i : layout.groups[position]) {
      for (const QJsonValue& format : chosen[static_cast<std::size_t>(i)]) {
        QJsonObject named = format.toObject();
        named.insert(streamField(), streamName(i));
        own.append(named);
      }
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
