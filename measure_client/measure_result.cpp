/*
 * Maps each MeasureCodec to its command-line name and libavcodec encoder through one table indexed
 * by the enum's number. It also lists the presets each codec accepts, and answers small questions
 * about measured rows: which row holds a size, and whether a size lies above the picture.
 * MakeStartBitsPerSecond gives the first bit/s a making should try, from how far a measurement's
 * last second pass had to be lowered.
 */
#include "measure_client/measure_result.h"

#include <algorithm>
#include <array>

#include "measure_client/make_result.h"

namespace framefit {
namespace {

struct CodecNames {
  MeasureCodec Codec;
  std::string_view Name;
  std::string_view Encoder;
};

// Row i must describe the codec whose number is i: CodecName and EncoderName index the table by
// the enum's value, and at() throws std::out_of_range for a number past 3.
constexpr std::array<CodecNames, 4> Codecs{{
    {MeasureCodec::Xvid, "xvid", "libxvid"},
    {MeasureCodec::X264, "x264", "libx264"},
    {MeasureCodec::X265, "x265", "libx265"},
    {MeasureCodec::Av1, "av1", "libsvtav1"},
}};

}  // namespace

std::optional<MeasureCodec> CodecFromName(std::string_view name) {
  for (const CodecNames& codec : Codecs) {
    if (codec.Name == name) return codec.Codec;
  }
  return std::nullopt;
}

std::string_view CodecName(MeasureCodec codec) { return Codecs.at(static_cast<std::size_t>(codec)).Name; }

std::string_view EncoderName(MeasureCodec codec) { return Codecs.at(static_cast<std::size_t>(codec)).Encoder; }

std::optional<std::pair<std::string, std::string>> EncoderThreadsOption(MeasureCodec codec, int threads) {
  if (codec != MeasureCodec::Av1 || threads <= 0) return std::nullopt;
  return std::pair{std::string("svtav1-params"), "lp=" + std::to_string(threads)};
}

// Returns 0, meaning no scaled start, unless size was measured and its last pass was asked less
// than measured_bits_per_second. Then bits_per_second shrinks by the same ratio: asked 270000 of
// 300000, with a target of 500000, gives 450000.
std::int64_t MakeStartBitsPerSecond(const std::vector<MeasuredSize>& rows, std::int64_t measured_bits_per_second,
                                    FrameSize size, std::int64_t bits_per_second) {
  const MeasuredSize* row = MeasuredOf(rows, size);
  if (row == nullptr || measured_bits_per_second <= 0 || row->AskedBitsPerSecond <= 0 ||
      row->AskedBitsPerSecond >= measured_bits_per_second)
    return 0;
  // 80-bit long double holds the product of two bit/s exactly.
  return static_cast<std::int64_t>(static_cast<long double>(bits_per_second) * row->AskedBitsPerSecond /
                                   measured_bits_per_second);
}

std::string_view AudioEncoderName(AudioCodec codec) {
  switch (codec) {
    case AudioCodec::Mp3: return "libmp3lame";
    case AudioCodec::Opus: return "libopus";
    case AudioCodec::Aac: return "aac";
    case AudioCodec::Ac3: return "ac3";
    case AudioCodec::Mp2: return "mp2";
    // An audio codec not listed here gets an empty name.
    default: return {};
  }
}

std::vector<std::string_view> PresetNames(MeasureCodec codec) {
  switch (codec) {
    case MeasureCodec::X264:
    case MeasureCodec::X265:
      return {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow", "placebo"};
    case MeasureCodec::Av1:
      return {"13", "12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"};
    case MeasureCodec::Xvid:
      return {"0", "1", "2", "3", "4", "5", "6"};
  }
  // Reached only for a number outside the enum, as the switch has no default.
  return {};
}

bool IsPresetOf(MeasureCodec codec, std::string_view preset) {
  const std::vector<std::string_view> names = PresetNames(codec);
  return preset.empty() || std::find(names.begin(), names.end(), preset) != names.end();
}

bool AbovePicture(const FrameSize& size, const FrameSize& picture) {
  return size.Width > picture.Width || size.Height > picture.Height;
}

const MeasuredSize* MeasuredOf(const std::vector<MeasuredSize>& sizes, const FrameSize& size) {
  for (const MeasuredSize& row : sizes) {
    if (row.Size == size) return &row;
  }
  return nullptr;
}

}  // namespace framefit
