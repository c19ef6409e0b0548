#pragma once

#include <QByteArray>

namespace DashManifest {

// A DASH manifest of one video and one audio stream, each in `segments` segments of two seconds, as a
// packager writes one for a long recording: a template, which the tool lists segment by segment.
inline QByteArray ofSegments(int segments) {
  // Not QString::arg: the template's "%05d" is the packager's.
  return QByteArray(
             "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" "
             "profiles=\"urn:mpeg:dash:profile:isoff-live:2011\" "
             "type=\"static\" mediaPresentationDuration=\"PT@S\" minBufferTime=\"PT2S\">\n"
             "<Period id=\"0\" start=\"PT0S\">\n"
             "<AdaptationSet id=\"0\" contentType=\"video\" mimeType=\"video/mp4\">\n"
             "<Representation id=\"0\" codecs=\"avc1.64000d\" bandwidth=\"300000\" width=\"320\" "
             "height=\"240\" frameRate=\"25\">\n"
             "<SegmentTemplate timescale=\"1000\" duration=\"2000\" "
             "initialization=\"init-$RepresentationID$.m4s\" "
             "media=\"chunk-$RepresentationID$-$Number%05d$.m4s\" startNumber=\"1\"/>\n"
             "</Representation></AdaptationSet>\n"
             "<AdaptationSet id=\"1\" contentType=\"audio\" mimeType=\"audio/mp4\">\n"
             "<Representation id=\"1\" codecs=\"mp4a.40.2\" bandwidth=\"65000\" "
             "audioSamplingRate=\"44100\">\n"
             "<SegmentTemplate timescale=\"1000\" duration=\"2000\" "
             "initialization=\"init-$RepresentationID$.m4s\" "
             "media=\"chunk-$RepresentationID$-$Number%05d$.m4s\" startNumber=\"1\"/>\n"
             "</Representation></AdaptationSet>\n"
             "</Period></MPD>\n")
      .replace("PT@S", "PT" + QByteArray::number(2 * segments) + "S");
}

}  // namespace DashManifest
