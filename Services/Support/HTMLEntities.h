#pragma once

#include <QString>

// Character references in titles and descriptions that sites hand us HTML-escaped. Decoding is one pass
// over the text, so "&amp;lt;" becomes "&lt;" and never "<": a title that shows an escaped tag must keep
// showing it. Tags are not touched and spaces are not folded, unlike QTextDocumentFragment.
class HTMLEntities {
 public:
  // Replaces "&#N;", "&#xH;" and the HTML 4 named references ("&amp;", "&eacute;", …; case-sensitive,
  // the semicolon required). Anything else, including numbers that name no character, stays as written.
  static QString decode(const QString& text);
};
