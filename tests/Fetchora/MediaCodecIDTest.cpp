/*
 * Tests MediaCodecID::fromRawValue against a table of raw numbers. Each accepted number must
 * round-trip through rawValue and give its expected name, while unknown, negative and too-large
 * numbers give no value. The default value and the named constants are also compared.
 */
#include <gtest/gtest.h>

#include "Fetchora/Media/MediaCodecID.h"

namespace {

struct CodecCase {
  qint64 raw;
  bool member;
  const char* name;
};

TEST(MediaCodecIDTest, MembersAreTheNumbersLibavcodecKnows) {
  const CodecCase cases[] = {
      {27, true, "H.264"},
      {86018, true, "AAC"},
      {173, true, "HEVC"},
      {0, true, "None"},
      // Known to libavcodec but without a name of our own: its short name.
      {94214, true, "hdmv_pgs_subtitle"},
      {999999, false, ""},
      {-1, false, ""},
      {qint64(1) << 40, false, ""},
  };
  for (const CodecCase& c : cases) {
    const auto codec = MediaCodecID::fromRawValue(c.raw);
    // ASSERT ends the test at the first wrong acceptance, so a mismatch is reported with its raw
    // number.
    ASSERT_EQ(codec.has_value(), c.member) << c.raw;
    if (codec) {
      EXPECT_EQ(codec->rawValue(), c.raw);
      EXPECT_EQ(codec->str(), QString::fromLatin1(c.name)) << c.raw;
      // Only raw 0, the "None" row, reports isNone.
      EXPECT_EQ(codec->isNone(), c.raw == 0);
    }
  }
  EXPECT_EQ(MediaCodecID(), MediaCodecID::none);
  EXPECT_EQ(MediaCodecID::h264, MediaCodecID::fromRawValue(27));
  EXPECT_EQ(MediaCodecID::aac, MediaCodecID::fromRawValue(86018));
}

}  // namespace
