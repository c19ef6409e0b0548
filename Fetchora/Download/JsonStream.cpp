/*
 * Parses JSON incrementally. Text arrives through add in pieces of any size, and the Reader turns
 * it into handler calls for objects and arrays opened and closed, keys and scalars, each with byte
 * offsets into the whole text. Between pieces it keeps which token it is inside and what may come
 * next. finish checks that the text ended with one whole document. A string value is decoded, and
 * a number converted, only when the handler's wantsValue asks for it; read drives a stream over a
 * QIODevice.
 */
#include "JsonStream.h"

#include <QIODevice>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace Fetchora {

namespace {

// The largest buffer read uses; a random-access device with less left to read gets a smaller one.
constexpr qint64 kBlock = 256 * 1024;

bool isWhiteSpace(unsigned char c) {
  return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool isDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}

int hexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Between two pieces the reading stands either between tokens (what may come next, next_) or inside one
// (token_, with what it has gathered of it). Every step takes the bytes it can and says where it stopped;
// a step that fails answers null.
class JsonStream::Reader {
 public:
  explicit Reader(Handler& handler) : handler_(handler) {}

  // Each step returns the next unread byte, or null once it failed, which ends the loop. A step
  // may also return p unchanged after switching token_, as when a number ends or a word begins;
  // the next turn then reads that same byte in the new state.
  bool add(const char* data, qint64 size) {
    if (failed_) return false;
    data_ = data;
    const char* p = data;
    const char* const end = data + size;
    while (p && p < end) {
      switch (token_) {
        case Token::None:
          p = between(p, end);
          break;
        case Token::String:
          p = stringRun(p, end);
          break;
        case Token::Escape:
          p = escape(p);
          break;
        case Token::Unicode:
          p = unicode(p, end);
          break;
        case Token::Number:
          p = number(p, end);
          break;
        case Token::Word:
          p = word(p, end);
          break;
      }
    }
    // Offsets keep counting over pieces. data_ is cleared because the caller's buffer is not kept.
    base_ += size;
    data_ = nullptr;
    return !failed_;
  }

  // Only a number may stop at the very end, since a number ends only when a byte that cannot
  // continue it arrives: a text of just "42" gives its scalar here. An empty text fails, as next_
  // is still Value.
  bool finish() {
    if (failed_) return false;
    switch (token_) {
      case Token::None:
        break;
      case Token::String:
      case Token::Escape:
      case Token::Unicode:
        return fail("the text ends inside a string", base_) != nullptr;
      case Token::Word:
        return fail("an unknown word", base_) != nullptr;
      case Token::Number:
        if (!numberMayEnd()) return fail(numberFault(), base_) != nullptr;
        if (!endNumber(base_)) return false;
        break;
    }
    if (next_ != Next::Nothing) return fail("the text ends inside the document", base_) != nullptr;
    return true;
  }

  bool failed() const { return failed_; }

  QString error() const {
    if (!failed_) return {};
    return QStringLiteral("not a JSON document: %1 at byte %2").arg(why_).arg(errorAt_);
  }

 private:
  // KeyOrEnd and ValueOrEnd follow an opening bracket and let it close at once. Key and Value
  // follow a comma and do not, so [1,] and {"a":1,} fail.
  enum class Next { Value, KeyOrEnd, Key, Colon, CommaOrEndOfObject, ValueOrEnd, CommaOrEndOfArray, Nothing };
  enum class Token { None, String, Escape, Unicode, Number, Word };
  // How far a number has come: what its last byte was.
  enum class Digits { Sign, Zero, Whole, Point, Fraction, Exponent, ExponentSign, ExponentDigits };

  // The position of a byte of the piece being read.
  qint64 at(const char* p) const { return base_ + (p - data_); }

  const char* fail(const char* why, qint64 where) {
    failed_ = true;
    why_ = QString::fromLatin1(why);
    errorAt_ = where;
    return nullptr;
  }

  // After a value: what may follow it in the container that holds it.
  Next afterValue() const {
    // Once the outermost value ends, only whitespace may follow.
    if (open_.empty()) return Next::Nothing;
    return open_.back() == '{' ? Next::CommaOrEndOfObject : Next::CommaOrEndOfArray;
  }

  const char* between(const char* p, const char* end) {
    while (p < end && isWhiteSpace(static_cast<unsigned char>(*p))) ++p;
    if (p == end) return p;
    const auto c = static_cast<unsigned char>(*p);
    switch (next_) {
      case Next::Nothing:
        return fail("more after the document", at(p));
      case Next::Value:
        return value(p);
      case Next::ValueOrEnd:
        return c == ']' ? close(p) : value(p);
      case Next::KeyOrEnd:
      case Next::Key:
        if (c == '}' && next_ == Next::KeyOrEnd) return close(p);
        if (c != '"') return fail("a member's name was expected", at(p));
        // Keys are always decoded, since handler_.key needs the text.
        beginString(p, true, true);
        return p + 1;
      case Next::Colon:
        if (c != ':') return fail("':' was expected", at(p));
        next_ = Next::Value;
        return p + 1;
      case Next::CommaOrEndOfObject:
      case Next::CommaOrEndOfArray: {
        const bool object = next_ == Next::CommaOrEndOfObject;
        if (c == ',') {
          next_ = object ? Next::Key : Next::Value;
          return p + 1;
        }
        if (c == (object ? '}' : ']')) return close(p);
        return fail(object ? "',' or '}' was expected" : "',' or ']' was expected", at(p));
      }
    }
    return p;
  }

  // Reached only when next_ allows a closing bracket, which needs an open container, so open_ is
  // never empty here. The end offset is one past the bracket.
  const char* close(const char* p) {
    const char bracket = open_.back();
    open_.pop_back();
    next_ = afterValue();
    if (bracket == '{') {
      handler_.endObject(at(p) + 1);
    } else {
      handler_.endArray(at(p) + 1);
    }
    return p + 1;
  }

  const char* value(const char* p) {
    const char c = *p;
    const qint64 begin = at(p);
    switch (c) {
      case '{':
      case '[':
        if (static_cast<int>(open_.size()) >= JsonStream::kMostDepth) return fail("nested too deeply", begin);
        open_.push_back(c);
        if (c == '{') {
          next_ = Next::KeyOrEnd;
          handler_.beginObject(begin);
        } else {
          next_ = Next::ValueOrEnd;
          handler_.beginArray(begin);
        }
        return p + 1;
      case '"':
        // When the handler does not want the value, the string's bytes are still checked, but the
        // handler gets Undefined.
        beginString(p, false, handler_.wantsValue());
        return p + 1;
      case 't':
        return beginWord(p, begin, "true", true);
      case 'f':
        return beginWord(p, begin, "false", false);
      case 'n':
        return beginWord(p, begin, "null", QJsonValue(QJsonValue::Null));
      // Python's words for what no JSON number says.
      case 'N':
        return beginWord(p, begin, "NaN", std::numeric_limits<double>::quiet_NaN());
      case 'I':
        return beginWord(p, begin, "Infinity", std::numeric_limits<double>::infinity());
      default:
        break;
    }
    if (c != '-' && !isDigit(static_cast<unsigned char>(c))) return fail("a value was expected", begin);
    token_ = Token::Number;
    numberBegin_ = begin;
    wanted_ = handler_.wantsValue();
    whole_ = true;
    smallExponent_ = false;
    digits_ = c == '-' ? Digits::Sign : c == '0' ? Digits::Zero : Digits::Whole;
    number_.clear();
    // The text is kept only for a wanted number. digits_ is followed either way, to check the
    // number's form.
    if (wanted_) number_.push_back(c);
    return p + 1;
  }

  // ---- Strings: after the opening quote, the text decoded into text_ when decode_ (raw_ gathers the UTF-8
  // between escapes, also over the end of a piece, so that a character split there is whole again).

  void beginString(const char* p, bool key, bool decode) {
    token_ = Token::String;
    stringIsKey_ = key;
    decode_ = decode;
    stringBegin_ = at(p);
    if (decode) {
      text_.resize(0);
      raw_.resize(0);
    }
  }

  // Scans plain bytes up to a quote, a backslash or a raw control byte below 0x20, which JSON
  // forbids inside a string.
  const char* stringRun(const char* p, const char* end) {
    const char* const run = p;
    while (p < end) {
      const auto c = static_cast<unsigned char>(*p);
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++p;
    }
    if (decode_ && p > run) {
      // Within the piece, up to a quote or an escape, the text is whole: decoded from where it lies. At the
      // piece's end a character may be cut; it waits for the rest.
      if (p < end && raw_.isEmpty()) {
        appendUtf8(run, p - run);
      } else {
        raw_.append(run, p - run);
      }
    }
    if (p == end) return p;
    const auto c = static_cast<unsigned char>(*p);
    if (c == '\\') {
      token_ = Token::Escape;
      return p + 1;
    }
    if (c != '"') return fail("a control character inside a string", at(p));
    if (decode_) flush();
    token_ = Token::None;
    if (stringIsKey_) {
      next_ = Next::Colon;
      handler_.key(text_);
    } else {
      next_ = afterValue();
      // The offsets span the quotes: begin at the opening one, end one past the closing one.
      handler_.scalar(decode_ ? QJsonValue(text_) : QJsonValue(QJsonValue::Undefined), stringBegin_,
                      at(p) + 1);
    }
    return p + 1;
  }

  // The UTF-8 gathered so far goes to the text before an escape's character does.
  void flush() {
    if (!raw_.isEmpty()) {
      appendUtf8(raw_.constData(), raw_.size());
      raw_.resize(0);
    }
  }

  // ASCII, as nearly every name and most texts are, is widened into the text in place, which keeps its
  // room from one string to the next.
  void appendUtf8(const char* data, qsizetype size) {
    // A single byte of 0x80 or more sends the whole span through UTF-8 decoding. A span of only
    // ASCII, such as "id", becomes one QChar per byte.
    for (qsizetype i = 0; i < size; ++i) {
      if (static_cast<unsigned char>(data[i]) >= 0x80) {
        text_.append(QString::fromUtf8(data, size));
        return;
      }
    }
    const qsizetype at = text_.size();
    text_.resize(at + size);
    QChar* out = text_.data() + at;
    for (qsizetype i = 0; i < size; ++i) out[i] = QLatin1Char(data[i]);
  }

  // Flushes first, so the bytes before the escape keep their place ahead of its character.
  void append(char16_t unit) {
    if (!decode_) return;
    flush();
    text_.append(QChar(unit));
  }

  // Always takes exactly the one byte after the backslash; add's loop ensures there is one.
  const char* escape(const char* p) {
    char16_t unit = 0;
    switch (*p) {
      case '"':
      case '\\':
      case '/':
        unit = static_cast<char16_t>(*p);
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
      case 'u':
        token_ = Token::Unicode;
        unicodeDigits_ = 0;
        unicodeCode_ = 0;
        return p + 1;
      default:
        return fail("an unknown escape", at(p));
    }
    append(unit);
    token_ = Token::String;
    return p + 1;
  }

  const char* unicode(const char* p, const char* end) {
    while (p < end && unicodeDigits_ < 4) {
      const int digit = hexValue(static_cast<unsigned char>(*p));
      if (digit < 0) return fail("a \\u escape without four hexadecimal digits", at(p));
      unicodeCode_ = unicodeCode_ * 16 + digit;
      ++unicodeDigits_;
      ++p;
    }
    if (unicodeDigits_ == 4) {
      append(static_cast<char16_t>(unicodeCode_));
      token_ = Token::String;
    }
    return p;
  }

  // ---- Words: true, false, null, NaN, Infinity (after '-' too).

  const char* beginWord(const char* p, qint64 begin, const char* word, const QJsonValue& meaning) {
    token_ = Token::Word;
    word_ = word;
    wordAt_ = 0;
    wordBegin_ = begin;
    wordValue_ = meaning;
    return p;
  }

  // Matches the letters one by one, also across pieces, through wordAt_. A byte right after the
  // word, as in "trueX", is left for between, where it fails as an unexpected byte.
  const char* word(const char* p, const char* end) {
    while (p < end && word_[wordAt_] != '\0') {
      if (*p != word_[wordAt_]) return fail("an unknown word", at(p));
      ++p;
      ++wordAt_;
    }
    if (word_[wordAt_] == '\0') {
      token_ = Token::None;
      next_ = afterValue();
      handler_.scalar(wordValue_, wordBegin_, at(p));
    }
    return p;
  }

  // ---- Numbers: a number ends at the first byte that cannot go on with it, which is then read as what
  // follows the value.

  bool numberMayEnd() const {
    return digits_ == Digits::Zero || digits_ == Digits::Whole || digits_ == Digits::Fraction ||
           digits_ == Digits::ExponentDigits;
  }

  const char* numberFault() const {
    switch (digits_) {
      case Digits::Point:
        return "a number without digits after its point";
      case Digits::Exponent:
      case Digits::ExponentSign:
        return "a number without digits in its exponent";
      default:
        return "a number without digits";
    }
  }

  // Example "-1.5e+3" passes through Sign, Whole, Point, Fraction, Exponent, ExponentSign and
  // ExponentDigits; the first other byte then ends it.
  const char* number(const char* p, const char* end) {
    while (p < end) {
      const char c = *p;
      const bool digit = isDigit(static_cast<unsigned char>(c));
      switch (digits_) {
        case Digits::Sign:
          if (c == 'I')
            return beginWord(p, numberBegin_, "Infinity", -std::numeric_limits<double>::infinity());
          if (!digit) return fail(numberFault(), at(p));
          digits_ = c == '0' ? Digits::Zero : Digits::Whole;
          break;
        case Digits::Zero:
        case Digits::Whole:
        case Digits::Fraction:
          // A digit after a leading zero does not continue the number: "01" ends a number 0 at the
          // '1', which then fails as what follows a value.
          if (digit && digits_ != Digits::Zero) break;
          // '.' is taken once, and never after an exponent. Either one makes whole_ false, so
          // "1e3" comes out as the double 1000.
          if (c == '.' && digits_ != Digits::Fraction) {
            digits_ = Digits::Point;
          } else if (c == 'e' || c == 'E') {
            digits_ = Digits::Exponent;
          } else {
            // The byte that ended the number is not consumed; between reads it next.
            return endNumber(at(p)) ? p : nullptr;
          }
          whole_ = false;
          break;
        case Digits::Point:
          if (!digit) return fail(numberFault(), at(p));
          digits_ = Digits::Fraction;
          break;
        case Digits::Exponent:
          if (c == '+' || c == '-') {
            // A negative exponent is remembered, so a result too small for a double becomes 0
            // rather than infinity.
            smallExponent_ = c == '-';
            digits_ = Digits::ExponentSign;
            break;
          }
          [[fallthrough]];
        case Digits::ExponentSign:
          if (!digit) return fail(numberFault(), at(p));
          digits_ = Digits::ExponentDigits;
          break;
        case Digits::ExponentDigits:
          if (!digit) return endNumber(at(p)) ? p : nullptr;
          break;
      }
      if (wanted_) number_.push_back(c);
      ++p;
    }
    return p;
  }

  bool endNumber(qint64 end) {
    token_ = Token::None;
    next_ = afterValue();
    QJsonValue value(QJsonValue::Undefined);
    // A wanted number that from_chars rejects fails at the number's first byte.
    if (wanted_ && !converted(&value)) return fail("an unreadable number", numberBegin_) != nullptr;
    handler_.scalar(value, numberBegin_, end);
    return true;
  }

  bool converted(QJsonValue* value) const {
    const char* begin = number_.data();
    const char* end = begin + number_.size();
    if (whole_) {
      // A whole number is tried as qint64 first. One past its range, such as 9223372036854775808,
      // fails here and is read as a double instead.
      qint64 integer = 0;
      if (const auto [ptr, ec] = std::from_chars(begin, end, integer); ec == std::errc() && ptr == end) {
        *value = integer;
        return true;
      }
    }
    double real = 0;
    const auto [ptr, ec] = std::from_chars(begin, end, real);
    // Example: 1e400 gives infinity, and -1e-400 gives -0.0.
    if (ec == std::errc::result_out_of_range) {
      // Beyond what a double holds: too small to be anything but 0, or infinite.
      real = smallExponent_ ? 0.0 : std::numeric_limits<double>::infinity();
      if (number_.front() == '-') real = -real;
    } else if (ec != std::errc() || ptr != end) {
      return false;
    }
    *value = real;
    return true;
  }

  Handler& handler_;
  // Where the piece being read begins in the text, and its first byte while it is read.
  qint64 base_ = 0;
  const char* data_ = nullptr;
  bool failed_ = false;
  QString why_;
  qint64 errorAt_ = 0;

  Next next_ = Next::Value;
  Token token_ = Token::None;
  std::vector<char> open_;  // the containers open: '{' or '['

  bool stringIsKey_ = false;
  bool decode_ = false;
  qint64 stringBegin_ = 0;
  QString text_;
  QByteArray raw_;
  int unicodeDigits_ = 0;
  int unicodeCode_ = 0;

  const char* word_ = "";
  int wordAt_ = 0;
  qint64 wordBegin_ = 0;
  QJsonValue wordValue_;

  Digits digits_ = Digits::Sign;
  qint64 numberBegin_ = 0;
  bool wanted_ = false;
  bool whole_ = true;
  bool smallExponent_ = false;
  std::string number_;  // its text, when wanted_
};

JsonStream::JsonStream(Handler& handler) : reader_(std::make_unique<Reader>(handler)) {}

JsonStream::~JsonStream() = default;

bool JsonStream::add(const char* data, qint64 size) {
  return reader_->add(data, size);
}

bool JsonStream::finish() {
  return reader_->finish();
}

bool JsonStream::failed() const {
  return reader_->failed();
}

QString JsonStream::error() const {
  return reader_->error();
}

// Reads the device to its end into a new stream. On a read error, the message names how many bytes
// were read before it; on a parse error, the message is the stream's own.
bool JsonStream::read(QIODevice& device, Handler& handler, QString* error) {
  JsonStream stream(handler);
  // No bigger than what is there to read: a short text costs no block of its own.
  const qint64 block = device.isSequential() ? kBlock : qBound<qint64>(1, device.bytesAvailable(), kBlock);
  QByteArray buffer(block, Qt::Uninitialized);
  qint64 total = 0;
  for (;;) {
    const qint64 read = device.read(buffer.data(), block);
    if (read < 0) {
      if (error) *error = QStringLiteral("the description could not be read at byte %1").arg(total);
      return false;
    }
    if (read == 0) break;
    total += read;
    // A failed add stops the reading; the failure is reported after the loop.
    if (!stream.add(buffer.constData(), read)) break;
  }
  const bool ok = !stream.failed() && stream.finish();
  if (!ok && error) *error = stream.error();
  return ok;
}

}  // namespace Fetchora
