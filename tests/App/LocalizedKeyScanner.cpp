#include "LocalizedKeyScanner.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

#include "Platform/StringTable.h"

namespace LocalizedKeyScanner {

namespace {

// C++ source cut into words, string literals (their value, unescaped) and punctuation, without comments,
// numbers and character literals.
enum class Kind { Word, Literal, Punct };

struct Token {
  Kind kind;
  QString text;
  int line;
};

QString unescape(const QString& literal) {
  QString out;
  for (qsizetype i = 0; i < literal.size(); ++i) {
    if (literal[i] == '\\' && i + 1 < literal.size()) {
      const QChar next = literal[++i];
      out.append(next == 'n' ? QChar('\n') : next == 't' ? QChar('\t') : next);
    } else {
      out.append(literal[i]);
    }
  }
  return out;
}

bool isWordStart(QChar c) {
  return c.isLetter() || c == '_';
}

bool isWordPart(QChar c) {
  return c.isLetterOrNumber() || c == '_';
}

std::vector<Token> tokenize(const QString& text) {
  static const QStringList literalPrefixes{"u8R", "uR", "UR", "LR", "R", "u8", "u", "U", "L"};
  static const QStringList pairs{"::", "==", "!=", "<=", ">=", "->", "&&", "||"};
  std::vector<Token> tokens;
  int line = 1;
  const QStringView view(text);
  const qsizetype n = text.size();
  qsizetype i = 0;
  const auto skipTo = [&](qsizetype end) {
    line += int(view.mid(i, end - i).count(u'\n'));
    i = end;
  };
  while (i < n) {
    const QChar c = text[i];
    if (c.isSpace()) {
      skipTo(i + 1);
    } else if (view.mid(i, 2) == u"//") {
      const qsizetype end = text.indexOf('\n', i);
      skipTo(end < 0 ? n : end);
    } else if (view.mid(i, 2) == u"/*") {
      const qsizetype end = text.indexOf("*/", i + 2);
      skipTo(end < 0 ? n : end + 2);
    } else if (isWordStart(c)) {
      qsizetype end = i + 1;
      while (end < n && isWordPart(text[end])) ++end;
      const QString word = text.mid(i, end - i);
      if (end < n && text[end] == '"' && literalPrefixes.contains(word)) {
        const int at = line;
        if (word.endsWith('R')) {
          // R"delimiter( ... )delimiter"
          const qsizetype open = text.indexOf('(', end);
          const QString close = ")" + text.mid(end + 1, open - end - 1) + "\"";
          const qsizetype stop = open < 0 ? -1 : text.indexOf(close, open);
          const qsizetype last = stop < 0 ? n : stop + close.size();
          tokens.push_back({Kind::Literal, stop < 0 ? QString() : text.mid(open + 1, stop - open - 1), at});
          skipTo(last);
        } else {
          i = end;  // the quote is read next, as a plain literal
        }
        continue;
      }
      tokens.push_back({Kind::Word, word, line});
      i = end;
    } else if (c.isDigit()) {
      qsizetype end = i + 1;
      while (end < n && (isWordPart(text[end]) || text[end] == '.' || text[end] == '\'')) ++end;
      i = end;
    } else if (c == '"' || c == '\'') {
      qsizetype end = i + 1;
      while (end < n && text[end] != c && text[end] != '\n') end += text[end] == '\\' ? 2 : 1;
      if (c == '"') tokens.push_back({Kind::Literal, unescape(text.mid(i + 1, end - i - 1)), line});
      skipTo(std::min(end + 1, n));
    } else {
      const QString pair = view.mid(i, 2).toString();
      const QString punct = pairs.contains(pair) ? pair : QString(c);
      tokens.push_back({Kind::Punct, punct, line});
      i += punct.size();
    }
  }
  return tokens;
}

bool is(const Token& token, const char* punct) {
  return token.kind == Kind::Punct && token.text == QLatin1String(punct);
}

bool isWord(const Token& token, const QStringList& words) {
  return token.kind == Kind::Word && words.contains(token.text);
}

// Text made from a literal by Qt's helpers (QStringLiteral("x"), QString::fromUtf8("x"), ...) is the literal
// itself; literals side by side are one.
std::vector<Token> foldLiterals(const std::vector<Token>& in) {
  static const QStringList makers{"QStringLiteral", "QLatin1String", "QLatin1StringView", "QString",
                                  "QStringView",    "fromUtf8",      "fromLatin1"};
  std::vector<Token> out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (i + 3 < in.size() && isWord(in[i], makers) && is(in[i + 1], "(") && in[i + 2].kind == Kind::Literal &&
        is(in[i + 3], ")")) {
      if (out.size() >= 2 && is(out.back(), "::") && isWord(out[out.size() - 2], {"QString"})) {
        out.resize(out.size() - 2);
      }
      out.push_back(in[i + 2]);
      i += 3;
    } else {
      out.push_back(in[i]);
    }
    if (out.size() >= 2 && out.back().kind == Kind::Literal && out[out.size() - 2].kind == Kind::Literal) {
      out[out.size() - 2].text += out.back().text;
      out.pop_back();
    }
  }
  return out;
}

bool opens(const Token& t) {
  return is(t, "(") || is(t, "[") || is(t, "{");
}

bool closes(const Token& t) {
  return is(t, ")") || is(t, "]") || is(t, "}");
}

// The token that closes the bracket opened at `open`, or the end.
size_t closing(const std::vector<Token>& tokens, size_t open) {
  int depth = 0;
  for (size_t i = open; i < tokens.size(); ++i) {
    if (opens(tokens[i])) ++depth;
    if (closes(tokens[i]) && --depth == 0) return i;
  }
  return tokens.size();
}

// The arguments between the bracket at `open` and its partner, as [first, end) ranges split at the commas
// of that level.
std::vector<std::pair<size_t, size_t>> arguments(const std::vector<Token>& tokens, size_t open) {
  std::vector<std::pair<size_t, size_t>> out;
  const size_t close = closing(tokens, open);
  size_t start = open + 1;
  int depth = 0;
  for (size_t i = open + 1; i < close; ++i) {
    if (opens(tokens[i])) ++depth;
    if (closes(tokens[i])) --depth;
    if (depth == 0 && is(tokens[i], ",")) {
      out.emplace_back(start, i);
      start = i + 1;
    }
  }
  if (start < close) out.emplace_back(start, close);
  return out;
}

// The literals that are the value of an argument as a whole: the argument itself, a branch of a
// conditional, or a parameter's default. A literal joined to anything else is a piece of a key made at run
// time, not a key.
QList<const Token*> wholeLiterals(const std::vector<Token>& tokens, size_t first, size_t end) {
  QList<const Token*> out;
  int depth = 0;
  for (size_t i = first; i < end; ++i) {
    if (opens(tokens[i])) ++depth;
    if (closes(tokens[i])) --depth;
    if (depth != 0 || tokens[i].kind != Kind::Literal) continue;
    const bool startsOperand =
        i == first || is(tokens[i - 1], "?") || is(tokens[i - 1], ":") || is(tokens[i - 1], "=");
    const bool endsOperand = i + 1 == end || is(tokens[i + 1], ":");
    if (startsOperand && endsOperand) out.append(&tokens[i]);
  }
  return out;
}

// Whether an argument is one word, perhaps converted to text: what a helper does with its parameter.
std::optional<QString> onlyWord(const std::vector<Token>& tokens, size_t first, size_t end) {
  static const QStringList conversions{"QString", "fromUtf8", "fromLatin1", "QLatin1String",
                                       "QLatin1StringView"};
  std::optional<QString> word;
  for (size_t i = first; i < end; ++i) {
    const Token& t = tokens[i];
    if (is(t, "(") || is(t, ")") || is(t, "::") || isWord(t, conversions)) continue;
    if (t.kind != Kind::Word || word) return std::nullopt;
    word = t.text;
  }
  return word;
}

struct SourceFile {
  QString path;  // relative to the root
  std::vector<Token> tokens;
};

// What a file and its header (or source) share: the names that look a key up, with the index of the key
// among their arguments, and whether any lookup takes its key from a variable.
struct Unit {
  QHash<QString, int> lookups{{QStringLiteral("localizedString"), 0}};
  bool looksUpVariables = false;
};

// A call that looks its first argument up: localizedString(key), or LocalizedText::localized(key, ...),
// which keeps the key to look it up whenever the text is shown.
bool looksUp(const std::vector<Token>& tokens, size_t at) {
  if (at + 1 >= tokens.size() || !is(tokens[at + 1], "(")) return false;
  if (isWord(tokens[at], {"localizedString"})) return true;
  return isWord(tokens[at], {"localized"}) && at >= 2 && is(tokens[at - 1], "::") &&
         isWord(tokens[at - 2], {"LocalizedText"});
}

QString unitOf(const QString& path) {
  const QFileInfo info(path);
  return info.path() + "/" + info.completeBaseName();
}

// Functions that hand one of their parameters to a lookup: name ( parameters ) qualifiers { body }. A free
// function serves its own file and header; a member, defined as Class::name, is called through its objects
// from anywhere, so it goes into members.
void findHelpers(const std::vector<Token>& tokens, Unit& unit, QHash<QString, int>& members) {
  static const QStringList keywords{"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype"};
  static const QStringList qualifiers{"const", "noexcept", "override", "final"};
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::Word || keywords.contains(tokens[i].text) || !is(tokens[i + 1], "("))
      continue;
    size_t after = closing(tokens, i + 1) + 1;
    while (after < tokens.size() && isWord(tokens[after], qualifiers)) ++after;
    if (after >= tokens.size() || !is(tokens[after], "{")) continue;
    QStringList parameters;
    for (const auto& [first, end] : arguments(tokens, i + 1)) {
      QString name;
      for (size_t k = first; k < end && !is(tokens[k], "="); ++k) {
        if (tokens[k].kind == Kind::Word) name = tokens[k].text;
      }
      parameters.append(name);
    }
    const size_t bodyEnd = closing(tokens, after);
    for (size_t k = after; k + 1 < bodyEnd; ++k) {
      if (!looksUp(tokens, k)) continue;
      const auto args = arguments(tokens, k + 1);
      if (args.empty()) continue;
      const auto word = onlyWord(tokens, args[0].first, args[0].second);
      const int index = word ? int(parameters.indexOf(*word)) : -1;
      if (index < 0 || isWord(tokens[i], {"localizedString", "localized"})) continue;
      if (i > 0 && is(tokens[i - 1], "::")) {
        members.insert(tokens[i].text, index);
      } else {
        unit.lookups.insert(tokens[i].text, index);
      }
    }
  }
}

// Calls of the unit's lookups and of the members that look keys up: the key arguments' whole literals are
// keys. Also notes whether a lookup takes its key from anything but literals.
void findLookups(const SourceFile& file, Unit& unit, const QHash<QString, int>& members,
                 QMap<QString, QString>& keys) {
  const std::vector<Token>& tokens = file.tokens;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    if (tokens[i].kind != Kind::Word || !is(tokens[i + 1], "(")) continue;
    const QString& name = tokens[i].text;
    const int index = looksUp(tokens, i) ? 0 : unit.lookups.value(name, members.value(name, -1));
    if (index < 0) continue;
    const auto args = arguments(tokens, i + 1);
    if (index >= int(args.size())) continue;
    const auto [first, end] = args[size_t(index)];
    const QList<const Token*> literals = wholeLiterals(tokens, first, end);
    for (const Token* literal : literals) {
      if (!keys.contains(literal->text))
        keys.insert(literal->text, file.path + ":" + QString::number(literal->line));
    }
    if (literals.isEmpty()) unit.looksUpVariables = true;
  }
}

// Tables of keys: key-shaped literals listed in braces, in a unit that looks keys up from variables.
void findTables(const SourceFile& file, QMap<QString, QString>& keys) {
  static const QRegularExpression keyShape(QStringLiteral("^[a-z][a-z0-9]*(?:_[a-z0-9]+)+$"));
  const std::vector<Token>& tokens = file.tokens;
  std::vector<const Token*> brackets;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    if (opens(t)) brackets.push_back(&t);
    if (closes(t) && !brackets.empty()) brackets.pop_back();
    if (t.kind != Kind::Literal || brackets.empty() || !is(*brackets.back(), "{") || i == 0 ||
        i + 1 >= tokens.size()) {
      continue;
    }
    const bool listed = (is(tokens[i - 1], "{") || is(tokens[i - 1], ",")) &&
                        (is(tokens[i + 1], "}") || is(tokens[i + 1], ","));
    if (listed && keyShape.match(t.text).hasMatch() && !keys.contains(t.text)) {
      keys.insert(t.text, file.path + ":" + QString::number(t.line));
    }
  }
}

// Every .cpp and .h under the given folders of root, in path order, so that the first use named is the same
// on every machine.
std::vector<SourceFile> readFiles(const QString& root, const QStringList& folders) {
  std::vector<SourceFile> files;
  for (const QString& folder : folders) {
    QDirIterator it(root + "/" + folder, {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      QFile file(path);
      if (!file.open(QIODevice::ReadOnly)) continue;
      files.push_back({path.mid(root.size() + 1), foldLiterals(tokenize(QString::fromUtf8(file.readAll())))});
    }
  }
  std::sort(files.begin(), files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace

QMap<QString, QString> scan(const QString& root, const QStringList& folders) {
  const std::vector<SourceFile> files = readFiles(root, folders);
  QHash<QString, Unit> units;
  QHash<QString, int> members;
  for (const SourceFile& file : files) findHelpers(file.tokens, units[unitOf(file.path)], members);
  QMap<QString, QString> keys;
  for (const SourceFile& file : files) findLookups(file, units[unitOf(file.path)], members, keys);
  for (const SourceFile& file : files) {
    if (units.value(unitOf(file.path)).looksUpVariables) findTables(file, keys);
  }
  return keys;
}

QMap<QString, QString> scanSettings(const QString& root, const QStringList& folders) {
  QMap<QString, QString> keys;
  for (const SourceFile& file : readFiles(root, folders)) {
    const std::vector<Token>& tokens = file.tokens;
    for (size_t i = 0; i + 3 < tokens.size(); ++i) {
      if (!isWord(tokens[i], {"SettingInfo"}) || !is(tokens[i + 1], "::") ||
          !isWord(tokens[i + 2], {"value", "arrayValue"}) || !is(tokens[i + 3], "(")) {
        continue;
      }
      const auto args = arguments(tokens, i + 3);
      if (args.empty()) continue;
      for (const Token* literal : wholeLiterals(tokens, args[0].first, args[0].second)) {
        if (!keys.contains(literal->text))
          keys.insert(literal->text, file.path + ":" + QString::number(literal->line));
      }
    }
  }
  return keys;
}

QSet<QString> tableKeys(const QString& path, QString* error) {
  auto table = StringTable::load(path, error);
  if (!table) return {};
  const QStringList list = table->keys();
  return QSet<QString>(list.begin(), list.end());
}

QStringList listFile(const QString& path) {
  QFile file(path);
  QStringList out;
  if (!file.open(QIODevice::ReadOnly)) return out;
  for (const QString& raw : QString::fromUtf8(file.readAll()).split('\n')) {
    const QString line = raw.trimmed();
    if (!line.isEmpty() && !line.startsWith('#')) out.append(line);
  }
  return out;
}

}  // namespace LocalizedKeyScanner
