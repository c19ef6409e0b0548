#pragma once

#include <QJsonValue>
#include <QString>
#include <QtGlobal>

class QIODevice;

namespace Fetchora {

// Reads one JSON document from a device, a block at a time, and tells a handler what it finds and where
// each value lies in the text (byte offsets from the device's position when the reading began). A
// description of tens of megabytes is so read without ever being held whole: the handler keeps what it
// needs, and the positions let a part of the text be copied out later as it stands.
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
    // Whether the next string or number is decoded: what is not kept need not be.
    virtual bool wantsValue() const = 0;
  };

  static constexpr int kMostDepth = 1024;

  // False when the text is no JSON document (with nothing but white space after it), or the device fails;
  // error then says why, with the offset.
  static bool read(QIODevice& device, Handler& handler, QString* error = nullptr);
};

}  // namespace Fetchora
