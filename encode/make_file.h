#pragma once

// The file itself: the whole film decoded, cut to its crop, scaled to the chosen size and encoded
// in two passes at the video bit/s with the measurement's encoder settings (measure/encoder.h),
// muxed with the source's audio into the container, until it fits its target.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <span>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

#include "measure_client/make_result.h"
#include "measure_client/measure_result.h"
#include "measure/encoder.h"
#include "core/container_overhead.h"
#include "core/crop.h"
#include "core/size_math.h"

namespace framefit {

using MakeProgressCallback = std::function<void(const MakeProgress&)>;

struct MadeFile {
  std::int64_t Bytes = 0;              // all parts together
  std::vector<std::int64_t> PartBytes; // each part's, in order
  std::int64_t VideoBytes = 0;         // the video streams' packets
  std::int64_t Frames = 0;
  double Seconds = 0.0;                // Frames at the frame rate
  std::int64_t BitsPerSecond = 0;      // asked of the encoder in the last attempt
  double AchievedVideoBitsPerSecond = 0.0;  // VideoBytes * 8 / Seconds
  int Attempts = 0;                    // of the second pass
  AVRational PixelAspect{1, 1};        // written into the video stream
  EncoderSettings Settings;            // the encoder's in the last attempt
  std::optional<double> Ssim;          // with request.Verify: MadeFileSsim (encode/made_check.h)
};

// How a making ended short of a file: MakeStop (measure_client/make_result.h), CannotRead to Cancelled.
class MakeFailure : public std::runtime_error {
 public:
  MakeFailure(MakeStop stop, const std::string& reason) : std::runtime_error(reason), Stop(stop) {}
  MakeStop Stop;
};

// The pixel aspect that shows size at the display aspect of picture (the crop, or the stored frame)
// with source_aspect its pixels: (picture width * source_aspect) / picture height, over size's
// width / height, reduced (terms below 65536). A 4:3 PAL frame, ShownPixelAspect({640, 480},
// {720, 576, 0, 0}, {16, 15}) -> {1, 1}; a 16:9 one at 512x384, ({512, 384}, {720, 576, 0, 0},
// {64, 45}) -> {4, 3}.
AVRational ShownPixelAspect(FrameSize size, const CropRect& picture, AVRational source_aspect);

// request.Path made as request says (measure_client/make_result.h), the video's encoder and
// decoder on request.Jobs threads. Beside the video: the source's audio tracks copied as they are,
// encoded again as AudioAs says, or none; then the audio streams of request.AudioFiles, copied
// (encode/added_audio.h); the source's subtitle tracks
// where the container holds their format (Matroska: what its muxer takes; MP4: timed text only;
// AVI: none), its chapters, its title and each track's language and title.
// Makes the film into output_fds, request.Parts of them, one part each (open for writing, seekable,
// empty; the caller's to close and to name; another count is std::invalid_argument); libx264's and
// libx265's statistics go into stats_folder and are removed after. Part k of n begins at the frame
// nearest k/n of the film's frames (as the file states its play time) and holds the other streams'
// packets from that time on, timed from 0 with its own headers and index. Each part is encoded as a
// film of its own: pass 1 reads it into its own statistics, pass 2 makes it at its own bit/s, so
// that a quiet part and a busy one each come to their target. When a part comes out over
// TargetBytes, it is emptied and made again at a bit/s lowered by what it missed (the parts that fit
// are left as they are), at most MaxMakeAttempts times in all. With no TargetBytes, a part whose video
// spends more than 1 + MeasureBitrateTolerance times the bit/s asked is made again aimed at it, as a
// measured row is, and stands as made once the attempts are spent. MadeFile's BitsPerSecond and Settings
// are then those of the part asked for the fewest bits, its Attempts the most any part took.
// With request.Verify (one part; more is std::invalid_argument) the file that fits is then compared
// with its source over its whole length (MadeFileSsim, encode/made_check.h), its progress in pass
// VerifyPass. progress gets each pass's start and its frames as they go; cancel is read between packets.
// Throws MakeFailure:
// - CannotRead "the file cannot be opened: <the library's words>", "the audio file dub.mp3 has no
//   audio" (and as AddedAudio says), "the file has no video", "no
//   decoder for its video (<codec>)", "no frame of its video could be decoded", "its play time is
//   not known, or it is too short to be split into 2 parts", "its pictures end before part 2 of 2
//   begins: only 1234 could be decoded";
// - CannotHold, before any encoding: "AVI cannot hold x264 video: choose Matroska or MP4",
//   "MP4 cannot hold the PCM_S16LE audio of track 1: choose Matroska, or no audio" (AudioAs's
//   codec where it is given: "AVI cannot hold the OPUS audio of track 1: ...");
// - MissingEncoder, CannotEncode, OutOfMemory as the encoder says (measure/encoder.h); for the
//   audio, MissingEncoder "the audio encoder libopus is not in this system's libavcodec" and
//   CannotEncode as AudioReencoder says;
// - CannotWrite "the file cannot be written: No space left on device";
// - DoesNotFit "at 720x576 the encoder cannot make the video small enough: 1,234,567 bytes, 34,567
//   over the target of 1,200,000 after 3 attempts; a size of at most 496x400 should fit";
// - Cancelled "the making was cancelled".
MadeFile MakeFile(const MakeFileRequest& request, std::span<const int> output_fds, const std::string& stats_folder,
                  const MakeProgressCallback& progress, const std::atomic<bool>* cancel);

}  // namespace framefit
