#include "AnalysisMapping.h"

#include <QJsonArray>
#include <QJsonDocument>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/SiteNumber.h"
#include "Fetchora/Process/LinkCredentials.h"

namespace Fetchora::AnalysisMapping {

namespace {

bool isNone(const QJsonValue& codec) {
  return codec.isString() && codec.toString() == QLatin1String("none");
}

// A figure of the page above 0 within its bound; 0 (unknown) otherwise.
double positive(const QJsonValue& v, double most) {
  return SiteNumber::measure(v, most).value_or(0);
}

DownloaderVideoFormat formatOf(const QJsonObject& f, bool video) {
  DownloaderVideoFormat out;
  out.format = f.value(QLatin1String("format_id")).toVariant().toString();
  out.ext = f.value(QLatin1String("ext")).toString();
  const int height =
      SiteNumber::wholeInt(f.value(QLatin1String("height")), SiteNumber::kMostPixels).value_or(0);
  if (video) {
    out.resolution = height;
    out.descript = height > 0 ? QString::number(height) : QString();
    // The page names the stream's audio codec, "none" for a picture alone; without a name nobody knows.
    const QJsonValue acodec = f.value(QLatin1String("acodec"));
    if (acodec.isString() && !acodec.toString().isEmpty()) {
      out.hasOwnAudio = !isNone(acodec);
    }
  } else {
    double rate = positive(f.value(QLatin1String("abr")), SiteNumber::kMostKbps);
    if (rate <= 0) {
      rate = positive(f.value(QLatin1String("tbr")), SiteNumber::kMostKbps);
    }
    out.resolution = SiteNumber::whole<int>(rate).value_or(0);
  }
  double size = positive(f.value(QLatin1String("filesize")), SiteNumber::kMostBytes);
  if (size <= 0) {
    size = positive(f.value(QLatin1String("filesize_approx")), SiteNumber::kMostBytes);
  }
  out.size = SiteNumber::whole<qint64>(size).value_or(0);
  return out;
}

QUrl siteIconOf(const QUrl& page) {
  if (!page.isValid() || page.host().isEmpty()) {
    return {};
  }
  QUrl icon;
  icon.setScheme(page.scheme());
  icon.setHost(page.host());
  icon.setPort(page.port());
  icon.setPath(QStringLiteral("/favicon.ico"));
  return icon;
}

}  // namespace

Entry mapEntry(const QJsonObject& video) {
  Entry entry;
  entry.json = video;
  auto info = std::make_shared<DownloaderInfo>();
  QString page = video.value(QLatin1String("webpage_url")).toString();
  if (page.isEmpty()) {
    page = video.value(QLatin1String("original_url")).toString();
  }
  // The task keeps the page without the link's user name and password: it is shown, copied, opened and its
  // host reported; the description on disk keeps them for the tool's download.
  const QUrl link(page);
  info->pageURL = LinkCredentials::strip(link);
  info->title = LinkCredentials::strip(video.value(QLatin1String("title")).toString(), link);
  info->mediaDescription = LinkCredentials::strip(video.value(QLatin1String("description")).toString(), link);
  info->duration =
      SiteNumber::wholeInt(video.value(QLatin1String("duration")), SiteNumber::kMostSeconds).value_or(0);

  QJsonArray formats = video.value(QLatin1String("formats")).toArray();
  if (formats.isEmpty() && video.contains(QLatin1String("format_id"))) {
    formats.append(video);
  }
  for (const QJsonValue& value : formats) {
    const QJsonObject f = value.toObject();
    const QJsonValue vcodec = f.value(QLatin1String("vcodec"));
    const QJsonValue acodec = f.value(QLatin1String("acodec"));
    if (!isNone(vcodec)) {
      info->videoFormats << formatOf(f, true);
    } else if (!isNone(acodec)) {
      info->audioFormats << formatOf(f, false);
    }
  }

  const QJsonObject subtitles = video.value(QLatin1String("subtitles")).toObject();
  for (auto it = subtitles.begin(); it != subtitles.end(); ++it) {
    if (it.key() == QLatin1String("live_chat")) {
      continue;
    }
    QStringList exts;
    for (const QJsonValue& track : it.value().toArray()) {
      const QString ext = track.toObject().value(QLatin1String("ext")).toString();
      if (!ext.isEmpty() && !exts.contains(ext)) {
        exts << ext;
      }
    }
    info->subtitles.insert(it.key(), exts);
  }

  entry.coverURL = QUrl(video.value(QLatin1String("thumbnail")).toString());
  entry.siteIconURL = siteIconOf(info->pageURL);
  entry.direct = video.value(QLatin1String("direct")).toBool(false);
  entry.info = std::move(info);
  return entry;
}

void applyDirectProbe(Entry& entry, bool hasVideo, int height, double durationSeconds, int audioKbps) {
  DownloaderInfo& info = *entry.info;
  if (info.duration.load() <= 0) {
    info.duration =
        SiteNumber::whole<int>(SiteNumber::checked(durationSeconds, SiteNumber::kMostSeconds)).value_or(0);
  }
  if (hasVideo) {
    for (DownloaderVideoFormat& f : info.videoFormats) {
      if (f.resolution <= 0 && height > 0) {
        f.resolution = height;
        f.descript = QString::number(height);
      }
    }
    return;
  }
  // A file without a picture is an audio stream, whatever the page's missing codec said.
  for (DownloaderVideoFormat f : info.videoFormats) {
    f.descript.clear();
    f.resolution = audioKbps;
    info.audioFormats << f;
  }
  info.videoFormats.clear();
}

Result map(const QByteArray& json, bool firstOnly, bool* ok) {
  Result result;
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    *ok = false;
    return result;
  }
  *ok = true;
  const QJsonObject root = doc.object();
  const QString type = root.value(QLatin1String("_type")).toString();
  // Named after the link, too, when the page gives no title.
  QString page = root.value(QLatin1String("webpage_url")).toString();
  if (page.isEmpty()) page = root.value(QLatin1String("original_url")).toString();
  result.playlistTitle = LinkCredentials::strip(root.value(QLatin1String("title")).toString(), QUrl(page));
  if (type == QLatin1String("playlist") || type == QLatin1String("multi_video")) {
    // With firstOnly the other videos are still counted: the user is told that the page held more.
    int videos = 0;
    for (const QJsonValue& value : root.value(QLatin1String("entries")).toArray()) {
      if (!value.isObject()) {
        continue;
      }
      const QJsonObject video = value.toObject();
      const QString entryType = video.value(QLatin1String("_type")).toString();
      if (entryType == QLatin1String("playlist") || entryType == QLatin1String("url") ||
          entryType == QLatin1String("url_transparent")) {
        continue;
      }
      ++videos;
      if (!firstOnly || result.entries.isEmpty()) {
        result.entries << mapEntry(video);
      }
    }
    if (firstOnly && !result.entries.isEmpty()) {
      result.entries.first().info->pageVideoCount = videos;
    }
    return result;
  }
  result.entries << mapEntry(root);
  return result;
}

}  // namespace Fetchora::AnalysisMapping
