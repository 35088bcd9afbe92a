#pragma once

// The samples of a film, decoded once: the frames that border detection and the measurement of
// sizes both work on.

#include <atomic>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure_client/measure_result.h"
#include "measure_client/measure_wire.h"
#include "measure/av_handles.h"

namespace framefit {

// A measurement or a border detection that cannot go on: its stop and the sentence to show
// (MeasureResult::Reason).
class MeasureFailure : public std::runtime_error {
 public:
  MeasureFailure(MeasureStop stop, const std::string& reason) : std::runtime_error(reason), Stop(stop) {}
  MeasureStop Stop;
};

// The packets one sample decodes from, kept when the samples' decoded frames would not fit in
// SampleMemoryBytes: from the key frame at or before its start through the packet that gave its
// last frame, each as it was sent to the decoder.
struct KeptSample {
  std::vector<PacketHandle> Packets;
  std::int64_t Start = 0;   // in the stream's time base: the frames decoded before it are dropped
  std::int64_t Frames = 0;  // the frames taken from Start on
};

struct SampleSet {
  std::int32_t Width = 0;   // the stored frame
  std::int32_t Height = 0;
  AVRational FrameRate{25, 1};    // av_guess_frame_rate's; 25/1 when the file gives none
  AVRational PixelAspect{1, 1};   // the stream's sample aspect ratio; 1/1 when it gives none
  std::vector<MeasureSample> Samples;  // where each sample starts, and the seconds of frames it gave
  std::int64_t FrameCount = 0;         // every sample's frames together
  // Every sample's frames in film order (yuv420p, Width x Height, pts 0, 1, 2, ...) when they fit
  // in SampleMemoryBytes; else empty, and Kept holds what they decode from, for SampleFrames.
  std::vector<FrameHandle> Frames;
  std::vector<KeptSample> Kept;
  ParametersHandle Decoding;           // the video stream's, to decode Kept with
  AVRational TimeBase{1, 25};          // the video stream's, which Kept's times are in
  // Sentences for a result built from less than was planned (MeasureResult::Warnings).
  std::vector<std::string> Warnings;
};

// The sample frames one after another in film order, as each pass of a row and the comparison read
// them: a new reference to a held frame, or a frame decoded again from the kept packets on this
// reader's own decoder (one thread: the rows already run side by side). One reader per user.
class SampleFrames {
 public:
  // Throws MeasureFailure(CannotDecode) when the kept packets' decoder cannot be opened, std::bad_alloc.
  explicit SampleFrames(const SampleSet& samples);
  // The next frame (yuv420p, Width x Height, pts its number from 0), nullptr after the last. Throws
  // MeasureFailure(CannotDecode) "its samples decode to fewer frames than they did" when the kept
  // packets give fewer frames the second time; std::bad_alloc.
  FrameHandle Next();

 private:
  FrameHandle NextKept();

  const SampleSet& Samples;
  std::int64_t Given = 0;
  CodecHandle Decoder;
  ScalerHandle Scaler;
  FrameHandle Decoded;
  std::size_t Sample = 0;       // the kept sample being decoded
  std::size_t Packet = 0;       // its next packet to send
  std::int64_t Taken = 0;       // its frames given so far
  bool Drained = false;         // its decoder was told the packets ended
};

// Opens the file as itself alone (measure/file_input.h), plans the samples (measure/sample_plan.h) from its video stream's play time
// and frame rate, and decodes each: a seek to the key frame at or before its start, then
// FramesPerSample frames from its start on (fewer where the film ends first). The frames are held
// when they take held_bytes or less together, else the
// packets they decode from are kept (a 1920x1080 film: 300 frames of 3.1 MB, 20 to 40 MB of
// packets at the bitrates films have), each such sample beginning at the key frame the seek found
// (its Start moved back) when that lies after every frame decoded before it, so that reading it
// again decodes no frame it drops. Frames in another pixel format or size are converted to yuv420p at the stored size (swscale, bicubic). Packets
// the decoder refuses are skipped, unless it could not allocate (std::bad_alloc). threads: the decoder's threads (0: the library's choice).
// cancel, when given, is read between packets. A file whose frames end before its index says (cut
// short, or shrunk while it was read) gives fewer frames than planned. When the seconds that do
// decode (MinimumFilmSeconds or more) plan more frames than that, the samples are planned again
// over them and Warnings says "the file ends at 20.04 s where its index says 77.00 s: the samples
// are taken from the 20.04 s that decode"; else, short by more than a frame a sample, Warnings says
// "the samples hold 0.90 s of frames where 12.00 s were planned: the file ends before its index
// says, so the measurement rests on less".
// Throws MeasureFailure:
// - CannotDecode "the file cannot be opened: <the system's or the library's words>", "a playlist,
//   not a video file", "the file cannot be read: <the library's words>", "no decoder for its video
//   (<codec>)", "its video cannot be decoded: <the library's words>", "its video has no frame
//   size", "its frame of <w>x<h> is too large to measure" (above MaxPicturePixels),
//   "no frame of its video could be decoded";
// - TooShort "only 0.90 s of its frames could be decoded where 12.00 s were planned, less than the
//   1.275 needed to tell the sizes apart" (under half the frames planned and below
//   MinimumSampledSeconds);
// - NoVideo "the file has no video";
// - TooShort "its play time is not known, so it cannot be sampled", "it is too short to take
//   samples from: 1.00 seconds, less than the 1.5 needed";
// - Cancelled "the measurement was cancelled".
// held_bytes: what the frames may take held (SampleMemoryBytes but in tests).
SampleSet DecodeSamples(const std::string& path, int threads, const std::atomic<bool>* cancel,
                        std::uint64_t held_bytes = SampleMemoryBytes);

// What tells one file's content from another's without reading it: a file replaced under the same
// name (renamed over, or rewritten in place) differs in one of these.
struct FileIdentity {
  std::uint64_t Device = 0;
  std::uint64_t Inode = 0;
  std::int64_t Bytes = 0;
  std::int64_t ModifiedSeconds = 0;
  std::int64_t ModifiedNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the file at path as stat sees it (following links); nullopt when it cannot be
// read.
std::optional<FileIdentity> IdentityOf(const std::string& path);

// The samples of the last file decoded, kept for the next request on the same file: border
// detection and then the measurement decode the film once.
class SampleCache {
 public:
  // DecodeSamples(path, threads, cancel), or the set kept from the last call on the same file (the
  // same IdentityOf, whatever its name) with the same threads; a failure keeps nothing, and so does
  // a file whose identity cannot be read.
  const SampleSet& Get(const std::string& path, int threads, const std::atomic<bool>* cancel);

 private:
  std::optional<FileIdentity> Identity;
  int Threads = 0;
  std::optional<SampleSet> Samples;
};

// Throws MeasureFailure(Cancelled) when cancel is given and set.
void ThrowIfCancelled(const std::atomic<bool>* cancel);

}  // namespace framefit
