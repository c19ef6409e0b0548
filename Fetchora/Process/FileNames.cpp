/*
 * Makes text fit to be a file name. cleaned() drops control and format characters and turns each
 * run of line breaks into one inner space. cutToBytes() trims to a UTF-8 byte budget at grapheme
 * boundaries, and fitted() joins a start and an ending within kLimitBytes, cutting only the start.
 */
#include "FileNames.h"

#include <QList>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <algorithm>

namespace Fetchora::FileNames {

namespace {

bool isBreak(char32_t c) {
  return c == u'\n' || c == u'\r' || c == u'\t' || c == u'\v' || c == u'\f' || c == 0x85 || c == 0x2028 ||
         c == 0x2029;
}

bool isKeptFormatCharacter(char32_t c) {
  return c == 0x200C || c == 0x200D || (c >= 0xE0020 && c <= 0xE007F);
}

bool isDropped(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Surrogate:  // a lone half of a pair, which UTF-8 cannot spell
      return true;
    case QChar::Other_Format:
      return !isKeptFormatCharacter(c);
    default:
      return false;
  }
}

}  // namespace

QString cleaned(const QString& text) {
  QString kept;
  kept.reserve(text.size());
  // "\n\nab\r\ncd\n" gives "ab cd": leading breaks set no space because nothing is kept yet, and
  // trailing ones are never followed by a character.
  bool spaceDue = false;
  // Walking code points, so a surrogate pair is one character.
  for (const char32_t c : text.toUcs4()) {
    if (isBreak(c)) {
      spaceDue = !kept.isEmpty();
      continue;
    }
    if (isDropped(c)) continue;
    if (spaceDue) kept += QLatin1Char(' ');
    spaceDue = false;
    kept += QString::fromUcs4(&c, 1);
  }
  return kept;
}

QString cutToBytes(const QString& text, int maxBytes) {
  if (text.toUtf8().size() <= maxBytes) return text;
  QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
  qsizetype kept = 0;
  qsizetype bytes = 0;
  for (qsizetype next = graphemes.toNextBoundary(); next > 0; next = graphemes.toNextBoundary()) {
    // Bytes add up grapheme by grapheme: for "a" followed by "e" with a combining accent and
    // maxBytes 2, "a" takes 1 byte, the accented grapheme brings the total to 4, and "a" is
    // returned.
    bytes += QStringView(text).mid(kept, next - kept).toUtf8().size();
    if (bytes > maxBytes) break;
    kept = next;
  }
  return text.left(kept);
}

QString fitted(const QString& start, const QString& ending) {
  // For the ending ".mp4", room is 251 bytes; an ending of 255 bytes or more leaves an empty
  // start.
  const int room = std::max<int>(0, kLimitBytes - static_cast<int>(ending.toUtf8().size()));
  return cutToBytes(start, room) + ending;
}

}  // namespace Fetchora::FileNames
