#pragma once

// The making of a file as the programs and the measuring worker both see it: what is asked
// (MakeFileRequest), how far it is (MakeProgress) and how it ended (MakeResult). The engine itself is
// encode/make_file.h; these travel between the programs and framefit-measure-worker
// (measure_client/measure_wire.h), the descriptors of the output files (one a part) beside the request.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/container_overhead.h"
#include "core/crop.h"
#include "core/target_size.h"
#include "core/size_math.h"
#include "measure_client/measure_result.h"

namespace framefit {

// How a making ended: Complete, or short of a file. CannotRead to Cancelled are the engine's
// (encode/make_file.h); TimedOut to Killed only the programs give, when the worker did not answer.
enum class MakeStop : std::uint8_t {
  Complete = 0,
  CannotRead = 1,
  CannotHold = 2,
  MissingEncoder = 3,
  CannotEncode = 4,
  CannotWrite = 5,
  DoesNotFit = 6,
  OutOfMemory = 7,
  Cancelled = 8,
  TimedOut = 9,
  Crashed = 10,
  Filtered = 11,
  WorkerUnavailable = 12,
  Killed = 13,
};

// Second passes at most: the first at the plan's bit/s, then at most four corrected by what the
// attempts before missed. Two-pass XviD and x264 land within 2 % of their rate on real footage
// (docs/container-overhead.md), so one correction nearly always does; XviD's second pass goes further
// over its rate the larger the picture and shrinks far less than the bit/s asked (a minute of
// 640x480 footage: 7.0 MB at 650 kbit/s, 5.9 at 450, 4.9 at 250; its coarsest quantizer would
// spend a tenth of that), and the correction comes to it in four or five. One that shrinks no
// further ends sooner (Stuck, measure/rate_correction.h). The measurement corrects a row's
// second pass on the samples the same way.
inline constexpr int MaxMakeAttempts = 5;

// Audio files a making takes beside the film: more than a film's tracks would ever be.
inline constexpr std::size_t MaxAudioFiles = 16;

// An audio track encoded again: its codec, one of those the engine encodes (MakeAudioCodecs), and its
// bit/s.
struct AudioEncoding {
  AudioCodec Codec = AudioCodec::Mp3;
  std::int64_t BitsPerSecond = 0;      // above 0
  bool operator==(const AudioEncoding&) const = default;
};

// The audio codecs a making encodes into, with the libavcodec encoder each takes (AudioEncoderName).
inline constexpr AudioCodec MakeAudioCodecs[] = {AudioCodec::Mp3, AudioCodec::Mp2, AudioCodec::Ac3, AudioCodec::Aac,
                                                 AudioCodec::Opus};

// The libavcodec encoder of a codec the making encodes audio into (MakeAudioCodecs): Mp3 ->
// "libmp3lame", Aac -> "aac", Opus -> "libopus", Ac3 -> "ac3", Mp2 -> "mp2"; any other -> "".
std::string_view AudioEncoderName(AudioCodec codec);

// The film at Path made into Parts files, their descriptors sent beside the request (each open for
// writing, seekable, empty), as encode/make_file.h says.
struct MakeFileRequest {
  std::string Path;
  MeasureCodec Codec = MeasureCodec::X264;
  FrameSize Size;                      // even width and height
  std::optional<CropRect> Crop;        // inside the stored frame; none: all of it
  Container FileContainer = Container::Matroska;
  std::int64_t BitsPerSecond = 0;      // the video's: the first pass's, and the rate a film without a target is held to
  // The second pass's at the first attempt, at most BitsPerSecond; 0: BitsPerSecond. The measured
  // row's last ask (MakeStartBitsPerSecond), so that a film begins where its samples came to the rate.
  std::int64_t StartBitsPerSecond = 0;
  std::int64_t TargetBytes = 0;        // 0: no target; else each part must come out at or under it
  bool KeepAudio = true;               // the source's audio tracks, or none
  std::optional<AudioEncoding> AudioAs;  // each kept track encoded again so; none: copied as it is
  // Files whose audio streams go in after the film's kept tracks, copied as they are (at most
  // MaxAudioFiles).
  std::vector<std::string> AudioFiles;
  int Parts = 1;                       // 1 to MaxParts: the film split at equal play times
  std::uint32_t Jobs = 0;              // the encoder's and decoder's threads; 0: the libraries' choice
  std::string Preset;                  // one of PresetNames(Codec); empty: the library's default
  bool Verify = false;                 // the made file compared with the source over its whole length; one part only
  bool operator==(const MakeFileRequest&) const = default;
};

// The second pass's bit/s at the first attempt of a film made at size and bits_per_second, after a
// measurement at measured_bits_per_second with the same codec and preset gave rows: the row's last
// ask scaled to bits_per_second, rounded down, where the samples made that row again below its
// target; 0 (begin at bits_per_second) where they did not, or the size was not measured. XviD's second
// pass spends more than it is asked the larger the picture; the samples have already found how much
// less to ask, and a film begun there is made in one second pass where it took three.
// MakeStartBitsPerSecond(rows with 304:224 asked 361173, 400000, {304, 224}, 928316) -> 838206
// (928316 x 361173 / 400000); 304:224 asked 400000 -> 0; a size not among rows -> 0.
std::int64_t MakeStartBitsPerSecond(const std::vector<MeasuredSize>& rows, std::int64_t measured_bits_per_second,
                                    FrameSize size, std::int64_t bits_per_second);

// The pass of a making's progress that compares the made file with its source (after its last
// encoding pass, at the last attempt's number).
inline constexpr int VerifyPass = 3;

struct MakeProgress {
  int Attempt = 1;                     // of the second pass: 1, then 2, ... up to MaxMakeAttempts
  int Pass = 1;                        // 1 or 2, of Passes; VerifyPass while the made file is compared
  int Passes = 2;                      // 1 for an encoder that has no two-pass mode (libsvtav1)
  std::int64_t Frames = 0;             // encoded in this pass so far
  std::int64_t TotalFrames = 0;        // the play time times the frame rate, as the file states it
  bool operator==(const MakeProgress&) const = default;
};

// What the encoder was set to for the file, beyond the request (measure/encoder.h's
// FilmEncoderSettings in the worker): what framefit-cli --print-command writes out.
struct MadeVideoSettings {
  std::int32_t FrameRateNum = 25;      // the film's frame rate, as the encoder took it
  std::int32_t FrameRateDen = 1;
  std::int32_t PixelAspectNum = 1;     // the pixel aspect written into the stream
  std::int32_t PixelAspectDen = 1;
  std::int32_t KeyFrameInterval = 0;   // frames
  std::int32_t Threads = 0;            // 0: the library's choice
  bool operator==(const MadeVideoSettings&) const = default;
};

struct MakeResult {
  MakeStop Stop = MakeStop::Complete;
  std::string Reason;                  // a sentence when Stop is not Complete, else empty
  std::int64_t Bytes = 0;              // all parts together
  std::vector<std::int64_t> PartBytes; // each part's, in order; none when Stop is not Complete
  std::int64_t VideoBytes = 0;         // its video packets'
  std::int64_t Frames = 0;
  std::int64_t BitsPerSecond = 0;      // asked of the encoder in the last attempt
  double AchievedVideoBitsPerSecond = 0.0;
  int Attempts = 0;                    // of the second pass
  double SecondsTaken = 0.0;           // in the worker, from the request to the answer
  MadeVideoSettings Video;             // when Complete
  std::optional<double> Ssim;          // the made file's against its source's frames, when Complete and Verify asked
  bool operator==(const MakeResult&) const = default;
};

}  // namespace framefit
