#include "JsonStream.h"

#include <QByteArray>
#include <QIODevice>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Fetchora {

namespace {

constexpr qint64 kBlock = 256 * 1024;

// The device read a block at a time; positions count from where the reading began.
class Input {
 public:
  explicit Input(QIODevice& device) : device_(device) { buffer_.resize(kBlock); }

  // The next byte, -1 at the end of the text.
  int peek() {
    if (at_ == size_ && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[at_]);
  }
  // Past the byte peek() gave.
  void skip() { ++at_; }
  qint64 position() const { return base_ + at_; }
  bool failed() const { return failed_; }

  // The bytes from here up to the first one that ends a run of plain string text (a quote, a backslash or a
  // control character), at most to the end of the block: [*begin, *end). Empty when the next byte ends it.
  void plainRun(const char** begin, const char** end) {
    const char* data = buffer_.constData();
    qint64 stop = at_;
    while (stop < size_) {
      const auto c = static_cast<unsigned char>(data[stop]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++stop;
    }
    *begin = data + at_;
    *end = data + stop;
    at_ = stop;
  }

 private:
  bool fill() {
    base_ += size_;
    at_ = 0;
    size_ = 0;
    if (ended_) return false;
    const qint64 read = device_.read(buffer_.data(), kBlock);
    if (read <= 0) {
      ended_ = true;
      failed_ = read < 0;
      return false;
    }
    size_ = read;
    return true;
  }

  QIODevice& device_;
  QByteArray buffer_;
  qint64 base_ = 0;
  qint64 at_ = 0;
  qint64 size_ = 0;
  bool ended_ = false;
  bool failed_ = false;
};

bool isWhiteSpace(int c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isDigit(int c) {
  return c >= '0' && c <= '9';
}

int hexValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

class Reader {
 public:
  Reader(QIODevice& device, JsonStream::Handler& handler) : in_(device), handler_(handler) {}

  bool read(QString* error) {
    const bool ok = document();
    if (!ok && error) {
      *error = (in_.failed() ? QStringLiteral("the description could not be read")
                             : QStringLiteral("not a JSON document: ") + why_) +
               QStringLiteral(" at byte %1").arg(in_.position());
    }
    return ok;
  }

 private:
  enum class Next { Value, KeyOrEnd, Key, Colon, CommaOrEndOfObject, ValueOrEnd, CommaOrEndOfArray, Nothing };

  bool fail(const char* why) {
    why_ = QString::fromLatin1(why);
    return false;
  }

  int nextSignificant() {
    int c = in_.peek();
    while (isWhiteSpace(c)) {
      in_.skip();
      c = in_.peek();
    }
    return c;
  }

  // After a value: what may follow it in the container that holds it.
  Next afterValue() const {
    if (open_.empty()) return Next::Nothing;
    return open_.back() == '{' ? Next::CommaOrEndOfObject : Next::CommaOrEndOfArray;
  }

  bool document() {
    Next next = Next::Value;
    for (;;) {
      const int c = nextSignificant();
      if (next == Next::Nothing) {
        return c < 0 ? !in_.failed() : fail("more after the document");
      }
      if (c < 0) return fail("the text ends inside the document");
      switch (next) {
        case Next::Value:
          if (!value(c, &next)) return false;
          break;
        case Next::ValueOrEnd:
          if (c == ']') {
            close(']');
            next = afterValue();
          } else if (!value(c, &next)) {
            return false;
          }
          break;
        case Next::KeyOrEnd:
        case Next::Key:
          if (c == '}' && next == Next::KeyOrEnd) {
            close('}');
            next = afterValue();
            break;
          }
          if (c != '"') return fail("a member's name was expected");
          in_.skip();
          if (!string(true, &text_)) return false;
          handler_.key(text_);
          next = Next::Colon;
          break;
        case Next::Colon:
          if (c != ':') return fail("':' was expected");
          in_.skip();
          next = Next::Value;
          break;
        case Next::CommaOrEndOfObject:
        case Next::CommaOrEndOfArray: {
          const bool object = next == Next::CommaOrEndOfObject;
          if (c == ',') {
            in_.skip();
            next = object ? Next::Key : Next::Value;
          } else if (c == (object ? '}' : ']')) {
            close(static_cast<char>(c));
            next = afterValue();
          } else {
            return fail(object ? "',' or '}' was expected" : "',' or ']' was expected");
          }
          break;
        }
        case Next::Nothing:
          break;
      }
    }
  }

  void close(char bracket) {
    in_.skip();
    open_.pop_back();
    if (bracket == '}') {
      handler_.endObject(in_.position());
    } else {
      handler_.endArray(in_.position());
    }
  }

  bool value(int c, Next* next) {
    const qint64 begin = in_.position();
    if (c == '{' || c == '[') {
      if (static_cast<int>(open_.size()) >= JsonStream::kMostDepth) return fail("nested too deeply");
      in_.skip();
      open_.push_back(static_cast<char>(c));
      if (c == '{') {
        handler_.beginObject(begin);
        *next = Next::KeyOrEnd;
      } else {
        handler_.beginArray(begin);
        *next = Next::ValueOrEnd;
      }
      return true;
    }
    QJsonValue scalar;
    if (c == '"') {
      in_.skip();
      const bool wanted = handler_.wantsValue();
      if (!string(wanted, &text_)) return false;
      if (wanted)
        scalar = text_;
      else
        scalar = QJsonValue(QJsonValue::Undefined);
    } else if (c == 't') {
      if (!literal("true")) return false;
      scalar = true;
    } else if (c == 'f') {
      if (!literal("false")) return false;
      scalar = false;
    } else if (c == 'n') {
      if (!literal("null")) return false;
      scalar = QJsonValue(QJsonValue::Null);
    } else if (c == '-' || c == 'N' || c == 'I' || isDigit(c)) {
      if (!number(&scalar)) return false;
    } else {
      return fail("a value was expected");
    }
    handler_.scalar(scalar, begin, in_.position());
    *next = afterValue();
    return true;
  }

  bool literal(const char* word) {
    for (const char* w = word; *w; ++w) {
      if (in_.peek() != static_cast<unsigned char>(*w)) return fail("an unknown word");
      in_.skip();
    }
    return true;
  }

  // After the opening quote; the text decoded into out when decode.
  bool string(bool decode, QString* out) {
    if (decode) {
      out->resize(0);
      raw_.resize(0);
    }
    for (;;) {
      const char* begin = nullptr;
      const char* end = nullptr;
      in_.plainRun(&begin, &end);
      if (decode && end > begin) raw_.append(begin, end - begin);
      const int c = in_.peek();
      if (c < 0) return fail("the text ends inside a string");
      if (c == '"') {
        in_.skip();
        if (decode) flush(out);
        return true;
      }
      if (c < 0x20) return fail("a control character inside a string");
      if (c == '\\') {
        in_.skip();
        if (!escape(decode, out)) return false;
      }
    }
  }

  // The UTF-8 gathered so far goes to out before an escape's character does.
  void flush(QString* out) {
    if (!raw_.isEmpty()) {
      out->append(QString::fromUtf8(raw_));
      raw_.resize(0);
    }
  }

  bool escape(bool decode, QString* out) {
    const int c = in_.peek();
    char16_t unit = 0;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        unit = static_cast<char16_t>(c);
        break;
      case 'b':
        unit = u'\b';
        break;
      case 'f':
        unit = u'\f';
        break;
      case 'n':
        unit = u'\n';
        break;
      case 'r':
        unit = u'\r';
        break;
      case 't':
        unit = u'\t';
        break;
      case 'u': {
        in_.skip();
        int code = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = hexValue(in_.peek());
          if (digit < 0) return fail("a \\u escape without four hexadecimal digits");
          in_.skip();
          code = code * 16 + digit;
        }
        if (decode) {
          flush(out);
          out->append(QChar(static_cast<char16_t>(code)));
        }
        return true;
      }
      default:
        return fail("an unknown escape");
    }
    in_.skip();
    if (decode) {
      flush(out);
      out->append(QChar(unit));
    }
    return true;
  }

  void takeDigits() {
    while (isDigit(in_.peek())) {
      number_.push_back(static_cast<char>(in_.peek()));
      in_.skip();
    }
  }

  bool number(QJsonValue* value) {
    number_.clear();
    bool negative = false;
    if (in_.peek() == '-') {
      negative = true;
      number_.push_back('-');
      in_.skip();
    }
    // Python's words for what no JSON number says.
    if (in_.peek() == 'I') {
      if (!literal("Infinity")) return false;
      *value = negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
      return true;
    }
    if (in_.peek() == 'N' && !negative) {
      if (!literal("NaN")) return false;
      *value = std::numeric_limits<double>::quiet_NaN();
      return true;
    }
    const int first = in_.peek();
    if (!isDigit(first)) return fail("a number without digits");
    if (first == '0') {
      number_.push_back('0');
      in_.skip();
    } else {
      takeDigits();
    }
    bool whole = true;
    if (in_.peek() == '.') {
      whole = false;
      number_.push_back('.');
      in_.skip();
      if (!isDigit(in_.peek())) return fail("a number without digits after its point");
      takeDigits();
    }
    bool smallExponent = false;
    if (in_.peek() == 'e' || in_.peek() == 'E') {
      whole = false;
      number_.push_back('e');
      in_.skip();
      if (in_.peek() == '+' || in_.peek() == '-') {
        smallExponent = in_.peek() == '-';
        number_.push_back(static_cast<char>(in_.peek()));
        in_.skip();
      }
      if (!isDigit(in_.peek())) return fail("a number without digits in its exponent");
      takeDigits();
    }
    if (!handler_.wantsValue()) {
      *value = QJsonValue(QJsonValue::Undefined);
      return true;
    }
    const char* begin = number_.data();
    const char* end = begin + number_.size();
    if (whole) {
      qint64 integer = 0;
      if (const auto [ptr, ec] = std::from_chars(begin, end, integer); ec == std::errc() && ptr == end) {
        *value = integer;
        return true;
      }
    }
    double real = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, real);
    if (ec == std::errc::result_out_of_range) {
      // Beyond what a double holds: too small to be anything but 0, or infinite.
      real = smallExponent ? 0.0 : std::numeric_limits<double>::infinity();
      if (negative) real = -real;
    } else if (ec != std::errc() || ptr != end) {
      return fail("an unreadable number");
    }
    *value = real;
    return true;
  }

  Input in_;
  JsonStream::Handler& handler_;
  std::vector<char> open_;  // the containers open: '{' or '['
  QString text_;
  QByteArray raw_;
  std::string number_;
  QString why_;
};

}  // namespace

bool JsonStream::read(QIODevice& device, Handler& handler, QString* error) {
  return Reader(device, handler).read(error);
}

}  // namespace Fetchora
