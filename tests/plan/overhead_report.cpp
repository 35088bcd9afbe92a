// Compares the container overhead model with real files. Reads the measurement lines that
// scripts/study/measure-overhead writes, one file a line, tab-separated:
//   container  muxer  video-kind  frame-rate  nominal-kbps  seconds  file-bytes  video-bytes  video-frames  audio
// where video-kind is a codec and "-bf" (with B-frames) or "-ip" (without), and audio is "-" or
// codec:sample-rate:bytes:packets for each track, comma-separated. The
// prediction is the real bytes of the streams plus ContainerOverheadBytes for the nominal play time
// and frame rate and the streams' real bitrates. Prints a Markdown table of the errors, then the
// largest error for each container and play time; with --tolerance PERCENT it ends with 1 when any
// error is larger, after a closing "N passed, N failed" line.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "core/container_overhead.h"
#include "core/number_text.h"
#include "core/target_size.h"

namespace {

using framefit::AudioCodec;
using framefit::AudioTrack;
using framefit::StreamLayout;

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> fields;
  std::stringstream stream(text);
  std::string field;
  while (std::getline(stream, field, separator)) fields.push_back(field);
  return fields;
}

AudioCodec CodecNamed(const std::string& name) {
  if (name == "mp3") return AudioCodec::Mp3;
  if (name == "ac3") return AudioCodec::Ac3;
  if (name == "aac") return AudioCodec::Aac;
  return AudioCodec::Other;
}

// "25" -> 25, "24000/1001" -> 23.976...
long double FrameRate(const std::string& text) {
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos) return std::stold(text);
  return std::stold(text.substr(0, slash)) / std::stold(text.substr(slash + 1));
}

struct Row {
  std::string Container;
  std::string Muxer;
  std::string Video;
  std::string FrameRate;
  long double Seconds;
  long double VideoKbps;
  std::string Audio;
  std::int64_t Real;
  std::int64_t Predicted;
  long double ErrorPercent;
};

Row Evaluate(const std::string& line) {
  const std::vector<std::string> fields = Split(line, '\t');
  if (fields.size() != 10) throw std::runtime_error("a measurement line needs 10 fields: " + line);
  StreamLayout layout;
  layout.FileContainer = framefit::ParseContainer(fields[0]);
  layout.FileMuxer = framefit::ParseMuxer(fields[1]);
  // XviD's B-frames as ffmpeg writes them keep one composition offset (see StreamLayout).
  layout.BFrames = fields[2].ends_with("-bf") && !fields[2].starts_with("xvid");
  layout.FrameRate = FrameRate(fields[3]);
  layout.Seconds = std::stold(fields[5]);
  const std::int64_t file_bytes = std::stoll(fields[6]);
  std::int64_t stream_bytes = std::stoll(fields[7]);
  const long double video_kbps = static_cast<long double>(stream_bytes) * 8 / 1000 / layout.Seconds;
  std::string audio_names;
  if (fields[9] != "-") {
    for (const std::string& track_text : Split(fields[9], ',')) {
      const std::vector<std::string> parts = Split(track_text, ':');
      const std::int64_t bytes = std::stoll(parts[2]);
      stream_bytes += bytes;
      layout.Audio.push_back(AudioTrack{static_cast<double>(bytes * 8 / 1000.0L / layout.Seconds),
                                        CodecNamed(parts[0]), std::stoi(parts[1])});
      audio_names += (audio_names.empty() ? "" : "+") + parts[0];
    }
  }
  const std::int64_t predicted =
      stream_bytes + static_cast<std::int64_t>(framefit::ContainerOverheadBytes(layout, video_kbps));
  return Row{fields[0],
             fields[1],
             fields[2],
             fields[3],
             layout.Seconds,
             video_kbps,
             audio_names.empty() ? "none" : audio_names,
             file_bytes,
             predicted,
             (static_cast<long double>(predicted) / static_cast<long double>(file_bytes) - 1) * 100};
}

std::string Minutes(long double seconds) { return framefit::FormatFixed(seconds / 60, seconds < 60 ? 2 : 0); }

}  // namespace

int main(int argc, char** argv) {
  long double tolerance = -1;
  if (argc == 3 && std::string(argv[1]) == "--tolerance") tolerance = std::stold(argv[2]);
  else if (argc != 1) {
    std::cerr << "usage: overhead_report [--tolerance PERCENT] < measurements\n";
    return 2;
  }
  std::vector<Row> rows;
  std::string line;
  try {
    while (std::getline(std::cin, line))
      if (!line.empty()) rows.push_back(Evaluate(line));
  } catch (const std::exception& error) {
    std::cerr << "overhead_report: " << error.what() << "\n";
    return 2;
  }

  std::cout << "| container | muxer | video | fps | video kbit/s | minutes | audio | real bytes | predicted bytes | "
               "error % |\n|---|---|---|---|---:|---:|---|---:|---:|---:|\n";
  // Largest error by container, muxer and play time, and the cases outside the tolerance.
  std::map<std::tuple<std::string, std::string, std::string>, long double> largest;
  int failed = 0;
  for (const Row& row : rows) {
    std::cout << "| " << row.Container << " | " << row.Muxer << " | " << row.Video << " | " << row.FrameRate << " | " << framefit::FormatFixed(row.VideoKbps, 0)
              << " | " << Minutes(row.Seconds) << " | " << row.Audio << " | "
              << framefit::FormatByteCount(row.Real) << " | " << framefit::FormatByteCount(row.Predicted) << " | "
              << framefit::FormatFixed(row.ErrorPercent, 3) << " |\n";
    long double& worst = largest[{row.Container, row.Muxer, Minutes(row.Seconds)}];
    worst = std::max(worst, std::fabs(row.ErrorPercent));
    if (tolerance >= 0 && std::fabs(row.ErrorPercent) > tolerance) ++failed;
  }
  std::cout << "\n| container | muxer | minutes | largest error % |\n|---|---|---:|---:|\n";
  for (const auto& [key, worst] : largest) {
    std::cout << "| " << std::get<0>(key) << " | " << std::get<1>(key) << " | " << std::get<2>(key) << " | "
              << framefit::FormatFixed(worst, 3) << " |\n";
  }
  if (tolerance < 0) return 0;
  std::cout << "\nwithin " << framefit::FormatFixed(tolerance, 2) << " %:\n"
            << (rows.size() - static_cast<std::size_t>(failed)) << " passed, " << failed << " failed\n";
  return failed == 0 && !rows.empty() ? 0 : 1;
}
