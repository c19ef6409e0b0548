#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <QtGlobal>
#include <memory>

class QIODevice;

namespace Fetchora {

// Reads one JSON document as its text comes, a piece at a time, and tells a handler what it finds and where
// each value lies in the text (byte offsets from the first byte given). A description of tens of megabytes
// is so read while the downloader still writes it, without ever being held whole: the handler keeps what it
// needs, and the positions let a part of the text be copied out later as it stands. A piece may end
// anywhere, inside a string, an escape, a number or a word: what is read of it waits for the next piece.
//
// It takes what Python's json module writes: standard JSON, plus NaN, Infinity and -Infinity, which read as
// numbers that are no figure. Nesting is bounded (kMostDepth); the reading keeps a stack of its own, so a
// deep document costs no stack of the thread. A lone UTF-16 surrogate in an escape stays as it is, as Qt's
// own parser keeps it.
class JsonStream {
 public:
  class Handler {
   public:
    virtual ~Handler() = default;
    // The name of the member whose value comes next, in the object that is open; valid during the call.
    virtual void key(const QString& name) = 0;
    // '{' or '[' at `at`; end: just past the '}' or ']'.
    virtual void beginObject(qint64 at) = 0;
    virtual void endObject(qint64 end) = 0;
    virtual void beginArray(qint64 at) = 0;
    virtual void endArray(qint64 end) = 0;
    // A string, number, true, false or null, from begin to just past its end. A string or number that the
    // handler did not want (wantsValue()) comes as an undefined value.
    virtual void scalar(const QJsonValue& value, qint64 begin, qint64 end) = 0;
    // Whether the next string or number is decoded: what is not kept need not be. Asked as it begins, also
    // when no container is open (a document that is a bare string or number).
    virtual bool wantsValue() const = 0;
  };

  static constexpr int kMostDepth = 1024;

  explicit JsonStream(Handler& handler);
  ~JsonStream();
  JsonStream(const JsonStream&) = delete;
  JsonStream& operator=(const JsonStream&) = delete;

  // The next piece of the text. False once the text is known to be no JSON document (error() says why);
  // from then on nothing more is read or told.
  bool add(const char* data, qint64 size);
  bool add(const QByteArray& piece) { return add(piece.constData(), piece.size()); }
  // The text has ended: true when it was one whole document, with nothing but white space after it.
  bool finish();
  bool failed() const;
  // Why the text is no document, with the offset; empty while it may still be one.
  QString error() const;

  // The whole text of a device, read a block at a time. False when it is no JSON document or the device
  // fails; error then says why.
  static bool read(QIODevice& device, Handler& handler, QString* error = nullptr);

 private:
  class Reader;
  std::unique_ptr<Reader> reader_;
};

}  // namespace Fetchora
