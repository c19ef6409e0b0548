#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QtGlobal>
#include <map>
#include <memory>
#include <vector>

class QIODevice;

namespace Fetchora {

class JsonStream;

// What the program keeps of one video's description (the downloader's JSON of it): the members that the
// option sheet, the plan of a download and the download read, and where in the text lies each part that a
// download cuts out of it for its processes. The text itself stays on disk for the tool. Made once, where
// the description is first read (as it comes from the tool, AnalysisTablesReader); a description of 100,000
// fragments keeps a few hundred bytes a format here, and nothing a fragment.
struct DescriptionTable {
  // Where a value lies in the text, in bytes: [begin, end); begin -1: nowhere.
  struct Span {
    qint64 begin = -1;
    qint64 end = -1;
    bool found() const { return begin >= 0; }
    qint64 size() const { return end - begin; }
  };

  struct Format {
    QJsonObject fields;          // its members that are read (readMembers()), as the description gives them
    int fragmentCount = -1;      // the length of its "fragments" list; -1: none is listed
    double fragmentSeconds = 0;  // the sum of its fragments' durations that are figures (SiteNumber)
    Span text;                   // the whole value, as the description writes it
  };
  struct Track {
    QString ext;  // "ext" of the track when it is a text; empty otherwise
    Span text;
  };

  // The video itself: its members read, its own fragments (when it is its one format) and its whole text.
  Format video;
  // Its "formats" list in order, every value of it (a value that is no object has no fields).
  std::vector<Format> formats;
  // Its "subtitles": the tracks of each language, in order; a language whose value is no list has none.
  std::map<QString, std::vector<Track>> subtitles;
  // The values of its "formats" and "subtitles" members; not found when it has none.
  Span formatsValue;
  Span subtitlesValue;
  int memberCount = 0;  // of the video's object

  // The formats as the downloader takes them: the "formats" list, or, when that is missing or empty and
  // the video names a format itself, the video as its one format.
  std::vector<Format> offered() const;
  // Every span moved by delta: the positions in a copy of the video's text that begins at video.text.begin.
  void moveBy(qint64 delta);

  // The members read of a video and of a format (the scalars: a list or an object there reads as an empty
  // one).
  static bool isReadMember(const QString& name);
};

// What one reading of an analysis's answer gives: the top object, and, when it lists "entries", each object
// among them in order.
struct AnalysisTables {
  DescriptionTable top;
  std::vector<DescriptionTable> entries;

  // Reads the downloader's answer from the device, once; false when it is no JSON object.
  static bool read(QIODevice& device, AnalysisTables* tables, QString* error = nullptr);
};

// Reads the downloader's answer as it comes, a piece at a time (the pieces may end anywhere), into its
// tables: once the last piece is in, they are whole, and the end of the text only checks that it ended.
class AnalysisTablesReader {
 public:
  AnalysisTablesReader();
  ~AnalysisTablesReader();
  AnalysisTablesReader(const AnalysisTablesReader&) = delete;
  AnalysisTablesReader& operator=(const AnalysisTablesReader&) = delete;

  // False once the text is known to be no JSON document; what comes after is not read.
  bool add(const char* data, qint64 size);
  bool add(const QByteArray& piece) { return add(piece.constData(), piece.size()); }
  // The text has ended: false when it was no JSON object (error says why). The tables are taken out.
  bool finish(AnalysisTables* tables, QString* error = nullptr);

  class Builder;

 private:
  std::unique_ptr<AnalysisTables> tables_;
  std::unique_ptr<Builder> builder_;
  std::unique_ptr<JsonStream> stream_;
};

}  // namespace Fetchora
