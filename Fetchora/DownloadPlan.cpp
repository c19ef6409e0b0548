#include "DownloadPlan.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>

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

// The first stream takes three of the task's connections, every other one, so that all together stay
// within kConnections; a stream fetched as one file uses one whatever it is given.
int connectionsAt(int position, int streams) {
  if (position > 0) {
    return 1;
  }
  return std::clamp(DownloadPlan::kConnections - std::max(1, streams - 1), 1, DownloadPlan::kConnections - 1);
}

QStringList argumentsAt(int position, int streams, bool fixupsRedone, const QStringList& subtitleArguments) {
  QStringList arguments{QStringLiteral("-f"), QStringLiteral("all")};
  const int connections = connectionsAt(position, streams);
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

QStringList DownloadPlan::readyArguments(int position, const QStringList& subtitleArguments) {
  return argumentsAt(position, 2, true, subtitleArguments);
}

DownloadPlan DownloadPlan::make(const QJsonObject& analysed, const Choice& choice, const QString& workFolder,
                                const QStringList& subtitleArguments) {
  DownloadPlan plan;
  QJsonObject base = analysed;
  // A folder name is one path component: the downloader keeps it as it is in the template.
  base.insert(workFolderField(), workFolder);
  if (choice.requestedIds.isEmpty()) {
    // The downloader chooses, and merges what it chose itself, with its own fixups.
    QJsonObject input = base;
    input.insert(QLatin1String("subtitles"),
                 chosenSubtitles(analysed, choice.subtitleLanguage, choice.subtitleFormat));
    plan.processes.push_back({subtitleArguments, QJsonDocument(input).toJson(QJsonDocument::Compact)});
    return plan;
  }
  const QJsonArray formats = formatsOf(analysed);
  std::vector<QJsonArray> chosen;
  bool fixupsRedone = choice.streamsRewritten;
  for (const QString& id : choice.requestedIds) {
    QJsonArray own;
    for (const QJsonValue& value : formats) {
      if (idOf(value.toObject()) == id) {
        own.append(value);
        fixupsRedone &= !needsOwnFixup(analysed, value.toObject());
        break;
      }
    }
    // A format the description does not list leaves its process nothing to fetch: it fails and says so.
    fixupsRedone &= !own.isEmpty();
    chosen.push_back(own);
  }
  const int streams = static_cast<int>(choice.requestedIds.size());
  for (int position = 0; position < streams; ++position) {
    QJsonObject input = base;
    input.insert(QLatin1String("formats"), chosen[position]);
    input.insert(QLatin1String("subtitles"),
                 position == 0 ? chosenSubtitles(analysed, choice.subtitleLanguage, choice.subtitleFormat)
                               : QJsonObject());
    plan.processes.push_back({argumentsAt(position, streams, fixupsRedone, subtitleArguments),
                              QJsonDocument(input).toJson(QJsonDocument::Compact)});
  }
  return plan;
}

}  // namespace Fetchora
