#include "measure_client/measure_result.h"

#include <array>

namespace framefit {
namespace {

struct CodecNames {
  MeasureCodec Codec;
  std::string_view Name;
  std::string_view Encoder;
};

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
