#include "measure/memory_bound.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "measure_client/measure_wire.h"

namespace framefit {
namespace {

constexpr std::uint64_t MiB = 1 << 20;
constexpr std::uint64_t MB = 1'000'000;

struct RowCost {
  std::uint64_t Base;           // bytes, whatever the size
  std::uint64_t PerRowPixel;    // bytes for each pixel of the row

  std::uint64_t Of(FrameSize size) const {
    return Base + static_cast<std::uint64_t>(size.Width) * static_cast<std::uint64_t>(size.Height) * PerRowPixel;
  }
};

// A row's costs by its codec, both above the samples:
// - Address: the peak address space of one row, from 3840x2160 sources: xvid 385 MB at 3840x2160,
//   127 MB at 1920x1080; x264 1060 and 333 MB; x265 1634 and 630 MB (a 640x360 row from a 640x360
//   source: xvid 11 MB, x264 54 MB, x265 289 MB); av1, libsvtav1 on its one thread, from a
//   1920x1080 source (tests/bench/row_memory): 474, 608, 800 and 1855 MB at 640x352, 1280x720,
//   1920x1080 and 3840x2160;
// - Resident: fitted to the figures of memory_bound.h so that no row measured took more than
//   RowResidentBytes says.
struct CodecCosts {
  RowCost Address;
  RowCost Resident;
};

CodecCosts CostsOf(MeasureCodec codec) {
  switch (codec) {
    case MeasureCodec::Xvid:
      return {{16 * MiB, 48}, {4 * MB, 28}};
    case MeasureCodec::X264:
      return {{64 * MiB, 128}, {12 * MB, 168}};
    case MeasureCodec::X265:
      return {{320 * MiB, 180}, {40 * MB, 195}};
    case MeasureCodec::Av1:
      break;
  }
  return {{448 * MiB, 192}, {24 * MB, 172}};
}

// The decoder of the samples' packets (its reference frames) and the comparison's scaled-back
// frame and filter buffers, for each pixel of the picture.
constexpr std::uint64_t ResidentPicturePixelBytes = 12;

// A row's thread: its stack and the heap glibc gives it.
constexpr std::uint64_t RowThreadBytes = 72 * MiB;
// The comparison's scaled-back frame, filter buffers and source views, for each measured pixel.
constexpr std::uint64_t ComparedPixelBytes = 6;

}  // namespace

std::uint64_t RowMemoryBytes(MeasureCodec codec, FrameSize size, std::uint64_t picture_pixels) {
  return RowThreadBytes + CostsOf(codec).Address.Of(size) + picture_pixels * ComparedPixelBytes;
}

std::uint64_t RowResidentBytes(MeasureCodec codec, FrameSize size, std::uint64_t picture_pixels) {
  return CostsOf(codec).Resident.Of(size) + picture_pixels * ResidentPicturePixelBytes;
}

std::size_t RowsAtOnce(std::size_t wanted, std::uint64_t limit, std::uint64_t in_use, std::uint64_t row_bytes) {
  if (limit == 0) return std::max<std::size_t>(wanted, 1);
  const std::uint64_t left = limit > in_use ? limit - in_use : 0;
  const std::uint64_t fit = left / std::max<std::uint64_t>(row_bytes, 1);
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(fit, 1, std::max<std::size_t>(wanted, 1)));
}

int DecoderThreads(std::uint32_t jobs) { return static_cast<int>(std::min<std::uint32_t>(jobs, MaxDecoderThreads)); }

std::uint64_t RowKeptFrameBytes(FrameSize size, std::int64_t frames, std::uint64_t limit) {
  const std::uint64_t line = (static_cast<std::uint64_t>(size.Width) + 63) / 64 * 64;
  const std::uint64_t frame = line * static_cast<std::uint64_t>(size.Height) * 3 / 2 + 4096;
  const std::uint64_t kept = frame * static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
  return kept <= limit ? kept : 0;
}

void SetUpMeasuringHeap() {
  mallopt(M_ARENA_MAX, 4);
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
}

std::uint64_t AddressSpaceLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return limit.rlim_cur;
}

namespace {

// Field number field (0: the address space, 1: resident) of /proc/self/statm, in bytes.
std::optional<std::uint64_t> StatmBytes(int field) {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  for (int i = 0; i <= field; ++i) {
    if (!(statm >> pages)) return std::nullopt;
  }
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<std::uint64_t> AddressSpaceInUse() { return StatmBytes(0); }
std::optional<std::uint64_t> ResidentInUse() { return StatmBytes(1); }

std::uint64_t AddressSpaceBeforeRows() { return 256 * MiB + SampleMemoryBytes; }
std::uint64_t ResidentBeforeRows() { return 100 * MiB + SampleMemoryBytes; }

}  // namespace framefit
