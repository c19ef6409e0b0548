// What reads the downloader's answer to an analysis (the JSON reader and the table made from its events),
// under AddressSanitizer and UBSan: whatever bytes the tool prints, the answer is a table or "no
// description", never a crash.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>

#include "Fetchora/Download/AnalysisMapping.h"
#include "Fetchora/Download/DescriptionTable.h"

using namespace Fetchora;

namespace {

bool readWhole(const QByteArray& text, AnalysisTables* tables) {
  QBuffer buffer;
  buffer.setData(text);
  buffer.open(QIODevice::ReadOnly);
  return AnalysisTables::read(buffer, tables);
}

// A document that is a JSON value but no object is no description, whatever value it is.
TEST(DescriptionReader, ADocumentThatIsNoObjectIsNoDescription) {
  const QByteArray kNoObject[] = {R"("a")", "1", "-2.5e3", "true", "null", "NaN", "-Infinity", "[]",
                                  R"(["a", 1, {"title": "x"}])", R"(  "title"  )"};
  for (const QByteArray& text : kNoObject) {
    SCOPED_TRACE(text.toStdString());
    AnalysisTables tables;
    EXPECT_FALSE(readWhole(text, &tables));
    bool ok = true;
    EXPECT_TRUE(AnalysisMapping::map(text, false, &ok).entries.isEmpty());
    EXPECT_FALSE(ok);
  }
}

}  // namespace
