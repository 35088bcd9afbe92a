/*
 * Turns the requests a program sends to the measure worker, and the answers it sends back, into
 * byte strings and back again, one WorkerRequest or WorkerAnswer per payload. Each payload opens
 * with a kind byte, then its fields in a fixed order written by WireWriter and read by WireReader.
 * Every Read function must take its fields in exactly the order and widths its Write function
 * gives them. Decoding checks enum bytes against their highest value, flags against 0 and 1, and
 * counts against their limits, throwing WireError on the first value out of range; each decoder
 * calls End after its last field.
 */
#include "measure_client/measure_wire.h"

#include "process/wire.h"

namespace framefit {
namespace {

// Fails the build when a film could be split into more parts than one message carries files.
static_assert(MaxParts <= MaxMessageFiles, "each part's file rides along the making's request");

// The first byte of every payload; both sides compare against these numbers, so they must not
// change.
enum RequestKind : std::uint8_t { MeasureKind = 0, BorderKind = 1, MakeKind = 2 };
enum AnswerKind : std::uint8_t {
  ProgressKind = 0, MeasureResultKind = 1, BorderResultKind = 2, StartedKind = 3, MakeProgressKind = 4, MakeResultKind = 5
};

// Sides travel as unsigned 32 bits, and ReadSize casts them back to int32 with no range check.
void WriteSize(WireWriter& writer, const FrameSize& size) {
  writer.U32(static_cast<std::uint32_t>(size.Width));
  writer.U32(static_cast<std::uint32_t>(size.Height));
}

FrameSize ReadSize(WireReader& reader) {
  FrameSize size;
  size.Width = static_cast<std::int32_t>(reader.U32());
  size.Height = static_cast<std::int32_t>(reader.U32());
  return size;
}

// Width and height first, then X and Y, the order ReadCrop reads them in.
void WriteCrop(WireWriter& writer, const CropRect& crop) {
  WriteSize(writer, {crop.Width, crop.Height});
  writer.U32(static_cast<std::uint32_t>(crop.X));
  writer.U32(static_cast<std::uint32_t>(crop.Y));
}

CropRect ReadCrop(WireReader& reader) {
  const FrameSize size = ReadSize(reader);
  CropRect crop{size.Width, size.Height, 0, 0};
  crop.X = static_cast<std::int32_t>(reader.U32());
  crop.Y = static_cast<std::int32_t>(reader.U32());
  return crop;
}

// Any byte other than 0 or 1 makes the message broken rather than being read as true.
bool ReadFlag(WireReader& reader) {
  const std::uint8_t flag = reader.U8();
  if (flag > 1) throw WireError("a flag that is neither 0 nor 1");
  return flag == 1;
}

// A count sent as unsigned that must fit its signed type: one above it is a broken message.
int ReadInt(WireReader& reader) {
  const std::uint32_t value = reader.U32();
  // 0x8000'0000 and above would turn negative as int.
  if (value > 0x7FFF'FFFFu) throw WireError("a count out of range");
  return static_cast<int>(value);
}

// The same bound for 64-bit values: 2^63 and above are refused.
std::int64_t ReadInt64(WireReader& reader) {
  const std::uint64_t value = reader.U64();
  if (value > 0x7FFF'FFFF'FFFF'FFFFull) throw WireError("a count out of range");
  return static_cast<std::int64_t>(value);
}

// A measurement's rows: their count, then each size with its SSIM, PSNR, kbit/s, reach flag and
// the bit/s its last second pass was asked (41 bytes).
void WriteMeasuredSizes(WireWriter& writer, const std::vector<MeasuredSize>& sizes) {
  writer.U32(static_cast<std::uint32_t>(sizes.size()));
  for (const MeasuredSize& size : sizes) {
    WriteSize(writer, size.Size);
    writer.Double(size.Ssim);
    writer.Double(size.Psnr);
    writer.Double(size.Kbps);
    writer.U8(size.ReachesBitrate ? 1 : 0);
    writer.U64(static_cast<std::uint64_t>(size.AskedBitsPerSecond));
  }
}

std::vector<MeasuredSize> ReadMeasuredSizes(WireReader& reader) {
  // 41 is the bytes one row takes as WriteMeasuredSizes writes it: 8 for the size, 24 for three
  // doubles, 1 for the flag and 8 for the bit/s. It must change with the row's layout.
  std::vector<MeasuredSize> sizes(reader.CountFitting(41));
  for (MeasuredSize& size : sizes) {
    size.Size = ReadSize(reader);
    size.Ssim = reader.Double();
    size.Psnr = reader.Double();
    size.Kbps = reader.Double();
    size.ReachesBitrate = ReadFlag(reader);
    size.AskedBitsPerSecond = ReadInt64(reader);
  }
  return sizes;
}

MeasureCodec ReadCodec(WireReader& reader) {
  const std::uint8_t codec = reader.U8();
  // Valid codecs are the numbers 0 through Av1's, 3, so the enum must stay without gaps.
  if (codec > static_cast<std::uint8_t>(MeasureCodec::Av1)) throw WireError("an unknown codec");
  return static_cast<MeasureCodec>(codec);
}

MeasureStop ReadStop(WireReader& reader) {
  const std::uint8_t stop = reader.U8();
  // MeasureStop runs without gaps from Complete, 0, to Killed, 11.
  if (stop > static_cast<std::uint8_t>(MeasureStop::Killed)) throw WireError("an unknown measure stop");
  return static_cast<MeasureStop>(stop);
}

// Container values from 0 up to Mp4's number are accepted.
Container ReadContainer(WireReader& reader) {
  const std::uint8_t container = reader.U8();
  if (container > static_cast<std::uint8_t>(Container::Mp4)) throw WireError("an unknown container");
  return static_cast<Container>(container);
}

MakeStop ReadMakeStop(WireReader& reader) {
  const std::uint8_t stop = reader.U8();
  if (stop > static_cast<std::uint8_t>(MakeStop::Killed)) throw WireError("an unknown make stop");
  return static_cast<MakeStop>(stop);
}

AudioCodec ReadMakeAudioCodec(WireReader& reader) {
  const std::uint8_t codec = reader.U8();
  // Checked against the list MakeAudioCodecs rather than a range, so only codecs in that list are
  // accepted, whatever their numbers.
  for (const AudioCodec made : MakeAudioCodecs) {
    if (codec == static_cast<std::uint8_t>(made)) return made;
  }
  throw WireError("an audio codec the making does not encode");
}

// The kind byte comes first. Each optional field (Crop, AudioAs) is a flag byte, followed by its
// value only when the flag is 1. AudioFiles is a count followed by each name.
void WriteMakeRequest(WireWriter& writer, const MakeFileRequest& make) {
  writer.U8(MakeKind);
  writer.Text(make.Path);
  writer.U8(static_cast<std::uint8_t>(make.Codec));
  WriteSize(writer, make.Size);
  writer.U8(make.Crop ? 1 : 0);
  if (make.Crop) WriteCrop(writer, *make.Crop);
  writer.U8(static_cast<std::uint8_t>(make.FileContainer));
  writer.U64(static_cast<std::uint64_t>(make.BitsPerSecond));
  writer.U64(static_cast<std::uint64_t>(make.StartBitsPerSecond));
  writer.U64(static_cast<std::uint64_t>(make.TargetBytes));
  writer.U8(make.KeepAudio ? 1 : 0);
  writer.U8(make.Verify ? 1 : 0);
  writer.Text(make.Preset);
  writer.U8(make.AudioAs ? 1 : 0);
  if (make.AudioAs) {
    writer.U8(static_cast<std::uint8_t>(make.AudioAs->Codec));
    writer.U64(static_cast<std::uint64_t>(make.AudioAs->BitsPerSecond));
  }
  writer.U32(static_cast<std::uint32_t>(make.Parts));
  writer.U32(make.Jobs);
  writer.U32(static_cast<std::uint32_t>(make.AudioFiles.size()));
  for (const std::string& file : make.AudioFiles) writer.Text(file);
}

// Called after DecodeWorkerRequest has read the kind byte, so it starts at Path.
MakeFileRequest ReadMakeRequest(WireReader& reader) {
  MakeFileRequest make;
  make.Path = reader.Text();
  make.Codec = ReadCodec(reader);
  make.Size = ReadSize(reader);
  if (ReadFlag(reader)) make.Crop = ReadCrop(reader);
  make.FileContainer = ReadContainer(reader);
  make.BitsPerSecond = ReadInt64(reader);
  make.StartBitsPerSecond = ReadInt64(reader);
  // A first attempt above the bit/s asked is refused here, before the worker acts on it.
  if (make.StartBitsPerSecond > make.BitsPerSecond) throw WireError("a first attempt above the bit/s asked");
  make.TargetBytes = ReadInt64(reader);
  make.KeepAudio = ReadFlag(reader);
  make.Verify = ReadFlag(reader);
  make.Preset = reader.Text();
  if (ReadFlag(reader)) {
    AudioEncoding audio;
    audio.Codec = ReadMakeAudioCodec(reader);
    audio.BitsPerSecond = ReadInt64(reader);
    make.AudioAs = audio;
  }
  make.Parts = ReadInt(reader);
  // Parts must lie in 1..MaxParts, and a verified making must be a single part.
  if (make.Parts < 1 || make.Parts > MaxParts) throw WireError("a count of parts no film is split into");
  if (make.Verify && make.Parts != 1) throw WireError("a film in parts to verify");
  make.Jobs = reader.U32();
  const std::uint32_t audio_files = reader.U32();
  // Bounded by MaxAudioFiles before any name is read.
  if (audio_files > MaxAudioFiles) throw WireError("more audio files than a making takes");
  for (std::uint32_t i = 0; i < audio_files; ++i) make.AudioFiles.push_back(reader.Text());
  reader.End();
  return make;
}

void WriteMakeProgress(WireWriter& writer, const MakeProgress& step) {
  writer.U8(MakeProgressKind);
  // Counts travel as unsigned; ReadMakeProgress refuses any above the signed maximum.
  writer.U32(static_cast<std::uint32_t>(step.Attempt));
  writer.U32(static_cast<std::uint32_t>(step.Pass));
  writer.U32(static_cast<std::uint32_t>(step.Passes));
  writer.U64(static_cast<std::uint64_t>(step.Frames));
  writer.U64(static_cast<std::uint64_t>(step.TotalFrames));
}

// The counts as the worker sends them; whether they fit the request is MakeProgressWatch's.
MakeProgress ReadMakeProgress(WireReader& reader) {
  MakeProgress step;
  step.Attempt = ReadInt(reader);
  step.Pass = ReadInt(reader);
  step.Passes = ReadInt(reader);
  step.Frames = ReadInt64(reader);
  step.TotalFrames = ReadInt64(reader);
  reader.End();
  return step;
}

void WriteMakeResult(WireWriter& writer, const MakeResult& made) {
  writer.U8(MakeResultKind);
  writer.U8(static_cast<std::uint8_t>(made.Stop));
  writer.Text(made.Reason);
  writer.U64(static_cast<std::uint64_t>(made.Bytes));
  writer.U32(static_cast<std::uint32_t>(made.PartBytes.size()));
  for (const std::int64_t part : made.PartBytes) writer.U64(static_cast<std::uint64_t>(part));
  writer.U64(static_cast<std::uint64_t>(made.VideoBytes));
  writer.U64(static_cast<std::uint64_t>(made.Frames));
  writer.U64(static_cast<std::uint64_t>(made.BitsPerSecond));
  writer.Double(made.AchievedVideoBitsPerSecond);
  writer.U32(static_cast<std::uint32_t>(made.Attempts));
  writer.Double(made.SecondsTaken);
  // The six Video fields go in this order, and ReadMakeResult's list must name them in the same
  // order.
  for (const std::int32_t value : {made.Video.FrameRateNum, made.Video.FrameRateDen, made.Video.PixelAspectNum,
                                   made.Video.PixelAspectDen, made.Video.KeyFrameInterval, made.Video.Threads})
    writer.U32(static_cast<std::uint32_t>(value));
  // SSIM is optional: a flag byte, then the double only when set.
  writer.U8(made.Ssim ? 1 : 0);
  if (made.Ssim) writer.Double(*made.Ssim);
}

// Reads the fields in WriteMakeResult's order, after DecodeWorkerAnswer has read the kind byte.
MakeResult ReadMakeResult(WireReader& reader) {
  MakeResult made;
  made.Stop = ReadMakeStop(reader);
  made.Reason = reader.Text();
  made.Bytes = ReadInt64(reader);
  // The part count is bounded by MaxParts before the vector is sized.
  made.PartBytes.resize(reader.Count(MaxParts, "more parts than a film is split into"));
  for (std::int64_t& part : made.PartBytes) part = ReadInt64(reader);
  made.VideoBytes = ReadInt64(reader);
  made.Frames = ReadInt64(reader);
  made.BitsPerSecond = ReadInt64(reader);
  made.AchievedVideoBitsPerSecond = reader.Double();
  made.Attempts = ReadInt(reader);
  made.SecondsTaken = reader.Double();
  for (std::int32_t* value : {&made.Video.FrameRateNum, &made.Video.FrameRateDen, &made.Video.PixelAspectNum,
                              &made.Video.PixelAspectDen, &made.Video.KeyFrameInterval, &made.Video.Threads})
    *value = ReadInt(reader);
  if (ReadFlag(reader)) made.Ssim = reader.Double();
  reader.End();
  return made;
}

}  // namespace

std::string EncodeWorkerRequest(const WorkerRequest& request) {
  WireWriter writer;
  // Dispatches on the variant's alternative: measure, then make. Anything else is taken as a
  // BorderRequest, for which std::get throws bad_variant_access if it is not one.
  if (const auto* measure = std::get_if<MeasureRequest>(&request)) {
    writer.U8(MeasureKind);
    writer.Text(measure->Path);
    writer.U8(static_cast<std::uint8_t>(measure->Codec));
    writer.U64(static_cast<std::uint64_t>(measure->BitsPerSecond));
    writer.U8(measure->Crop ? 1 : 0);
    if (measure->Crop) WriteCrop(writer, *measure->Crop);
    // Recommended is written before the count and the sizes, and DecodeWorkerRequest reads it in
    // that order.
    writer.U32(measure->Recommended);
    writer.U32(static_cast<std::uint32_t>(measure->Sizes.size()));
    for (const FrameSize& size : measure->Sizes) WriteSize(writer, size);
    writer.U32(measure->Jobs);
    writer.U8(measure->AboveSource ? 1 : 0);
    writer.Text(measure->Preset);
  } else if (const auto* make = std::get_if<MakeFileRequest>(&request)) {
    WriteMakeRequest(writer, *make);
  } else {
    const auto& border = std::get<BorderRequest>(request);
    writer.U8(BorderKind);
    writer.Text(border.Path);
    writer.U32(border.Jobs);
  }
  // The payload is the writer's bytes as they are, with no length or framing added here.
  return writer.Bytes;
}

// Reads the kind byte, then the fields in the order EncodeWorkerRequest wrote them; an unknown
// kind throws WireError.
WorkerRequest DecodeWorkerRequest(std::string_view payload) {
  WireReader reader(payload);
  const std::uint8_t kind = reader.U8();
  if (kind == MeasureKind) {
    MeasureRequest request;
    request.Path = reader.Text();
    request.Codec = ReadCodec(reader);
    request.BitsPerSecond = static_cast<std::int64_t>(reader.U64());
    if (ReadFlag(reader)) request.Crop = ReadCrop(reader);
    request.Recommended = reader.U32();
    // 8 is the bytes of one WriteSize: two 32-bit sides.
    request.Sizes.resize(reader.CountFitting(8));
    for (FrameSize& size : request.Sizes) size = ReadSize(reader);
    request.Jobs = reader.U32();
    request.AboveSource = ReadFlag(reader);
    request.Preset = reader.Text();
    reader.End();
    return request;
  }
  // A making is decoded by ReadMakeRequest, which also calls End.
  if (kind == MakeKind) return ReadMakeRequest(reader);
  if (kind != BorderKind) throw WireError("an unknown request");
  BorderRequest request;
  request.Path = reader.Text();
  request.Jobs = reader.U32();
  reader.End();
  return request;
}

std::string EncodeWorkerAnswer(const WorkerAnswer& answer) {
  WireWriter writer;
  // MeasureStarted carries nothing but its kind byte.
  if (std::holds_alternative<MeasureStarted>(answer)) {
    writer.U8(StartedKind);
  } else if (const auto* progress = std::get_if<MeasureProgress>(&answer)) {
    writer.U8(ProgressKind);
    writer.U32(progress->Done);
    writer.U32(progress->Total);
    writer.U32(progress->SampleFrames);
    writer.U64(progress->PicturePixels);
    // Progress sends the rows measured so far, in the same 41-byte layout as the result's rows.
    WriteMeasuredSizes(writer, progress->Rows);
  } else if (const auto* result = std::get_if<MeasureResult>(&answer)) {
    writer.U8(MeasureResultKind);
    writer.U8(static_cast<std::uint8_t>(result->Stop));
    writer.Text(result->Reason);
    writer.U8(static_cast<std::uint8_t>(result->Codec));
    writer.U64(static_cast<std::uint64_t>(result->BitsPerSecond));
    writer.U32(static_cast<std::uint32_t>(result->Samples.size()));
    for (const MeasureSample& sample : result->Samples) {
      writer.Double(sample.Start);
      writer.Double(sample.Seconds);
    }
    WriteMeasuredSizes(writer, result->Sizes);
    // Best is a flag byte, then the size only when set.
    writer.U8(result->Best ? 1 : 0);
    if (result->Best) WriteSize(writer, *result->Best);
    writer.Double(result->SecondsTaken);
    WriteSize(writer, result->Picture);
    writer.U32(static_cast<std::uint32_t>(result->Warnings.size()));
    for (const std::string& warning : result->Warnings) writer.Text(warning);
  } else if (const auto* step = std::get_if<MakeProgress>(&answer)) {
    WriteMakeProgress(writer, *step);
  } else if (const auto* made = std::get_if<MakeResult>(&answer)) {
    WriteMakeResult(writer, *made);
  } else {
    // Any other answer is taken as a BorderResult. The stored width and height go as one size,
    // then the crop and the display aspect.
    const auto& border = std::get<BorderResult>(answer);
    writer.U8(BorderResultKind);
    writer.U8(static_cast<std::uint8_t>(border.Stop));
    writer.Text(border.Reason);
    WriteSize(writer, {border.StoredWidth, border.StoredHeight});
    WriteCrop(writer, border.Crop);
    writer.Double(border.DisplayAspect);
  }
  return writer.Bytes;
}

// Mirrors EncodeWorkerAnswer kind by kind; an unknown kind throws WireError.
WorkerAnswer DecodeWorkerAnswer(std::string_view payload) {
  WireReader reader(payload);
  const std::uint8_t kind = reader.U8();
  if (kind == StartedKind) {
    reader.End();
    return MeasureStarted{};
  }
  if (kind == ProgressKind) {
    MeasureProgress progress;
    progress.Done = reader.U32();
    progress.Total = reader.U32();
    progress.SampleFrames = reader.U32();
    progress.PicturePixels = reader.U64();
    progress.Rows = ReadMeasuredSizes(reader);
    reader.End();
    return progress;
  }
  if (kind == MeasureResultKind) {
    MeasureResult result;
    result.Stop = ReadStop(reader);
    result.Reason = reader.Text();
    result.Codec = ReadCodec(reader);
    result.BitsPerSecond = static_cast<std::int64_t>(reader.U64());
    // 16 is the bytes of one sample: two doubles.
    result.Samples.resize(reader.CountFitting(16));
    for (MeasureSample& sample : result.Samples) {
      sample.Start = reader.Double();
      sample.Seconds = reader.Double();
    }
    result.Sizes = ReadMeasuredSizes(reader);
    if (ReadFlag(reader)) result.Best = ReadSize(reader);
    result.SecondsTaken = reader.Double();
    result.Picture = ReadSize(reader);
    result.Warnings.resize(reader.CountFitting(4));
    for (std::string& warning : result.Warnings) warning = reader.Text();
    reader.End();
    return result;
  }
  if (kind == MakeProgressKind) return ReadMakeProgress(reader);
  if (kind == MakeResultKind) return ReadMakeResult(reader);
  if (kind != BorderResultKind) throw WireError("an unknown answer");
  BorderResult border;
  border.Stop = ReadStop(reader);
  border.Reason = reader.Text();
  // The stored size travels as one FrameSize and is split back into StoredWidth and StoredHeight.
  const FrameSize stored = ReadSize(reader);
  border.StoredWidth = stored.Width;
  border.StoredHeight = stored.Height;
  border.Crop = ReadCrop(reader);
  border.DisplayAspect = reader.Double();
  reader.End();
  return border;
}

}  // namespace framefit
