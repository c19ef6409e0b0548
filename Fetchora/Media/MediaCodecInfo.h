#pragma once

#include "Fetchora/Media/MediaCodecID.h"

// The codecs of one side of a conversion job; MediaCodecID::none where that side has no such stream.
struct MediaCodecInfo {
  MediaCodecID audioCodec;
  MediaCodecID videoCodec;
};
