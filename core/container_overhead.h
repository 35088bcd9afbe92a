#pragma once

// The bytes a container adds around its streams: headers, indexes and the framing of every packet.
// The model follows how ffmpeg's muxers lay out AVI, Matroska and MP4, counting frames and packets
// from the play time and the rates; its constants, each with where it comes from, are one table in
// container_overhead.cpp, measured against real files by scripts/study/measure-overhead (the measured
// errors are in docs/container-overhead.md).

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace framefit {

inline constexpr long double BytesPerKbps = 125;  // 1000 bit / 8

enum class Container { Avi, Matroska, Mp4 };

// Reads a container as people name it, letters in any case, blanks around allowed: "avi" -> Avi;
// "mkv" or "matroska" -> Matroska; "mp4" -> Mp4.
// Anything else throws PlanError: "The container \"ogg\" is not one of AVI, Matroska or MP4: write
// avi, mkv or mp4."
Container ParseContainer(std::string_view text);

// How the command line and the JSON write a container: "avi", "mkv", "mp4".
const char* ContainerKey(Container container);

// How people read it: "AVI", "Matroska", "MP4".
const char* ContainerName(Container container);

// The audio codecs whose packets the model can count; any other counts as Other.
enum class AudioCodec { Mp3, Ac3, Aac, Other, Mp2, Eac3, Dts, Opus };

struct AudioTrack {
  // Constructors rather than an aggregate, so that {128, AudioCodec::Mp3, 44100} stays complete
  // for the compiler's missing-initializer check as members are added.
  AudioTrack() = default;
  AudioTrack(double kbps, AudioCodec codec = AudioCodec::Other, std::int32_t sample_rate = 0)
      : Kbps(kbps), Codec(codec), SampleRate(sample_rate) {}

  double Kbps = 0.0;                   // kbit/s of 1000 bit/s
  AudioCodec Codec = AudioCodec::Other;
  std::int32_t SampleRate = 0;        // Hz; 0 when not known
  // The track's whole size in bytes where it is known rather than its bitrate (an existing audio
  // file's stream, or a size typed as one); the plan then takes these bytes and works Kbps out
  // from them and the play time.
  std::optional<std::int64_t> StreamBytes;
};

// Reads a codec as the command line names it, letters in any case: "mp3", "mp2", "ac3", "eac3",
// "aac", "dts", "opus"; anything else throws PlanError: "The audio codec \"wma\" is not one the
// plan counts packets of: write mp3, mp2, ac3, eac3, aac, dts or opus."
AudioCodec ParseAudioCodec(std::string_view text);

// How the command line and the JSON write a codec: "mp3", ..., and "other" for Other.
const char* AudioCodecKey(AudioCodec codec);

// How people read it: "MP3", "MP2", "AC-3", "E-AC-3", "AAC", "DTS", "Opus", and "other codec".
const char* AudioCodecName(AudioCodec codec);

// Audio packets a second: the sample rate over the samples in one frame, which is one packet in
// every container: MP3 and MP2 1152 (MP3 576 below 32 kHz, where MPEG-2 and 2.5 frames are half
// as long), AC3 and E-AC3 1536, AAC 1024, DTS 512, Opus 960 (its usual 20 ms frame). An unknown
// sample rate counts as 48 kHz, and an unknown codec as AAC at 48 kHz, 46.875 packets a second:
// more than MP3 or AC3 give, so the overhead errs on the large side.
// AudioPacketsPerSecond({128, Mp3, 44100}) -> 38.28125; ({192, Ac3, 0}) -> 31.25; ({768, Dts, 48000}) -> 93.75.
long double AudioPacketsPerSecond(const AudioTrack& track);

// Who writes a Matroska file: ffmpeg, or mkvmerge (which laces audio frames into shared blocks
// and reserves room for its index up front). AVI and MP4 are always counted as ffmpeg writes them.
enum class Muxer { Ffmpeg, Mkvmerge };

// How the command line and the JSON write a muxer: "ffmpeg", "mkvmerge"; ParseMuxer reads them back
// in any case, and anything else throws PlanError: "The muxer \"x\" is not one the plan knows:
// write ffmpeg or mkvmerge."
const char* MuxerKey(Muxer muxer);
Muxer ParseMuxer(std::string_view text);

// What the overhead depends on besides the video bitrate.
struct StreamLayout {
  StreamLayout() = default;
  StreamLayout(Container container, long double seconds, long double frame_rate, std::vector<AudioTrack> audio)
      : FileContainer(container), Seconds(seconds), FrameRate(frame_rate), Audio(std::move(audio)) {}

  Container FileContainer = Container::Avi;
  long double Seconds = 0.0L;     // play time, more than 0
  long double FrameRate = 0.0L;  // video frames a second, more than 0
  std::vector<AudioTrack> Audio;  // in any number, none for a video without sound
  // Whether the video has B-frames: MP4 then stores a composition offset for nearly every frame.
  // Not knowing, count them: the overhead then errs on the large side. XviD's B-frames, as ffmpeg
  // writes them, keep one offset for all frames: count XviD as without.
  bool BFrames = true;
  Muxer FileMuxer = Muxer::Ffmpeg;
};

// The container's bytes for one video stream of video_kbps and the audio tracks over the play
// time, rounded up to a whole number (kept in extended precision, so that absurd inputs give a
// huge number rather than an error); the file's size is this plus the bytes of the streams.
// It depends on the video bitrate only a little (in AVI past 1 GiB, in MP4 past 4 GiB and through
// MP4 chunks of at most 1 MiB), never by more than the bitrate's own bytes, so the predicted total
// grows with the bitrate.
// 60 s at 25 fps, 300 kbit/s, no audio: AVI 43,810, Matroska 13,520 (by mkvmerge 18,280), MP4
// 19,906 bytes, or 7,906 without B-frames (ffmpeg's files of x264 without B-frames: 42,604, 11,732,
// by mkvmerge 17,006, and 6,957). 5400 s at 25 fps, 1000 kbit/s, 192 kbit/s AC3: AVI 7,368,940,
// Matroska 2,212,370, MP4 3,525,290.
// Expects seconds and frame_rate above 0 and finite, and kbps of at least 0; the caller checks them.
// The work is bounded: MP4's packet pattern is laid out for at most 100,000 packets.
long double ContainerOverheadBytes(const StreamLayout& layout, long double video_kbps);

}  // namespace framefit
