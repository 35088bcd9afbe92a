// The memory one measured row takes, for fitting RowResidentBytes and RowMemoryBytes
// (measure/memory_bound.h):
//   row_memory FILE CODEC WIDTHxHEIGHT [KBPS]
// decodes FILE's samples as the measuring worker does, then measures the one row on this thread and
// prints "samples <MB> row <MB> address <MB> seconds <s>": the peak resident memory (VmHWM) after
// the samples, its growth while the row was measured, and the peak address space's (VmPeak).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

#include "measure/measure_row.h"
#include "measure/memory_bound.h"
#include "measure/samples.h"
#include "measure_client/measure_result.h"

namespace {

// A peak of this process so far from /proc/self/status, "VmHWM:" (resident) or "VmPeak:" (address
// space), in MB (1e6 bytes).
double PeakMegabytes(const std::string& peak) {
  std::ifstream status("/proc/self/status");
  std::string key;
  double kib = 0;
  while (status >> key) {
    if (key == peak) {
      status >> kib;
      break;
    }
    status.ignore(4096, '\n');
  }
  return kib * 1024 / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace framefit;
  if (argc < 4) {
    std::fprintf(stderr, "usage: row_memory FILE CODEC WIDTHxHEIGHT [KBPS]\n");
    return 2;
  }
  av_log_set_level(AV_LOG_QUIET);
  SetUpMeasuringHeap();  // as the measuring worker does
  const std::optional<MeasureCodec> codec = CodecFromName(argv[2]);
  FrameSize size{};
  if (!codec || std::sscanf(argv[3], "%dx%d", &size.Width, &size.Height) != 2) return 2;
  const std::int64_t bits_per_second = (argc > 4 ? std::stoll(argv[4]) : 4000) * 1000;
  const SampleSet samples = DecodeSamples(argv[1], 1, nullptr);
  const double before = PeakMegabytes("VmHWM:");
  const double address_before = PeakMegabytes("VmPeak:");
  const RowJob job{samples, *codec, "", bits_per_second, {samples.Width, samples.Height, 0, 0}, "/tmp", nullptr, nullptr};
  const auto started = std::chrono::steady_clock::now();
  MeasureRow(job, size, 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("samples %.0f row %.0f address %.0f seconds %.1f\n", before, PeakMegabytes("VmHWM:") - before,
              PeakMegabytes("VmPeak:") - address_before, seconds);
  return 0;
}
