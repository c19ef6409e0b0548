/*
 * Turns the tool's analysis JSON into Entry values, each holding a DownloaderInfo (page link,
 * title, description, duration, video and audio formats, subtitle extensions), cover and site-icon
 * URLs and the description table itself. The map() overloads read bytes or a device into
 * AnalysisTables. A playlist or multi_video is split into its videos; any other type gives the top
 * description as one whole entry. applyDirectProbe() later fills in what the page left out, from a
 * probe of the file itself. Figures from the page pass through SiteNumber bounds, so a missing or
 * out-of-range number becomes 0.
 */
#include "AnalysisMapping.h"

#include <QBuffer>
#include <QJsonArray>

#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/SiteNumber.h"
#include "Fetchora/Process/LinkCredentials.h"

namespace Fetchora::AnalysisMapping {

namespace {

// Only the literal string "none" counts, so a format with no vcodec field at all is filed as video
// by mapEntry().
bool isNone(const QJsonValue& codec) {
  return codec.isString() && codec.toString() == QLatin1String("none");
}

// A figure of the page above 0 within its bound; 0 (unknown) otherwise.
double positive(const QJsonValue& v, double most) {
  return SiteNumber::measure(v, most).value_or(0);
}

// For video, resolution holds the height in pixels; for audio the same field holds the bitrate in
// kbps, taken from abr, or from tbr when abr is missing or not positive. For example, no abr and
// tbr 160 gives a resolution of 160.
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
    // An absent or empty acodec leaves hasOwnAudio at its default.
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
  // filesize_approx is used only when filesize is missing, not positive or out of bounds; size
  // stays 0 when neither is usable.
  double size = positive(f.value(QLatin1String("filesize")), SiteNumber::kMostBytes);
  if (size <= 0) {
    size = positive(f.value(QLatin1String("filesize_approx")), SiteNumber::kMostBytes);
  }
  out.size = SiteNumber::whole<qint64>(size).value_or(0);
  return out;
}

// Keeps only the page's scheme, host and port, dropping user info, path and query. QUrl::port()
// gives -1 when the link names no port, and that leaves the icon without one too.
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

// The table is taken by value so that it can be moved into entry.description at the end; video
// refers into it, and the move comes after its last use.
Entry mapEntry(DescriptionTable table) {
  Entry entry;
  const QJsonObject& video = table.video.fields;
  auto info = std::make_shared<DownloaderInfo>();
  QString page = video.value(QLatin1String("webpage_url")).toString();
  if (page.isEmpty()) {
    page = video.value(QLatin1String("original_url")).toString();
  }
  // The task keeps the page without the link's user name and password: it is shown, copied, opened and its
  // host reported; the description on disk keeps them for the tool's download.
  const QUrl link(page);
  // siteIconOf() is given this stripped link, so the icon URL carries no credentials either.
  info->pageURL = LinkCredentials::strip(link);
  info->title = LinkCredentials::strip(video.value(QLatin1String("title")).toString(), link);
  info->mediaDescription = LinkCredentials::strip(video.value(QLatin1String("description")).toString(), link);
  info->duration =
      SiteNumber::wholeInt(video.value(QLatin1String("duration")), SiteNumber::kMostSeconds).value_or(0);

  // A format whose vcodec and acodec are both "none" is dropped; one with a picture is video even
  // when it also has sound.
  for (const DescriptionTable::Format& format : table.offered()) {
    const QJsonObject& f = format.fields;
    const QJsonValue vcodec = f.value(QLatin1String("vcodec"));
    const QJsonValue acodec = f.value(QLatin1String("acodec"));
    if (!isNone(vcodec)) {
      info->videoFormats << formatOf(f, true);
    } else if (!isNone(acodec)) {
      info->audioFormats << formatOf(f, false);
    }
  }

  // Each language maps to its distinct extensions in order of first appearance. A language whose
  // tracks name no extension is still inserted, with an empty list.
  for (const auto& [language, tracks] : table.subtitles) {
    if (language == QLatin1String("live_chat")) {
      continue;
    }
    QStringList exts;
    for (const DescriptionTable::Track& track : tracks) {
      if (!track.ext.isEmpty() && !exts.contains(track.ext)) {
        exts << track.ext;
      }
    }
    info->subtitles.insert(language, exts);
  }

  entry.coverURL = QUrl(video.value(QLatin1String("thumbnail")).toString());
  entry.siteIconURL = siteIconOf(info->pageURL);
  entry.direct = video.value(QLatin1String("direct")).toBool(false);
  entry.info = std::move(info);
  entry.description = std::make_shared<const DescriptionTable>(std::move(table));
  return entry;
}

// The probe's duration is used only when the page gave none. With a picture, only formats of
// unknown height take the probed height. Without one, every video format is moved to audioFormats.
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
    // For audio, resolution holds the kbps, matching formatOf().
    f.resolution = audioKbps;
    info.audioFormats << f;
  }
  info.videoFormats.clear();
}

// ok must not be null. On a failed read it is false and the Result is empty.
Result map(QIODevice& text, bool firstOnly, bool* ok) {
  AnalysisTables analysis;
  *ok = AnalysisTables::read(text, &analysis);
  return *ok ? map(std::move(analysis), firstOnly) : Result();
}

Result map(AnalysisTables analysis, bool firstOnly) {
  Result result;
  const QJsonObject& root = analysis.top.video.fields;
  const QString type = root.value(QLatin1String("_type")).toString();
  // Named after the link, too, when the page gives no title.
  QString page = root.value(QLatin1String("webpage_url")).toString();
  // playlistTitle is set for single videos as well as playlists.
  if (page.isEmpty()) page = root.value(QLatin1String("original_url")).toString();
  result.playlistTitle = LinkCredentials::strip(root.value(QLatin1String("title")).toString(), QUrl(page));
  if (type == QLatin1String("playlist") || type == QLatin1String("multi_video")) {
    // With firstOnly the other videos are still counted: the user is told that the page held more.
    int videos = 0;
    for (DescriptionTable& video : analysis.entries) {
      const QString entryType = video.video.fields.value(QLatin1String("_type")).toString();
      // Nested playlists and unresolved links are neither mapped nor counted. For example, 3
      // videos and one "url" entry with firstOnly give one entry whose pageVideoCount is 3.
      if (entryType == QLatin1String("playlist") || entryType == QLatin1String("url") ||
          entryType == QLatin1String("url_transparent")) {
        continue;
      }
      ++videos;
      if (!firstOnly || result.entries.isEmpty()) {
        result.entries << mapEntry(std::move(video));
      }
    }
    if (firstOnly && !result.entries.isEmpty()) {
      result.entries.first().info->pageVideoCount = videos;
    }
    return result;
  }
  result.entries << mapEntry(std::move(analysis.top));
  // whole marks a page that was one video rather than a list.
  result.whole = true;
  return result;
}

Result map(const QByteArray& text, bool firstOnly, bool* ok) {
  QBuffer buffer;
  buffer.setData(text);
  buffer.open(QIODevice::ReadOnly);
  return map(buffer, firstOnly, ok);
}

}  // namespace Fetchora::AnalysisMapping
