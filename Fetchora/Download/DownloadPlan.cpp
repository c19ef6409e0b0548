#include "DownloadPlan.h"

#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

#include "Fetchora/Download/SiteNumber.h"

namespace Fetchora {

namespace {

using Table = DescriptionTable;

QString idOf(const Table::Format& format) {
  return format.fields.value(QLatin1String("format_id")).toVariant().toString();
}

bool isStretched(const QJsonValue& ratio) {
  return ratio.isDouble() && std::isfinite(ratio.toDouble()) && ratio.toDouble() != 1.0;
}

// A fixup that no remux of ours does: the downloader reads the page's aspect ratio where the format names
// none, and web socket streams need their timestamps mended.
bool needsOwnFixup(const Table& table, const Table::Format& format) {
  return isStretched(format.fields.value(QLatin1String("stretched_ratio"))) ||
         isStretched(table.video.fields.value(QLatin1String("stretched_ratio"))) ||
         format.fields.value(QLatin1String("protocol")).toString().startsWith(QLatin1String("websocket"));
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
qint64 sizeOf(const Table& table, const Table::Format& format) {
  for (const char* field : {"filesize", "filesize_approx"}) {
    if (const std::optional<qint64> bytes = SiteNumber::wholeBytes(format.fields.value(QLatin1String(field)));
        bytes && *bytes > 0) {
      return *bytes;
    }
  }
  const double kbps = numberOf(format.fields.value(QLatin1String("tbr")), SiteNumber::kMostKbps);
  double seconds = numberOf(format.fields.value(QLatin1String("duration")), SiteNumber::kMostSeconds);
  if (seconds <= 0) {
    seconds = numberOf(table.video.fields.value(QLatin1String("duration")), SiteNumber::kMostSeconds);
  }
  if (seconds <= 0) seconds = format.fragmentSeconds;
  if (kbps <= 0 || seconds <= 0) return -1;
  return SiteNumber::whole<qint64>(SiteNumber::checked(kbps * 1000 / 8 * seconds, SiteNumber::kMostBytes))
      .value_or(-1);
}

// Fragments of a format: the listed ones, -1 for a protocol that comes in fragments it does not list (HLS
// reads its playlist itself), 0 for one file.
int fragmentsOf(const Table::Format& format) {
  if (format.fragmentCount >= 0) {
    return std::max(format.fragmentCount, 1);
  }
  const QString protocol = format.fields.value(QLatin1String("protocol")).toString();
  for (const char* fragmented : {"m3u8", "dash", "ism", "f4m"}) {
    if (protocol.contains(QLatin1String(fragmented))) {
      return -1;
    }
  }
  return 0;
}

// A text as a JSON string, quotes included.
QByteArray jsonText(const QString& text) {
  const QByteArray list = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return list.mid(1, list.size() - 2);
}

// Appends the text's bytes [begin, end) to into.
bool append(QIODevice& text, qint64 begin, qint64 end, QByteArray* into) {
  if (begin < 0 || end < begin || !text.seek(begin)) return false;
  const qsizetype at = into->size();
  const qint64 size = end - begin;
  into->resize(at + size);
  return text.read(into->data() + at, size) == size;
}

// The values as a JSON list, each as the text writes it.
bool listOf(QIODevice& text, const std::vector<Table::Span>& values, QByteArray* into) {
  into->append('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) into->append(',');
    if (!append(text, values[i].begin, values[i].end, into)) return false;
  }
  into->append(']');
  return true;
}

// A member "name": value put inside the object just appended at into's offset at, before its closing brace.
bool addMember(qsizetype at, const QByteArray& name, const QByteArray& value, QByteArray* into) {
  qsizetype close = into->size() - 1;
  while (close > at && std::isspace(static_cast<unsigned char>(into->at(close)))) --close;
  if (close <= at || into->at(close) != '}') return false;
  qsizetype last = close - 1;
  while (last > at && std::isspace(static_cast<unsigned char>(into->at(last)))) --last;
  into->truncate(close);
  if (into->at(last) != '{') into->append(',');
  into->append(name);
  into->append(':');
  into->append(value);
  into->append('}');
  return true;
}

// The formats as a JSON list, each with the task's name for its stream's file added: nothing the site chose
// (a title, which may be made of the link's user name and password; a format id) names a file.
bool namedListOf(QIODevice& text, const std::vector<std::pair<Table::Span, int>>& formats, QByteArray* into) {
  into->append('[');
  const QByteArray field = jsonText(DownloadPlan::streamField());
  for (std::size_t i = 0; i < formats.size(); ++i) {
    if (i > 0) into->append(',');
    const qsizetype at = into->size();
    if (!append(text, formats[i].first.begin, formats[i].first.end, into) ||
        !addMember(at, field, jsonText(DownloadPlan::streamName(formats[i].second)), into)) {
      return false;
    }
  }
  into->append(']');
  return true;
}

// The chosen language's tracks, of the chosen extension when the page has it in that one.
bool chosenSubtitles(const Table& table, QIODevice& text, const QString& language, const QString& format,
                     QByteArray* into) {
  const auto found = table.subtitles.find(language);
  if (language.isEmpty() || found == table.subtitles.end() || found->second.empty()) {
    into->append("{}");
    return true;
  }
  std::vector<Table::Span> all;
  std::vector<Table::Span> preferred;
  for (const Table::Track& track : found->second) {
    all.push_back(track.text);
    if (track.ext == format) preferred.push_back(track.text);
  }
  into->append('{');
  // Under the task's own name, which names its file: the language is the site's word.
  into->append(jsonText(DownloadPlan::subtitleName()));
  into->append(':');
  const bool ok = listOf(text, preferred.empty() ? all : preferred, into);
  into->append('}');
  return ok;
}

// The video's text with the values of its "formats" (unless none is given) and "subtitles" members replaced
// by those given (the member added when the video has none), and the work folder's field added.
bool cutOut(const Table& table, QIODevice& text, const QByteArray* formats, const QByteArray& subtitles,
            const QString& workFolder, const QString& stream, QByteArray* into) {
  struct Replaced {
    Table::Span span;
    const QByteArray* by;
  };
  std::vector<Replaced> replaced;
  QList<QPair<const char*, const QByteArray*>> added;
  for (const auto& [name, span, value] : {std::tuple{"formats", table.formatsValue, formats},
                                          std::tuple{"subtitles", table.subtitlesValue, &subtitles}}) {
    if (!value) continue;
    if (span.found()) {
      replaced.push_back({span, value});
    } else {
      added.append({name, value});
    }
  }
  std::sort(replaced.begin(), replaced.end(),
            [](const Replaced& a, const Replaced& b) { return a.span.begin < b.span.begin; });
  const Table::Span whole = table.video.text;
  qint64 at = whole.begin;
  for (const Replaced& r : replaced) {
    if (!append(text, at, r.span.begin, into)) return false;
    into->append(*r.by);
    at = r.span.end;
  }
  // Up to its closing brace, after which the members added go.
  if (!append(text, at, whole.end - 1, into)) return false;
  bool first = table.memberCount == 0;
  const QByteArray folder = jsonText(workFolder);
  const QByteArray streamName = jsonText(stream);
  QList<QPair<QByteArray, const QByteArray*>> members;
  for (const auto& [name, value] : std::as_const(added))
    members.append({jsonText(QString::fromLatin1(name)), value});
  members.append({jsonText(DownloadPlan::workFolderField()), &folder});
  if (!stream.isEmpty()) members.append({jsonText(DownloadPlan::streamField()), &streamName});
  for (const auto& [name, value] : std::as_const(members)) {
    if (!first) into->append(',');
    first = false;
    into->append(name);
    into->append(':');
    into->append(*value);
  }
  into->append('}');
  return true;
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

DownloadPlan::Format DownloadPlan::formatOf(const DescriptionTable& table,
                                            const DescriptionTable::Format& format) {
  return {sizeOf(table, format), fragmentsOf(format), needsOwnFixup(table, format)};
}

QHash<QString, DownloadPlan::Format> DownloadPlan::formatsIn(const DescriptionTable& table) {
  QHash<QString, Format> found;
  for (const DescriptionTable::Format& format : table.offered()) {
    // make() takes the first format of an id, as the downloader does.
    if (const QString id = idOf(format); !found.contains(id)) found.insert(id, formatOf(table, format));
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

std::optional<DownloadPlan> DownloadPlan::make(const DescriptionTable& table, QIODevice& text,
                                               const Choice& choice, const QString& workFolder,
                                               const QStringList& subtitleArguments) {
  DownloadPlan plan;
  if (choice.requestedIds.isEmpty()) {
    // The downloader chooses, and merges what it chose itself, with its own fixups; it fetches one stream
    // after the other.
    QByteArray subtitles;
    Process process{QStringList{QStringLiteral("--concurrent-fragments"), QString::number(kConnections)} +
                        subtitleArguments,
                    {},
                    {},
                    kConnections};
    if (!chosenSubtitles(table, text, choice.subtitleLanguage, choice.subtitleFormat, &subtitles) ||
        !cutOut(table, text, nullptr, subtitles, workFolder, streamName(0), &process.input)) {
      return std::nullopt;
    }
    plan.processes.push_back(std::move(process));
    return plan;
  }
  const std::vector<DescriptionTable::Format> formats = table.offered();
  std::vector<std::optional<DescriptionTable::Span>> chosen;
  std::vector<std::optional<Format>> requested;
  for (const QString& id : choice.requestedIds) {
    const auto format = std::find_if(formats.begin(), formats.end(),
                                     [&id](const DescriptionTable::Format& f) { return idOf(f) == id; });
    if (format == formats.end()) {
      chosen.push_back(std::nullopt);
      requested.push_back(std::nullopt);
    } else {
      chosen.push_back(format->text);
      requested.push_back(formatOf(table, *format));
    }
  }
  Layout layout = layOut(requested, choice, subtitleArguments);
  plan.streamsFinalOnFinish = layout.fixupsRedone;
  plan.expectedBytes = layout.expectedBytes;
  for (std::size_t position = 0; position < layout.groups.size(); ++position) {
    Process& process = layout.processes[position];
    std::vector<std::pair<DescriptionTable::Span, int>> own;
    for (const int i : layout.groups[position]) {
      if (const auto& span = chosen[static_cast<std::size_t>(i)]) own.push_back({*span, i});
    }
    QByteArray formatList;
    QByteArray subtitles;
    if (!namedListOf(text, own, &formatList) ||
        !(position == 0
              ? chosenSubtitles(table, text, choice.subtitleLanguage, choice.subtitleFormat, &subtitles)
              : (subtitles = "{}", true)) ||
        !cutOut(table, text, &formatList, subtitles, workFolder, {}, &process.input)) {
      return std::nullopt;
    }
    plan.processes.push_back(std::move(process));
  }
  return plan;
}

}  // namespace Fetchora
