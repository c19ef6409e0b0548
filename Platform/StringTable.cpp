/*
 * Parses the text of a strings table into a hash of key to value. decode turns the bytes into a
 * QString, and parse drives a Reader over it entry by entry: a quoted key, an optional '=' and
 * quoted value, then ';'. The Reader keeps a position, a line count and the first error, and each
 * step returns false or nothing once it fails. parse checks that error after every step and gives
 * up on the first one.
 */
#include "Platform/StringTable.h"

#include <QFile>
#include <QStringDecoder>

namespace {

// A small recursive-descent reader over the decoded text; it tracks the line for error messages.
class Reader {
 public:
  // Only a reference to text is held, so the string must outlive the reader; parse keeps it in a
  // local for that reason.
  explicit Reader(const QString& text) : text_(text) {}

  bool atEnd() {
    skipSpaceAndComments();
    return pos_ >= text_.size();
  }
  int line() const { return line_; }
  QString error() const { return error_; }

  // Returns false only for an unterminated block comment. It advances over newlines one by one so
  // line_ counts every newline, including those inside block comments.
  bool skipSpaceAndComments() {
    while (pos_ < text_.size()) {
      const QChar c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c.isSpace()) {
        ++pos_;
      } else if (c == '/' && peek(1) == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else if (c == '/' && peek(1) == '*') {
        const int startLine = line_;
        pos_ += 2;
        bool closed = false;
        while (pos_ < text_.size()) {
          if (text_[pos_] == '*' && peek(1) == '/') {
            pos_ += 2;
            closed = true;
            break;
          }
          if (text_[pos_] == '\n') ++line_;
          ++pos_;
        }
        if (!closed) {
          // The error names the line where the comment opened, not where the text ended.
          fail(QStringLiteral("unterminated comment"), startLine);
          return false;
        }
      } else {
        break;
      }
    }
    return true;
  }

  bool expect(QChar c, const char* what) {
    if (!skipSpaceAndComments()) return false;
    if (pos_ >= text_.size() || text_[pos_] != c) {
      fail(QStringLiteral("expected %1").arg(QLatin1String(what)), line_);
      return false;
    }
    ++pos_;
    return true;
  }

  bool peekIs(QChar c) {
    if (!skipSpaceAndComments()) return false;
    return pos_ < text_.size() && text_[pos_] == c;
  }

  std::optional<QString> quoted() {
    if (!expect('"', "a quoted string")) return std::nullopt;
    const int startLine = line_;
    QString out;
    while (pos_ < text_.size()) {
      const QChar c = text_[pos_++];
      // A closing quote ends the string; a quote escaped with a backslash is taken by the switch
      // below and never reaches this check.
      if (c == '"') return out;
      if (c == '\n') ++line_;
      if (c != '\\') {
        out.append(c);
        continue;
      }
      // A backslash as the last character breaks out of the loop and is reported as an
      // unterminated string.
      if (pos_ >= text_.size()) break;
      const QChar e = text_[pos_++];
      switch (e.unicode()) {
        case 'n':
          out.append('\n');
          break;
        case 't':
          out.append('\t');
          break;
        case 'r':
          out.append('\r');
          break;
        case '"':
          out.append('"');
          break;
        case '\\':
          out.append('\\');
          break;
        case '\'':
          out.append('\'');
          break;
        // A backslash before a newline keeps the newline in the value and still counts the line.
        case '\n':
          ++line_;
          out.append('\n');
          break;
        case 'U':
        case 'u': {
          if (pos_ + 4 > text_.size()) {
            fail(QStringLiteral("short \\U escape"), line_);
            return std::nullopt;
          }
          bool ok = false;
          // Exactly four hex digits give one UTF-16 unit; a surrogate pair arrives as two escapes
          // and becomes one character inside the QString.
          const ushort unit = text_.mid(pos_, 4).toUShort(&ok, 16);
          if (!ok) {
            fail(QStringLiteral("bad \\U escape"), line_);
            return std::nullopt;
          }
          pos_ += 4;
          out.append(QChar(unit));
          break;
        }
        default:
          // An unknown escape keeps the escaped character and drops the backslash.
          out.append(e);
      }
    }
    fail(QStringLiteral("unterminated string"), startLine);
    return std::nullopt;
  }

 private:
  QChar peek(int ahead) const {
    const qsizetype i = pos_ + ahead;
    return i < text_.size() ? text_[i] : QChar();
  }
  void fail(const QString& what, int line) {
    // Only the first failure is kept, so later failures cannot hide the cause.
    if (error_.isEmpty()) error_ = QStringLiteral("line %1: %2").arg(line).arg(what);
  }

  const QString& text_;
  qsizetype pos_ = 0;
  int line_ = 1;
  QString error_;
};

QString decode(const QByteArray& bytes) {
  // A byte-order mark in either order selects UTF-16. Otherwise the bytes are UTF-8, with a UTF-8
  // mark dropped if present.
  if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
    QStringDecoder decoder(QStringDecoder::Utf16);
    return decoder.decode(bytes);  // the decoder reads and drops the byte-order mark
  }
  QByteArray utf8 = bytes;
  if (utf8.startsWith("\xEF\xBB\xBF")) utf8.remove(0, 3);
  return QString::fromUtf8(utf8);
}

}  // namespace

std::optional<StringTable> StringTable::parse(const QByteArray& bytes, QString* error) {
  const QString text = decode(bytes);
  Reader reader(text);
  StringTable table;
  // An unterminated block comment makes atEnd return true with an error set, so the check after
  // the loop still reports it.
  while (!reader.atEnd()) {
    if (!reader.error().isEmpty()) break;
    // The line is taken before the key is read, so a repeated key is reported at the line where
    // its entry starts.
    const int line = reader.line();
    auto key = reader.quoted();
    if (!key) break;
    QString value = *key;
    if (reader.peekIs('=')) {
      reader.expect('=', "'='");
      auto v = reader.quoted();
      if (!v) break;
      value = *v;
    }
    if (!reader.expect(';', "';'")) break;
    if (table.entries_.contains(*key))
      table.repeated_.append(QStringLiteral("%1 (line %2)").arg(*key).arg(line));
    // insert overwrites, so the last entry for a key is the one kept.
    table.entries_.insert(*key, value);
  }
  if (!reader.error().isEmpty()) {
    if (error) *error = reader.error();
    return std::nullopt;
  }
  return table;
}

std::optional<StringTable> StringTable::load(const QString& path, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return std::nullopt;
  }
  return parse(file.readAll(), error);
}

std::optional<QString> StringTable::find(const QString& key) const {
  auto it = entries_.constFind(key);
  if (it == entries_.constEnd()) return std::nullopt;
  return *it;
}

QString StringTable::value(const QString& key) const {
  // A missing key returns the key itself, which lets an untranslated key still show as text.
  return entries_.value(key, key);
}
