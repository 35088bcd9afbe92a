#pragma once

// One pass of a video encoder, and the settings a film is encoded with (FilmEncoderSettings): the
// measurement's rows and the making take them from the same place, since a measured best holds
// only for the settings it was measured with. libavcodec's encoder for the codec (EncoderName),
// library defaults apart from what FilmEncoderSettings sets. This is also where libxvid's global
// set-up is guarded: every XviD encoder of the process must be opened and fed through Encoder.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "measure_client/measure_result.h"
#include "measure/av_handles.h"

namespace framefit {

// How each size is encoded: two passes at the target bitrate (the second reading the first's
// statistics), as the encode the measurement informs would be made; libsvtav1 in this libavcodec
// has no two-pass mode and gets one pass. Constant-quantizer encodes read at the target bitrate
// picked no better in docs/measure-accuracy.md and took 5.3 encodes per size against 2.
enum class RateControl { OnePass, TwoPass };
inline constexpr RateControl MeasureRateControl = RateControl::TwoPass;

// The passes codec is encoded in: {1, 2} (the first and the second of two), or {0} (the only one)
// for libsvtav1 or under a one-pass MeasureRateControl.
std::vector<int> EncoderPasses(MeasureCodec codec);

struct EncoderSettings {
  MeasureCodec Codec = MeasureCodec::Xvid;
  FrameSize Size;                // even, above 0; the frames given are yuv420p at this size
  AVRational FrameRate{25, 1};   // the time base is its inverse: frames' pts count frames
  std::int64_t BitsPerSecond = 0;
  int Pass = 0;                  // one of EncoderPasses(Codec)
  // libx264's and libx265's statistics file: written by pass 1, read by pass 2 (the same path),
  // removed by RemoveEncoderStats. libxvid's statistics travel in memory instead (Encoder's stats),
  // though libxvid also writes a file of its own in /tmp.
  std::string StatsPath;
  int Threads = 1;               // the encoder's own threads; 0: the library's choice
  int KeyFrameInterval = 0;      // frames from one key frame to the next at most; 0: the library's
  AVRational PixelAspect{1, 1};  // the sample aspect ratio written into the stream
  bool GlobalHeader = false;     // the stream's headers in extradata, for Matroska and MP4
  std::string Preset;            // one of PresetNames(Codec); empty: the library's default
};

// A key frame at most every ten seconds, as XviD's and x264's own tools place them by default
// (x264's keyint of 250 at 25 fps): a player can seek, and the rate is not spent on needless key
// frames. libavcodec's own default, 12 frames, would reach libxvid (docs/measure-accuracy.md,
// "Encoder settings").
inline constexpr double KeyFrameSeconds = 10.0;

// The settings a film is encoded with at size, by the measurement's rows and by the making alike:
// the codec, its preset, the size, the frame rate (its time base), the bit/s, the threads and a
// key frame every round(KeyFrameSeconds x frame rate) frames (250 at 25 fps, 240 at 24000/1001).
// The pass, its statistics, the pixel aspect and the global header are the caller's.
EncoderSettings FilmEncoderSettings(MeasureCodec codec, const std::string& preset, FrameSize size,
                                    AVRational frame_rate, std::int64_t bits_per_second, int threads);

// The encoder option that takes settings' preset and its value: {"preset", "veryfast"} for x264,
// x265 and libsvtav1, {"me_quality", "6"} for libxvid; nullopt for the library's default.
std::optional<std::pair<std::string, std::string>> PresetOption(const EncoderSettings& settings);

// The files the passes leave at stats_path and beside it (libx264's .mbtree, libx265's .cutree,
// their .temp files), removed; one that is not there is no error.
void RemoveEncoderStats(const std::string& stats_path);

// The encoder of codec in this system's libavcodec.
// Throws MeasureFailure(MissingEncoder) "the encoder libx265 is not in this system's libavcodec".
const AVCodec* FindEncoder(MeasureCodec codec);

// "libxvid failed at 448x336: <the library's words>" (CannotDecode) for the library's error code;
// OutOfMemory (MeasureOutOfMemoryText) when the error is AVERROR(ENOMEM), or when system_error (errno
// after the failed call, cleared before it) is ENOMEM: an allocation inside failed, which the
// external encoders' wrappers put as "Generic error in an external library".
[[noreturn]] void ThrowEncoderFailure(MeasureCodec codec, FrameSize size, int error, int system_error);

class Encoder {
 public:
  // Opens the encoder for settings. stats holds libxvid's statistics: pass 1 appends to it, pass 2
  // reads it; it must outlive the encoder and not change while pass 2 runs (libavcodec keeps a
  // pointer into it). An XviD encoder opens only while no XviD frame is being encoded anywhere in
  // the process (libxvid's set-up at each opening rewrites tables the others read), so that encodes
  // run side by side agree with encodes run one at a time.
  // Throws as FindEncoder and ThrowEncoderFailure.
  Encoder(const EncoderSettings& settings, std::string& stats);

  // Gives it the next frame (pts counting frames from 0); nullptr ends the input. Throws as
  // ThrowEncoderFailure.
  void Send(const AVFrame* frame);
  // Puts the next packet it has ready into packet (which must be empty): false when none is ready
  // yet, or none is left after the end. After the end, call it until it gives false: only then are
  // pass 1's statistics complete.
  bool Receive(AVPacket& packet);

  // The opened codec: codec_id, extradata and time_base, for a decoder of its packets.
  const AVCodecContext& Context() const { return *Codec; }

 private:
  EncoderSettings Settings;
  std::string& Stats;
  CodecHandle Codec;
  bool Ended = false;
  bool StatsDone = false;
};

}  // namespace framefit
