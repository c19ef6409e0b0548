#include "DescriptionTable.h"

#include <QJsonArray>
#include <QSet>

#include "Fetchora/Download/JsonStream.h"
#include "Fetchora/Download/SiteNumber.h"

namespace Fetchora {

using Span = DescriptionTable::Span;
using Format = DescriptionTable::Format;
using Track = DescriptionTable::Track;

// The table made from the reader's events. Each open value has a frame; what a value means depends on the
// frame it opens in and, in an object, on its member's name. Within the video, every value that a download
// cuts out (the formats, each format, the subtitles, each track) has its span noted; everything else is
// passed over without being decoded. A member given twice counts as it is given last, as the downloader
// reads it.
class AnalysisTablesReader::Builder final : public JsonStream::Handler {
 public:
  explicit Builder(AnalysisTables& analysis) : analysis_(analysis) {}

  bool topWasObject() const { return topWasObject_; }

  // Most names are those of objects nothing is read of, or of a fragment, whose only name looked for is
  // "duration" (hundreds of thousands of them in a long video): only the video's, a format's and the
  // subtitles' are kept.
  void key(const QString& name) override {
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case Kind::Skip:
        return;
      case Kind::Fragment:
        frame.named = name == QLatin1String("duration");
        return;
      case Kind::Track:
        frame.named = name == QLatin1String("ext");
        return;
      case Kind::Video:
        ++frame.table->memberCount;
        break;
      default:
        break;
    }
    frame.key = name;
  }

  void beginObject(qint64 at) override { begin(true, at); }
  void beginArray(qint64 at) override { begin(false, at); }
  void endObject(qint64 end) override { finish(end); }
  void endArray(qint64 end) override { finish(end); }

  bool wantsValue() const override {
    if (frames_.empty()) return false;  // a document that is a bare string or number: no description
    const Frame& frame = frames_.back();
    switch (frame.kind) {
      case Kind::Video:
      case Kind::Format:
        return DescriptionTable::isReadMember(frame.key);
      case Kind::Fragment:
      case Kind::Track:
        return frame.named;
      default:
        return false;
    }
  }

  void scalar(const QJsonValue& value, qint64 begin, qint64 end) override {
    if (frames_.empty()) return;  // a document that is no object
    Frame& frame = frames_.back();
    switch (frame.kind) {
      case Kind::Video:
      case Kind::Format:
        if (Span* span = memberValue(frame, false, nullptr)) *span = {begin, end};
        if (DescriptionTable::isReadMember(frame.key)) frame.format->fields.insert(frame.key, value);
        break;
      case Kind::Formats:
        frame.table->formats.push_back({});
        frame.table->formats.back().text = {begin, end};
        break;
      case Kind::Fragments:
        ++frame.format->fragmentCount;
        break;
      case Kind::Subtitles:
        frame.table->subtitles[frame.key].clear();
        break;
      case Kind::Tracks:
        frame.tracks->push_back({QString(), {begin, end}});
        break;
      case Kind::Track:
        if (frame.named) frame.track->ext = value.isString() ? value.toString() : QString();
        break;
      case Kind::Fragment:
        if (frame.named) {
          frame.duration = SiteNumber::measure(value, SiteNumber::kMostSeconds).value_or(0);
        }
        break;
      case Kind::Entries:
      case Kind::Skip:
        break;
    }
  }

 private:
  enum class Kind { Video, Formats, Format, Fragments, Fragment, Subtitles, Tracks, Track, Entries, Skip };

  struct Frame {
    Frame() = default;
    Frame(Kind kind_, DescriptionTable* table_, Format* format_ = nullptr)
        : kind(kind_), table(table_), format(format_) {}

    Kind kind = Kind::Skip;
    DescriptionTable* table = nullptr;     // Video, Formats, Subtitles
    Format* format = nullptr;              // Video (its own), Format, Fragments, Fragment
    std::vector<Track>* tracks = nullptr;  // Tracks
    Track* track = nullptr;                // Track
    bool top = false;                      // Video: the top object, which may list entries
    QString key;                           // Video, Format, Subtitles: the member whose value comes next
    bool named = false;                    // Fragment, Track: that member is "duration", "ext"
    double duration = 0;                   // Fragment: its duration as a figure, 0 when none
    Span* closes = nullptr;                // the span this value ends
  };

  // A member's value begins in a video or a format: what of the table it replaces, and the frame it opens
  // (container only). Answers the span to note, if any.
  Span* memberValue(Frame& parent, bool container, Frame* child) {
    const QString& key = parent.key;
    if (parent.kind == Kind::Video) {
      DescriptionTable& table = *parent.table;
      if (key == QLatin1String("formats")) {
        table.formats.clear();
        if (child && !isObject_) *child = {Kind::Formats, &table};
        return &table.formatsValue;
      }
      if (key == QLatin1String("subtitles")) {
        table.subtitles.clear();
        if (child && isObject_) *child = {Kind::Subtitles, &table};
        return &table.subtitlesValue;
      }
      if (key == QLatin1String("entries") && parent.top) {
        analysis_.entries.clear();
        if (child && !isObject_) child->kind = Kind::Entries;
        return nullptr;
      }
    }
    if (key == QLatin1String("fragments")) {
      const bool listed = container && !isObject_;
      parent.format->fragmentCount = listed ? 0 : -1;
      parent.format->fragmentSeconds = 0;
      if (child && listed) *child = {Kind::Fragments, nullptr, parent.format};
      return nullptr;
    }
    if (container && DescriptionTable::isReadMember(key)) {
      parent.format->fields.insert(key, isObject_ ? QJsonValue(QJsonObject()) : QJsonValue(QJsonArray()));
    }
    return nullptr;
  }

  void begin(bool object, qint64 at) {
    isObject_ = object;
    Frame child;
    Span* span = nullptr;
    if (frames_.empty()) {
      topWasObject_ = object;
      if (object) {
        child = {Kind::Video, &analysis_.top, &analysis_.top.video};
        child.top = true;
        span = &analysis_.top.video.text;
      }
    } else {
      Frame& parent = frames_.back();
      switch (parent.kind) {
        case Kind::Video:
        case Kind::Format:
          span = memberValue(parent, true, &child);
          break;
        case Kind::Formats: {
          std::vector<Format>& formats = parent.table->formats;
          formats.push_back({});
          span = &formats.back().text;
          if (object) child = {Kind::Format, nullptr, &formats.back()};
          break;
        }
        case Kind::Fragments:
          ++parent.format->fragmentCount;
          if (object) child = {Kind::Fragment, nullptr, parent.format};
          break;
        case Kind::Fragment:
          if (parent.named) parent.duration = 0;
          break;
        case Kind::Subtitles: {
          std::vector<Track>& tracks = parent.table->subtitles[parent.key];
          tracks.clear();
          if (!object) {
            child.kind = Kind::Tracks;
            child.tracks = &tracks;
          }
          break;
        }
        case Kind::Tracks:
          parent.tracks->push_back({});
          span = &parent.tracks->back().text;
          if (object) {
            child.kind = Kind::Track;
            child.track = &parent.tracks->back();
          }
          break;
        case Kind::Track:
          if (parent.named) parent.track->ext.clear();
          break;
        case Kind::Entries:
          if (object) {
            analysis_.entries.push_back({});
            DescriptionTable& entry = analysis_.entries.back();
            child = {Kind::Video, &entry, &entry.video};
            span = &entry.video.text;
          }
          break;
        case Kind::Skip:
          break;
      }
    }
    if (span) *span = {at, -1};
    child.closes = span;
    frames_.push_back(std::move(child));
  }

  void finish(qint64 end) {
    const Frame& frame = frames_.back();
    if (frame.closes) frame.closes->end = end;
    if (frame.kind == Kind::Fragment) frame.format->fragmentSeconds += frame.duration;
    frames_.pop_back();
  }

  AnalysisTables& analysis_;
  std::vector<Frame> frames_;
  bool isObject_ = false;  // the container that begins now is an object
  bool topWasObject_ = false;
};

namespace {

void move(Span& span, qint64 delta) {
  if (span.found()) {
    span.begin += delta;
    span.end += delta;
  }
}

}  // namespace

bool DescriptionTable::isReadMember(const QString& name) {
  static const QSet<QString> kRead{QStringLiteral("_type"),
                                   QStringLiteral("title"),
                                   QStringLiteral("description"),
                                   QStringLiteral("webpage_url"),
                                   QStringLiteral("original_url"),
                                   QStringLiteral("duration"),
                                   QStringLiteral("thumbnail"),
                                   QStringLiteral("direct"),
                                   QStringLiteral("url"),
                                   QStringLiteral("format_id"),
                                   QStringLiteral("stretched_ratio"),
                                   QStringLiteral("protocol"),
                                   QStringLiteral("ext"),
                                   QStringLiteral("vcodec"),
                                   QStringLiteral("acodec"),
                                   QStringLiteral("height"),
                                   QStringLiteral("abr"),
                                   QStringLiteral("tbr"),
                                   QStringLiteral("filesize"),
                                   QStringLiteral("filesize_approx")};
  return kRead.contains(name);
}

std::vector<DescriptionTable::Format> DescriptionTable::offered() const {
  if (formats.empty() && video.fields.contains(QLatin1String("format_id"))) {
    return {video};
  }
  return formats;
}

void DescriptionTable::moveBy(qint64 delta) {
  move(video.text, delta);
  move(formatsValue, delta);
  move(subtitlesValue, delta);
  for (Format& format : formats) move(format.text, delta);
  for (auto& [language, tracks] : subtitles) {
    for (Track& track : tracks) move(track.text, delta);
  }
}

bool AnalysisTables::read(QIODevice& device, AnalysisTables* tables, QString* error) {
  *tables = AnalysisTables();
  AnalysisTablesReader::Builder builder(*tables);
  if (!JsonStream::read(device, builder, error)) {
    return false;
  }
  if (!builder.topWasObject()) {
    if (error) *error = QStringLiteral("the description is no JSON object");
    return false;
  }
  return true;
}

AnalysisTablesReader::AnalysisTablesReader()
    : tables_(std::make_unique<AnalysisTables>()),
      builder_(std::make_unique<Builder>(*tables_)),
      stream_(std::make_unique<JsonStream>(*builder_)) {}

AnalysisTablesReader::~AnalysisTablesReader() = default;

bool AnalysisTablesReader::add(const char* data, qint64 size) {
  return stream_->add(data, size);
}

bool AnalysisTablesReader::finish(AnalysisTables* tables, QString* error) {
  if (!stream_->finish()) {
    if (error) *error = stream_->error();
    return false;
  }
  if (!builder_->topWasObject()) {
    if (error) *error = QStringLiteral("the description is no JSON object");
    return false;
  }
  *tables = std::move(*tables_);
  *tables_ = AnalysisTables();
  return true;
}

}  // namespace Fetchora
