#pragma once

// How much a measurement does at once: the rows encoded side by side and the threads that decode
// the samples, within what the process's address-space limit (the measuring worker's
// MeasureWorkerAddressSpaceBytes) allows, estimated from each row's pixels. No media library here.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "measure_client/measure_result.h"

namespace framefit {

// The address space one row may take while it is measured: its thread (an 8 MiB stack and a 64 MiB
// glibc heap), the encoder's own (libx265's thread pool, libsvtav1's buffers: about 450 MB whatever the
// size), the encoder's and decoder's frames, growing with the row's pixels, and the
// comparison's, growing with the measured picture's. Measured as the peak address space above the
// decoded samples of one row of two passes (glibc's heaps capped as in the worker) at 640x360,
// 1920x1080 and 3840x2160 from a 3840x2160 source, and at 640x360 from smaller ones, with a margin
// of about a tenth: RowMemoryBytes(Xvid, 3840x2160, 3840 * 2160) is 515 MiB (385 MB measured, and
// the thread's 72 MiB).
std::uint64_t RowMemoryBytes(MeasureCodec codec, FrameSize size, std::uint64_t picture_pixels);

// The rows measured at once: wanted, lowered to what the address space left (limit - in_use)
// holds of rows of row_bytes each, and never below 1 (a row too large even alone is tried, and
// fails as OutOfMemory). limit 0: no limit.
// RowsAtOnce(4, 4 GiB, 600 MiB, 1800 MiB) -> 1; (4, 4 GiB, 600 MiB, 515 MiB) -> 4; (4, 0, ...) -> 4.
std::size_t RowsAtOnce(std::size_t wanted, std::uint64_t limit, std::uint64_t in_use, std::uint64_t row_bytes);

// The threads the samples are decoded with for the request's jobs: jobs, at most MaxDecoderThreads
// (FFmpeg's own cap on its automatic choice; a decoder thread beyond it only costs memory, a frame
// of the film each); 0 stays 0, the library's choice. DecoderThreads(256) -> 16.
inline constexpr int MaxDecoderThreads = 16;
int DecoderThreads(std::uint32_t jobs);

// The resident memory the measuring worker may take, its rows and all: its share of the 600 MB goal
// for the measurement's process tree, less the 20 MB of the program that runs it and 60 MB for what
// glibc's heaps keep beyond the rows' estimates (at 560 MiB a 1920x1080 film's x264 rows peaked at
// 569 MiB in the worker; at 520 MiB, 545 MB, its av1 rows at 586 MB).
inline constexpr std::uint64_t MeasureWorkerResidentBytes = 520'000'000;

// The resident memory one row takes while it is measured, above the samples: its encoder's frames
// and lookahead, growing with the row's pixels, and the decoding and comparison of the picture's.
// Fitted to the peak resident memory of one row (tests/bench/row_memory, docs/benchmarks.md) of a
// 1920x1080 film at 640x352, 1280x720 and 1920x1080: x264 73, 185 and 379 MB; XviD 33, 45 and 84;
// x265 104, 240 and 441; av1 80, 203 and 390 (libsvtav1 on its one thread; on two it took 136, 361
// and 677). RowResidentBytes(X264, 1920x1080, 1920 * 1080) -> 385,248,000 (379 MB measured).
std::uint64_t RowResidentBytes(MeasureCodec codec, FrameSize size, std::uint64_t picture_pixels);

// The most a row keeps of its sample frames scaled to its size, from its first pass for the passes
// after it: a 608x448 row's 300 frames (12 s at 25 fps). Scaling the frames again in each pass cost
// about 40 % of what XviD's encode of them did (ffmpeg, 600 frames of 640x480 at 432x320: 0.14 s
// scaling, 0.37 s encoding), and a row makes two to four passes.
inline constexpr std::uint64_t RowKeptFrameLimit = 128ull << 20;

// The bytes a row at size keeps of its frames scaled, each a yuv420p frame of size (its lines
// padded to 64 bytes, and 4 KiB for its buffer and AVFrame); 0 where they would take more than
// limit, and the row scales in each pass. RowKeptFrameBytes({432, 320}, 300) -> 65,740,800;
// ({1280, 720}, 300) -> 0.
std::uint64_t RowKeptFrameBytes(FrameSize size, std::int64_t frames, std::uint64_t limit = RowKeptFrameLimit);

// glibc's heaps set up for measuring, before the process starts a thread:
// - at most 4 arenas: glibc gives each thread that allocates one of its own, each reserving 64 MiB
//   of address space, and the encoders' threads would spend the address-space limit on them;
// - blocks of 1 MiB and more (a 1280x720 frame) mapped on their own and given back when freed:
//   glibc's threshold otherwise rises to the largest block freed, and a large row's frames then
//   stay in its thread's heap after it, beside the next rows' own;
// - a heap's free top given back only beyond 4 MiB: setting the first threshold leaves this one at
//   128 KiB, and each frame freed and allocated again then went back to the system and faulted in
//   anew (858,380 page faults in a measurement of the two-minute 640x480 clip, 90,064 with it, and
//   about a tenth less processor time; docs/benchmarks.md). A finished row's memory goes back with
//   malloc_trim.
void SetUpMeasuringHeap();

// This process's address-space limit (RLIMIT_AS), 0 when it has none.
std::uint64_t AddressSpaceLimit();
// The address space and the resident memory this process takes now (/proc/self/statm); nullopt
// where it cannot be read.
std::optional<std::uint64_t> AddressSpaceInUse();
std::optional<std::uint64_t> ResidentInUse();
// What the measuring worker takes before its rows when AddressSpaceInUse cannot say: its libraries
// and heaps (about 260 MiB measured) and the samples at most (SampleMemoryBytes).
std::uint64_t AddressSpaceBeforeRows();
// What it holds resident before its rows when ResidentInUse cannot say: its libraries and heaps
// (about 100 MB measured) and the samples at most.
std::uint64_t ResidentBeforeRows();

}  // namespace framefit
