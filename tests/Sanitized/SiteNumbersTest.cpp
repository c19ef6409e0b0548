// Figures a page gives, as the downloader passes them on, through everything that reads them (the analysis's
// mapping into a task, the plan of a download, the progress records), under UBSan with float-to-integer
// overflow checked: a figure that no type of ours holds, or that means nothing, reads exactly as if the page
// had not given it, and changes nothing else.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <limits>

#include "Fetchora/Download/AnalysisMapping.h"
#include "Fetchora/Download/DownloadPlan.h"
#include "Fetchora/Download/DownloaderInfo.h"
#include "Fetchora/Download/ProgressSynthesizer.h"
#include "Fetchora/Download/SiteNumber.h"
#include "support/DescribedPage.h"

using namespace Fetchora;

namespace {

// What a page may put where any figure belongs, as the downloader's JSON writes it.
const char* const kHostile[] = {
    "1e19",    "1e300",        "-1",       "-1e300", "123456789012345678901234567890",
    "\"NaN\"", "\"Infinity\"", "\"1080\"", "true",   "false",
    "null",    "[]",           "{}",
};

// A page of a video stream, an audio stream and a DASH video stream, every figure given. Each placeholder
// ${name} is one figure: replaced by hostile text, or left out with its key.
const char* const kPage = R"({"title":"clip","webpage_url":"https://example.com/v","duration":${duration},
  "formats":[
    {"format_id":"v","ext":"mp4","vcodec":"avc1","acodec":"none","height":${height},"tbr":${vtbr},
     "filesize":${vsize},"filesize_approx":${vapprox}},
    {"format_id":"a","ext":"m4a","vcodec":"none","acodec":"mp4a","abr":${abr},"tbr":${atbr},
     "filesize_approx":${aapprox}},
    {"format_id":"d","ext":"mp4","vcodec":"avc1","protocol":"http_dash_segments","height":720,"tbr":${dtbr},
     "fragments":[{"path":"1.m4s","duration":${fragment}},{"path":"2.m4s","duration":2}]}]})";

// Each figure, with those left out that would otherwise stand in front of it: the size of a stream is its
// file size, else the site's estimate, else its bit rate over its length (the page's, else its fragments').
// With each, a figure that fits its type but not its kind: 10 GB is a size, 1e10 lines or seconds are none.
struct Figure {
  const char* field;
  QStringList before;
  const char* beyond;
};
const Figure kFigures[] = {
    {"duration", {}, "1e10"},
    {"height", {}, "1e10"},
    {"vsize", {}, "1e16"},
    {"vapprox", {"vsize"}, "1e16"},
    {"vtbr", {"vsize", "vapprox"}, "1e10"},
    {"abr", {}, "1e10"},
    {"atbr", {"abr"}, "1e10"},
    {"aapprox", {}, "1e16"},
    {"dtbr", {}, "1e10"},
    {"fragment", {"duration"}, "1e10"},
};

// Real figures for every placeholder but those left out and `field`, which gets `text` (nothing: left out).
QByteArray pageWith(const QStringList& leftOut, const QString& field = {}, const QString& text = {}) {
  const QHash<QString, QString> real{{"duration", "61.5"},  {"height", "1080"},      {"vtbr", "2500.5"},
                                     {"vsize", "40000000"}, {"vapprox", "39000000"}, {"abr", "129.6"},
                                     {"atbr", "131"},       {"aapprox", "1000000"},  {"dtbr", "800"},
                                     {"fragment", "2"}};
  QString page = QString::fromUtf8(kPage);
  for (auto it = real.cbegin(); it != real.cend(); ++it) {
    const QString placeholder = "${" + it.key() + "}";
    const QString value = it.key() == field ? text : leftOut.contains(it.key()) ? QString() : it.value();
    if (value.isEmpty()) {
      // The key, its colon and the comma before it go.
      const qsizetype at = page.indexOf(placeholder);
      const qsizetype key = page.lastIndexOf(',', at);
      page.remove(key, at + placeholder.size() - key);
    } else {
      page.replace(placeholder, value);
    }
  }
  return page.toUtf8();
}

QString describe(const QList<DownloaderVideoFormat>& formats) {
  QStringList out;
  for (const DownloaderVideoFormat& f : formats) {
    out << QStringLiteral("%1 '%2' %3 B %4 %5 %6")
               .arg(f.format, f.descript)
               .arg(f.size)
               .arg(f.ext)
               .arg(f.resolution)
               .arg(f.hasOwnAudio ? (*f.hasOwnAudio ? "own audio" : "no audio") : "audio unsaid");
  }
  return out.join(" | ");
}

// What a task gets from a page, and what its download plans and expects of each stream.
std::string outcomeOf(const QByteArray& json) {
  bool ok = false;
  const AnalysisMapping::Result result = AnalysisMapping::map(json, false, &ok);
  if (!ok || result.entries.size() != 1) return "not analysed";
  const AnalysisMapping::Entry& entry = result.entries.first();
  const DownloaderInfo& info = *entry.info;
  QString out = QStringLiteral("duration %1; video %2; audio %3")
                    .arg(info.duration.load())
                    .arg(describe(info.videoFormats), describe(info.audioFormats));
  for (const QStringList& ids : {QStringList{"v", "a"}, QStringList{"d", "a"}}) {
    DownloadPlan::Choice choice;
    choice.requestedIds = ids;
    choice.streamsRewritten = true;
    const DownloadPlan plan = DescribedPage::planOf(json, choice).value_or(DownloadPlan());
    out += QStringLiteral("; plan %1:").arg(ids.join('+'));
    for (const QString& id : ids) {
      out += QStringLiteral(" %1=%2").arg(id, plan.expectedBytes.contains(id)
                                                  ? QString::number(plan.expectedBytes.value(id))
                                                  : QStringLiteral("unknown"));
    }
    for (const DownloadPlan::Process& process : plan.processes) {
      out += QStringLiteral(" [%1 over %2]").arg(process.ids.join(',')).arg(process.connections);
    }
  }
  return out.toStdString();
}

TEST(SiteNumbers, AFigureOutOfRangeReadsAsIfThePageHadNotGivenIt) {
  // The page maps to what it says.
  EXPECT_EQ(
      outcomeOf(pageWith({})),
      "duration 62; video v '1080' 40000000 B mp4 1080 no audio | d '720' 0 B mp4 720 audio unsaid; "
      "audio a '' 1000000 B m4a 130 audio unsaid; plan v+a: v=40000000 a=1000000 [v over 1] [a over 1]; "
      "plan d+a: d=6150000 a=1000000 [d over 2] [a over 1]");
  for (const Figure& figure : kFigures) {
    const std::string given = outcomeOf(pageWith(figure.before));
    const std::string unsaid = outcomeOf(pageWith(figure.before, figure.field));
    ASSERT_NE(unsaid, "not analysed") << figure.field;
    EXPECT_NE(unsaid, given) << figure.field << " is read at all";
    for (const char* hostile : kHostile) {
      EXPECT_EQ(outcomeOf(pageWith(figure.before, figure.field, hostile)), unsaid)
          << figure.field << ": " << hostile;
    }
    EXPECT_EQ(outcomeOf(pageWith(figure.before, figure.field, figure.beyond)), unsaid)
        << figure.field << ": " << figure.beyond;
  }
}

TEST(SiteNumbers, ALengthFromAProbeBeyondAnyMeaningIsNoLength) {
  for (const double seconds : {1e10, 1e300, std::numeric_limits<double>::infinity(),
                               std::numeric_limits<double>::quiet_NaN(), -5.0}) {
    bool ok = false;
    AnalysisMapping::Entry entry = AnalysisMapping::map(pageWith({"duration"}), false, &ok).entries.first();
    AnalysisMapping::applyDirectProbe(entry, true, 0, seconds, 0);
    EXPECT_EQ(entry.info->duration.load(), 0) << seconds;
  }
}

TEST(SiteNumbers, ProgressFiguresOutOfRangeReadAsNotGiven) {
  // A stream told by its records; "NA" is the downloader's own word for a figure it does not have.
  const auto lines = [](const char* downloaded, const char* total) {
    ProgressSynthesizer s({"v"}, nullptr);
    QStringList out;
    out << s.feed(QStringLiteral("FETCHORA|downloading|v|mp4|100|1000|NA|NA|NA"), 0);
    out << s.feed(QStringLiteral("FETCHORA|downloading|v|mp4|%1|%2|NA|NA|NA").arg(downloaded, total), 1000);
    out << s.feed(QStringLiteral("FETCHORA|downloading|v|mp4|500|1000|NA|NA|NA"), 2000);
    return out.join('\n').toStdString();
  };
  const char* const hostile[] = {"1e300", "1e20", "-1", "nan", "inf", "-inf", "None", "0x10", ""};
  for (const char* field : hostile) {
    EXPECT_EQ(lines(field, "1000"), lines("NA", "1000")) << "downloaded " << field;
    EXPECT_EQ(lines("200", field), lines("200", "NA")) << "total " << field;
  }
}

TEST(SiteNumbers, WholeNumbersOnlyWhereTheTypeHoldsThem) {
  EXPECT_EQ(SiteNumber::whole<int>(2147483647.0), 2147483647);
  EXPECT_EQ(SiteNumber::whole<int>(2147483647.6), std::nullopt);
  EXPECT_EQ(SiteNumber::whole<qint64>(9223372036854775808.0), std::nullopt);
  EXPECT_EQ(SiteNumber::whole<qint64>(SiteNumber::kMostBytes), qint64(1) << 53);
  EXPECT_EQ(SiteNumber::whole<int>(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
  EXPECT_EQ(SiteNumber::whole<int>(std::nullopt), std::nullopt);
  EXPECT_EQ(SiteNumber::measure(QJsonValue(1e300), SiteNumber::kMostBytes), std::nullopt);
  EXPECT_EQ(SiteNumber::measure(QJsonValue(qint64(1) << 53), SiteNumber::kMostBytes), SiteNumber::kMostBytes);
}

}  // namespace
