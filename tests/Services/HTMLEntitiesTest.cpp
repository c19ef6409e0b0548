/*
 * Checks that HTMLEntities::decode replaces named and numeric character references in a single
 * left-to-right pass, and leaves malformed, unknown or out-of-range references exactly as written.
 */
#include <gtest/gtest.h>

#include "Services/Support/HTMLEntities.h"

TEST(HTMLEntities, DecodesReferencesInOnePassAndKeepsTheRest) {
  struct Case {
    QString text;
    QString decoded;
  };
  // The output of one reference is never read again, so "&amp;lt;" becomes "&lt;" and not "<".
  // Names are case-sensitive, so "&EACUTE;" stays as written.
  const std::vector<Case> cases{
      {"Tom &amp; Jerry", "Tom & Jerry"},
      {"&#x1F600;", QString::fromUtf8("😀")},
      {"&#128512; &#X1f600;", QString::fromUtf8("😀 😀")},
      {"&lt;b&gt;", "<b>"},
      {"&foo;", "&foo;"},
      {"&amp;lt;", "&lt;"},
      {"&quot;Caf&eacute;&quot; &ndash; &euro;5 &nbsp;", QString::fromUtf8("\"Café\" – €5 \u00A0")},
      {"&Eacute; &eacute; &EACUTE;", QString::fromUtf8("É é &EACUTE;")},
      // No semicolon, no name, numbers that are no character: kept as written.
      {"AT&T &amp &; &#; &#x; &#65", "AT&T &amp &; &#; &#x; &#65"},
      {"&#0; &#xD800; &#x110000; &#99999999999;", "&#0; &#xD800; &#x110000; &#99999999999;"},
      {"&#65;&#x42;&#x63;", "ABc"},
      {"&&amp;;", "&&;"},
      {"a & b", "a & b"},
      {"trailing &", "trailing &"},
      {"", ""},
      {"  spaces  and <i>tags</i>\n", "  spaces  and <i>tags</i>\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HTMLEntities::decode(c.text), c.decoded) << c.text.toStdString();
  }
}
