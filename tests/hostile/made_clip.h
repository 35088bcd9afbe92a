#pragma once

// Short clips made at test time through FFmpeg's libraries, for the codecs no committed fixture
// holds (AV1, HEVC, VP9, MPEG-2).

#include <string>

namespace framefit::test {

// Writes seconds of moving test pictures (width x height, 25 frames a second) encoded by the
// encoder encoder_name to path, in the container its extension names. false, writing nothing, when
// this system's libavcodec has no such encoder; throws std::runtime_error on any other failure.
bool MakeClip(const std::string& path, const std::string& encoder_name, int width, int height, int seconds);

}  // namespace framefit::test
