#pragma once

// The messages between a program and framefit-measure-worker, each one message of a
// SOCK_SEQPACKET socket pair and made of the pieces the analysis's are (process/wire.h:
// WireWriter, WireReader). Each starts with a kind byte; none is longer than MaxMessageBytes.
// Program to worker: a measurement, a border detection or a making (the output file's descriptor
// beside it, SCM_RIGHTS). Worker to program: "started" when it takes the request (the program's
// deadline counts from there), any number of progress messages, then the one answer to the request.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "measure_client/make_result.h"
#include "measure_client/measure_result.h"

namespace framefit {

// The measuring worker's address space: the samples' frames take up to 320 MiB
// (SampleMemoryBytes), and every encoder thread its stack and heap; far below what a machine that encodes video has.
inline constexpr std::uint64_t MeasureWorkerAddressSpaceBytes = std::uint64_t{4} << 30;
// A measurement that ran out of it (4 GiB), whether the worker ended over it or the engine stopped.
inline constexpr char MeasureOutOfMemoryText[] = "the measuring worker ran out of its 4 GiB of memory";

// What a measurement's samples hold at most, which the worker keeps to (measure/sample_plan.h) and
// the programs check its progress against:
// - SampleCount samples of the film;
// - their frames are held decoded when they take SampleMemoryBytes or less together, else decoded
//   again from the film's packets each time they are read, so that a 1920x1080 source keeps within
//   its 600 MB goal;
// - their frames take SampleDecodeBytes together, held or decoded again: a sample is shortened
//   where they would take more (a 3840x2160 film at 60 frames a second, not one at 25), but never
//   below one frame; the decoding and encoding a row does grow with it;
// - a larger frame than MaxPicturePixels is taken for a damaged file rather than decoded: 16384 x
//   16384, beyond every video format in use (8K is 7680 x 4320).
inline constexpr int SampleCount = 6;
inline constexpr std::uint64_t SampleMemoryBytes = 320ull << 20;
inline constexpr std::uint64_t SampleDecodeBytes = 4ull << 30;
inline constexpr std::int64_t MaxPicturePixels = std::int64_t{16384} * 16384;

struct BorderRequest {
  std::string Path;
  std::uint32_t Jobs = 0;
  bool operator==(const BorderRequest&) const = default;
};

// How far a measurement is. The first message comes once the samples are decoded (Done 0): it
// tells the program how much work the rows are (SampleFrames frames of PicturePixels pixels
// each), from which it sets the deadline; then one after each row. Total is the rows planned so
// far: it grows as the search over the table refines (measure/size_search.h), never backwards.
// Rows are the Done rows measured so far, in the order of the request's sizes, each marked by the
// engine's rule over those rows alone: what a cancelled measurement can still show.
struct MeasureProgress {
  std::uint32_t Done = 0;
  std::uint32_t Total = 0;
  std::uint32_t SampleFrames = 0;
  std::uint64_t PicturePixels = 0;
  std::vector<MeasuredSize> Rows;
  bool operator==(const MeasureProgress&) const = default;
};

// The worker's first answer to a request: it has taken it and starts on the file.
struct MeasureStarted {
  bool operator==(const MeasureStarted&) const = default;
};

using WorkerRequest = std::variant<MeasureRequest, BorderRequest, MakeFileRequest>;
using WorkerAnswer = std::variant<MeasureStarted, MeasureProgress, MeasureResult, BorderResult, MakeProgress, MakeResult>;

std::string EncodeWorkerRequest(const WorkerRequest& request);
WorkerRequest DecodeWorkerRequest(std::string_view payload);  // throws WireError, also above MaxMessageBytes
std::string EncodeWorkerAnswer(const WorkerAnswer& answer);
WorkerAnswer DecodeWorkerAnswer(std::string_view payload);  // throws WireError (also above MaxMessageBytes); Decode(Encode(a)) == a

}  // namespace framefit
