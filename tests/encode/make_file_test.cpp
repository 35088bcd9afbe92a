// The encoding engine on the real FFmpeg libraries and the committed fixtures: each file made is
// read back with the libraries to its end (every picture decoded without an error), and checked for
// its size against the target, its frame size, the aspect it shows and its audio tracks.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "encode/make_file.h"
#include "measure/av_handles.h"
#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

using test::FixturePath;

class Quiet : public ::testing::Environment {
  void SetUp() override { av_log_set_level(AV_LOG_QUIET); }
};
const auto* const quiet = ::testing::AddGlobalTestEnvironment(new Quiet);

// What a made file holds, as a player would find it.
struct ReadBack {
  std::string Format;
  int Width = 0;
  int Height = 0;
  double DisplayAspect = 0.0;  // width * sample aspect / height
  std::int64_t Pictures = 0;   // decoded to the end
  int DecodeErrors = 0;
  int AudioTracks = 0;
};

ReadBack ReadMade(const std::string& path) {
  ReadBack back;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return back;
  const FormatHandle format(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return back;
  back.Format = raw->iformat->name;
  const AVCodec* codec = nullptr;
  const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  for (unsigned i = 0; i < raw->nb_streams; ++i) back.AudioTracks += raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
  if (video < 0) return back;
  const AVCodecParameters& parameters = *raw->streams[video]->codecpar;
  back.Width = parameters.width;
  back.Height = parameters.height;
  const AVRational aspect = av_guess_sample_aspect_ratio(raw, raw->streams[video], nullptr);
  back.DisplayAspect = parameters.width * (aspect.num > 0 ? av_q2d(aspect) : 1.0) / parameters.height;
  const CodecHandle decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), &parameters);
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return back;
  PacketHandle packet = NewPacket();
  FrameHandle frame = NewFrame();
  const auto drain = [&] {
    int received = 0;
    while ((received = avcodec_receive_frame(decoder.get(), frame.get())) == 0) ++back.Pictures;
    if (received != AVERROR(EAGAIN) && received != AVERROR_EOF) ++back.DecodeErrors;
  };
  int read = 0;
  while ((read = av_read_frame(raw, packet.get())) >= 0) {
    if (packet->stream_index == video) {
      if (avcodec_send_packet(decoder.get(), packet.get()) < 0) ++back.DecodeErrors;
      drain();
    }
    av_packet_unref(packet.get());
  }
  if (read != AVERROR_EOF) ++back.DecodeErrors;
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return back;
}

bool HasEncoder(MeasureCodec codec) { return avcodec_find_encoder_by_name(std::string(EncoderName(codec)).c_str()) != nullptr; }

// The request every test starts from: fixture made with codec into container at size and bit/s.
MakeFileRequest RequestFor(const char* fixture, MeasureCodec codec, Container container, FrameSize size,
                           std::int64_t bits_per_second) {
  MakeFileRequest request;
  request.Path = FixturePath(fixture);
  request.Codec = codec;
  request.FileContainer = container;
  request.Size = size;
  request.BitsPerSecond = bits_per_second;
  return request;
}

class Making : public ::testing::Test {
 protected:
  void SetUp() override { folder = test::MakeTempFolder("framefit-make"); }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The file made into a new file of the folder; its path is `made`.
  MadeFile Make(const MakeFileRequest& request, const MakeProgressCallback& progress = {},
                const std::atomic<bool>* cancel = nullptr) {
    made = (folder / "made").string();
    const int fd = ::open(made.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } const closer{fd};
    const int fds[] = {fd};
    return MakeFile(request, fds, folder.string(), progress, cancel);
  }

  // The film made into `parts` new files of the folder; their paths are `made_parts`.
  MadeFile MakeParts(const MakeFileRequest& request) {
    std::vector<int> fds;
    made_parts.clear();
    for (int k = 1; k <= request.Parts; ++k) {
      made_parts.push_back((folder / ("part" + std::to_string(k))).string());
      fds.push_back(::open(made_parts.back().c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
      EXPECT_GE(fds.back(), 0);
    }
    struct Closer {
      std::vector<int>& fds;
      ~Closer() {
        for (const int fd : fds) ::close(fd);
      }
    } const closer{fds};
    return MakeFile(request, fds, folder.string(), {}, nullptr);
  }

  std::filesystem::path folder;
  std::string made;
  std::vector<std::string> made_parts;
};

struct MadeCase {
  const char* Name;
  const char* Fixture;
  MeasureCodec Codec;
  Container FileContainer;
  FrameSize Size;
  std::optional<CropRect> Crop;
  std::int64_t BitsPerSecond;
  std::int64_t TargetBytes;
  const char* Format;       // as libavformat names what it reads back
  int AudioTracks;
  double DisplayAspect;     // the source picture's
  std::int64_t Pictures;    // the source's
};

class MakesAFileThatFitsAndPlays : public Making, public ::testing::WithParamInterface<MadeCase> {};

TEST_P(MakesAFileThatFitsAndPlays, ToItsEnd) {
  const MadeCase& c = GetParam();
  if (!HasEncoder(c.Codec)) GTEST_SKIP() << EncoderName(c.Codec) << " is not in this libavcodec";
  MakeFileRequest request = RequestFor(c.Fixture, c.Codec, c.FileContainer, c.Size, c.BitsPerSecond);
  request.Crop = c.Crop;
  request.TargetBytes = c.TargetBytes;
  const MadeFile file = Make(request);

  EXPECT_EQ(file.Bytes, static_cast<std::int64_t>(std::filesystem::file_size(made)));
  EXPECT_LE(file.Bytes, c.TargetBytes);
  EXPECT_GT(file.VideoBytes, 0);
  EXPECT_LT(file.VideoBytes, file.Bytes);
  EXPECT_EQ(file.Frames, c.Pictures);
  const ReadBack back = ReadMade(made);
  EXPECT_NE(back.Format.find(c.Format), std::string::npos) << back.Format;
  EXPECT_EQ(back.Width, c.Size.Width);
  EXPECT_EQ(back.Height, c.Size.Height);
  EXPECT_NEAR(back.DisplayAspect, c.DisplayAspect, 0.005 * c.DisplayAspect);
  EXPECT_EQ(back.Pictures, c.Pictures);
  EXPECT_EQ(back.DecodeErrors, 0);
  EXPECT_EQ(back.AudioTracks, c.AudioTracks);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, MakesAFileThatFitsAndPlays,
    ::testing::Values(
        // 720x576 flagged 4:3, MP3 copied: 384x288 keeps 4:3 with square pixels.
        MadeCase{"XvidAvi", "xvid_mp3.avi", MeasureCodec::Xvid, Container::Avi, {384, 288}, std::nullopt, 400'000,
                 150'000, "avi", 1, 4.0 / 3.0, 50},
        // 720x480 flagged 16:9 with AAC: 512x288 keeps 16:9.
        MadeCase{"X264Matroska", "h264_aac.mkv", MeasureCodec::X264, Container::Matroska, {512, 288}, std::nullopt,
                 500'000, 150'000, "matroska", 1, 16.0 / 9.0, 45},
        // The 320x180 picture between the bars, cropped, at a size 16 pixels off its aspect: the
        // stream's pixel aspect makes it show at 16:9 all the same.
        MadeCase{"X264Mp4Cropped", "letterboxed.mp4", MeasureCodec::X264, Container::Mp4, {256, 160},
                 CropRect{320, 180, 0, 30}, 200'000, 80'000, "mp4", 0, 16.0 / 9.0, 50},
        MadeCase{"X265Matroska", "h264_aac.mkv", MeasureCodec::X265, Container::Matroska, {512, 288}, std::nullopt,
                 500'000, 150'000, "matroska", 1, 16.0 / 9.0, 45},
        // libsvtav1: one pass.
        MadeCase{"Av1Matroska", "video_only.mp4", MeasureCodec::Av1, Container::Matroska, {320, 240}, std::nullopt,
                 300'000, 80'000, "matroska", 0, 4.0 / 3.0, 25}),
    [](const auto& test_case) { return std::string(test_case.param.Name); });

// The tracks people choose from, their languages, the chapters and the title of a file, as "video,
// audio ger, subtitle eng | Opening, End | A film".
std::string TracksOf(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return "cannot be opened";
  const FormatHandle format(raw);
  avformat_find_stream_info(raw, nullptr);
  const auto tag = [](AVDictionary* tags, const char* key) {
    const AVDictionaryEntry* entry = av_dict_get(tags, key, nullptr, 0);
    return entry != nullptr ? std::string(entry->value) : std::string();
  };
  std::string text;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    // MP4 keeps its chapters' titles in a text track of its own, which reads back as data.
    if (raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_DATA) continue;
    const std::string language = tag(raw->streams[i]->metadata, "language");
    text += (text.empty() ? "" : ", ") + std::string(av_get_media_type_string(raw->streams[i]->codecpar->codec_type)) +
            (language.empty() || language == "und" ? "" : " " + language);
  }
  text += " |";
  for (unsigned i = 0; i < raw->nb_chapters; ++i) text += (i ? ", " : " ") + tag(raw->chapters[i]->metadata, "title");
  return text + " | " + tag(raw->metadata, "title");
}

TEST_F(Making, KeepsSubtitlesChaptersLanguagesAndTitleWhereTheContainerHoldsThem) {
  // subtitled.mkv with two chapters and a title put in by ffmpeg.
  const std::string source = (folder / "chaptered.mkv").string();
  std::ofstream(folder / "chapters.txt") << ";FFMETADATA1\ntitle=A film\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=500\ntitle=Opening\n"
                                            "[CHAPTER]\nTIMEBASE=1/1000\nSTART=500\nEND=1000\ntitle=End\n";
  const test::ProcessResult muxed =
      test::RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-i", FixturePath("subtitled.mkv"), "-i",
                                           (folder / "chapters.txt").string(), "-map", "0", "-map_metadata", "1",
                                           "-map_chapters", "1", "-c", "copy", source});
  ASSERT_EQ(muxed.ExitStatus, 0) << muxed.Err;
  ASSERT_EQ(TracksOf(source), "video, audio ger, subtitle eng | Opening, End | A film");

  MakeFileRequest request = RequestFor("subtitled.mkv", MeasureCodec::X264, Container::Matroska, {320, 240}, 300'000);
  request.Path = source;
  Make(request);
  EXPECT_EQ(TracksOf(made), "video, audio ger, subtitle eng | Opening, End | A film");
  std::filesystem::remove(made);
  request.FileContainer = Container::Mp4;  // SubRip has no place in MP4
  Make(request);
  EXPECT_EQ(TracksOf(made), "video, audio ger | Opening, End | A film");
}

// The audio tracks' codecs and the seconds their packets span.
struct AudioBack {
  std::string Codecs;  // "mp3", "mp3, aac"
  double Seconds = 0.0;  // the longest track's
};

AudioBack AudioOf(const std::string& path) {
  AudioBack back;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return back;
  const FormatHandle format(raw);
  avformat_find_stream_info(raw, nullptr);
  std::vector<std::int64_t> ends(raw->nb_streams, 0);
  PacketHandle packet = NewPacket();
  while (av_read_frame(raw, packet.get()) >= 0) {
    auto& end = ends[static_cast<std::size_t>(packet->stream_index)];
    if (packet->pts != AV_NOPTS_VALUE) end = std::max(end, packet->pts + packet->duration);
    av_packet_unref(packet.get());
  }
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    if (raw->streams[i]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    back.Codecs += (back.Codecs.empty() ? "" : ", ") + std::string(avcodec_get_name(raw->streams[i]->codecpar->codec_id));
    back.Seconds = std::max(back.Seconds, static_cast<double>(ends[i]) * av_q2d(raw->streams[i]->time_base));
  }
  return back;
}

struct AudioCase {
  const char* Name;
  const char* Fixture;
  MeasureCodec Codec;
  Container FileContainer;
  AudioCodec AudioAs;
  const char* Decoded;  // the codec as libavcodec names what it reads back
  double Seconds;       // the fixture's audio
};

// The packets of the audio stream `track` (from 0, in the file's order) of path.
std::int64_t AudioPacketsOf(const std::string& path, int track) {
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return -1;
  const FormatHandle format(raw);
  avformat_find_stream_info(raw, nullptr);
  int index = -1;
  for (unsigned i = 0, seen = 0; i < raw->nb_streams && index < 0; ++i) {
    if (raw->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && static_cast<int>(seen++) == track)
      index = static_cast<int>(i);
  }
  std::int64_t packets = 0;
  PacketHandle packet = NewPacket();
  while (av_read_frame(raw, packet.get()) >= 0) {
    packets += packet->stream_index == index;
    av_packet_unref(packet.get());
  }
  return packets;
}

// An audio file's track goes in whole, copied, after the film's own kept tracks or in their place.
TEST_F(Making, CopiesAnAudioFileAfterTheFilmsOwnTracks) {
  const std::string dub = FixturePath("audio_only.mp3");
  const std::int64_t dub_packets = AudioPacketsOf(dub, 0);
  ASSERT_GT(dub_packets, 30);
  struct Case {
    MeasureCodec Codec;
    Container FileContainer;
    bool KeepAudio;
    int Tracks;
  };
  for (const Case& c : {Case{MeasureCodec::X264, Container::Matroska, true, 2}, Case{MeasureCodec::Xvid, Container::Avi, false, 1}}) {
    SCOPED_TRACE(ContainerName(c.FileContainer));
    MakeFileRequest request = RequestFor("h264_aac.mkv", c.Codec, c.FileContainer, {128, 96}, 200'000);
    request.KeepAudio = c.KeepAudio;
    request.AudioFiles = {dub};
    std::filesystem::remove(folder / "made");
    Make(request);
    const ReadBack back = ReadMade(made);
    EXPECT_EQ(back.DecodeErrors, 0);
    EXPECT_EQ(back.AudioTracks, c.Tracks);
    EXPECT_EQ(AudioPacketsOf(made, c.Tracks - 1), dub_packets);
  }
  // A file without audio, and audio the container cannot hold: refused before any work.
  struct Refused {
    const char* File;
    MeasureCodec Codec;
    Container FileContainer;
    MakeStop Stop;
    const char* Said;
  };
  for (const Refused& c : {Refused{"video_only.mp4", MeasureCodec::X264, Container::Mp4, MakeStop::CannotRead,
                                   "the audio file video_only.mp4 has no audio"},
                           Refused{"h264_aac.mkv", MeasureCodec::Xvid, Container::Avi, MakeStop::CannotHold,
                                   "AVI cannot hold the AAC audio of track 2: choose Matroska, or no audio"}}) {
    MakeFileRequest request = RequestFor("xvid_mp3.avi", c.Codec, c.FileContainer, {128, 96}, 200'000);
    request.AudioFiles = {FixturePath(c.File)};
    std::filesystem::remove(folder / "made");
    try {
      Make(request);
      ADD_FAILURE() << "made with " << c.File;
    } catch (const MakeFailure& failure) {
      EXPECT_EQ(failure.Stop, c.Stop);
      EXPECT_EQ(std::string(failure.what()), c.Said);
    }
    EXPECT_EQ(std::filesystem::file_size(made), 0u) << "nothing written";
  }
}

class EncodesTheAudioAgain : public Making, public ::testing::WithParamInterface<AudioCase> {};

TEST_P(EncodesTheAudioAgain, AsAskedAndAsLongAsThePictures) {
  const AudioCase& c = GetParam();
  MakeFileRequest request = RequestFor(c.Fixture, c.Codec, c.FileContainer, {320, 240}, 300'000);
  request.AudioAs = AudioEncoding{c.AudioAs, 96'000};
  Make(request);
  const AudioBack audio = AudioOf(made);
  EXPECT_EQ(audio.Codecs, c.Decoded);
  EXPECT_NEAR(audio.Seconds, c.Seconds, 0.1);  // to the codec's last frame, padded
  EXPECT_EQ(ReadMade(made).DecodeErrors, 0);
}

// The fixtures' audio: xvid_mp3.avi 2 s of MP3 at 44.1 kHz, h264_aac.mkv 1.5 s of AAC at 48 kHz,
// both mono. Opus takes 48 kHz only, AC3 and MP2 their own frame sizes.
INSTANTIATE_TEST_SUITE_P(
    Codecs, EncodesTheAudioAgain,
    ::testing::Values(
        AudioCase{"AacAsMp3InAvi", "h264_aac.mkv", MeasureCodec::Xvid, Container::Avi, AudioCodec::Mp3, "mp3", 1.5},
        AudioCase{"AacAsMp2InAvi", "h264_aac.mkv", MeasureCodec::Xvid, Container::Avi, AudioCodec::Mp2, "mp2", 1.5},
        AudioCase{"Mp3AsOpusInMp4", "xvid_mp3.avi", MeasureCodec::X264, Container::Mp4, AudioCodec::Opus, "opus", 2.0},
        AudioCase{"Mp3AsAacInMp4", "xvid_mp3.avi", MeasureCodec::X264, Container::Mp4, AudioCodec::Aac, "aac", 2.0},
        AudioCase{"AacAsAc3InMatroska", "h264_aac.mkv", MeasureCodec::X264, Container::Matroska, AudioCodec::Ac3, "ac3",
                  1.5}),
    [](const auto& test_case) { return std::string(test_case.param.Name); });

// The first packet of each stream of a file: whether the video's is a key frame, and the earliest
// time of any packet, in seconds.
struct Start {
  bool VideoKey = false;
  double Seconds = 1e9;
};

Start StartOf(const std::string& path) {
  Start start;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return start;
  const FormatHandle format(raw);
  avformat_find_stream_info(raw, nullptr);
  PacketHandle packet = NewPacket();
  bool video_seen = false;
  while (av_read_frame(raw, packet.get()) >= 0) {
    const AVStream& stream = *raw->streams[packet->stream_index];
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !video_seen) {
      video_seen = true;
      start.VideoKey = (packet->flags & AV_PKT_FLAG_KEY) != 0;
    }
    if (packet->pts != AV_NOPTS_VALUE)
      start.Seconds = std::min(start.Seconds, static_cast<double>(packet->pts) * av_q2d(stream.time_base));
    av_packet_unref(packet.get());
  }
  return start;
}

// The pictures of a file's video that are key frames, counted from 0 at rate pictures a second.
std::vector<std::int64_t> KeyPicturesOf(const std::string& path, double rate) {
  std::vector<std::int64_t> keys;
  AVFormatContext* raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return keys;
  const FormatHandle format(raw);
  avformat_find_stream_info(raw, nullptr);
  const int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  PacketHandle packet = NewPacket();
  while (av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY) != 0)
      keys.push_back(std::llround(static_cast<double>(packet->pts) * av_q2d(raw->streams[video]->time_base) * rate));
    av_packet_unref(packet.get());
  }
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The file gets the key frames the measurement's rows are encoded with (measure/encoder.h): one
// every round(10 x frame rate) pictures, here 20 of a 2 frames a second film of 50 pictures.
TEST_F(Making, PlacesAKeyFrameEveryTenSeconds) {
  const std::string source = (folder / "slow.mkv").string();
  const test::ProcessResult made_source =
      test::RunProcess("/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i",
                                           "testsrc2=size=64x48:rate=2:duration=25", "-c:v", "ffv1", source});
  ASSERT_EQ(made_source.ExitStatus, 0) << made_source.Err;
  for (const auto& [codec, container] : {std::pair{MeasureCodec::Xvid, Container::Avi},
                                         std::pair{MeasureCodec::X264, Container::Matroska}}) {
    SCOPED_TRACE(CodecName(codec));
    MakeFileRequest request = RequestFor("", codec, container, {64, 48}, 50'000);
    request.Path = source;
    std::filesystem::remove(folder / "made");
    Make(request);
    EXPECT_EQ(KeyPicturesOf(made, 2.0), (std::vector<std::int64_t>{0, 20, 40}));
  }
}

struct PartsCase {
  const char* Name;
  const char* Fixture;
  MeasureCodec Codec;
  Container FileContainer;
  FrameSize Size;
  std::int64_t Pictures;  // the fixture's
};

class SplitsIntoParts : public Making, public ::testing::WithParamInterface<PartsCase> {};

TEST_P(SplitsIntoParts, EachWithinItsTargetAndPlayableAlone) {
  const PartsCase& c = GetParam();
  MakeFileRequest request = RequestFor(c.Fixture, c.Codec, c.FileContainer, c.Size, 300'000);
  request.TargetBytes = 60'000;  // each part's
  request.Parts = 2;
  const MadeFile file = MakeParts(request);
  ASSERT_EQ(file.PartBytes.size(), 2u);
  std::int64_t pictures = 0;
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(made_parts[k]);
    EXPECT_EQ(file.PartBytes[k], static_cast<std::int64_t>(std::filesystem::file_size(made_parts[k])));
    EXPECT_LE(file.PartBytes[k], request.TargetBytes);
    const ReadBack back = ReadMade(made_parts[k]);
    EXPECT_EQ(back.DecodeErrors, 0);
    EXPECT_EQ(back.AudioTracks, 1);
    // Half of the film each, split at the picture nearest the middle of the play time the file
    // states (xvid_mp3.avi's video stream says 2.04 s for its 50 pictures).
    EXPECT_NEAR(static_cast<double>(back.Pictures), c.Pictures / 2.0, 1.0);
    pictures += back.Pictures;
    const Start start = StartOf(made_parts[k]);
    EXPECT_TRUE(start.VideoKey);
    EXPECT_NEAR(start.Seconds, 0.0, 0.05);
  }
  EXPECT_EQ(pictures, c.Pictures);
  EXPECT_EQ(file.Bytes, file.PartBytes[0] + file.PartBytes[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Containers, SplitsIntoParts,
    ::testing::Values(PartsCase{"XvidAvi", "xvid_mp3.avi", MeasureCodec::Xvid, Container::Avi, {384, 288}, 50},
                      PartsCase{"X264Matroska", "h264_aac.mkv", MeasureCodec::X264, Container::Matroska, {512, 288}, 45},
                      PartsCase{"X265Mp4", "h264_aac.mkv", MeasureCodec::X265, Container::Mp4, {512, 288}, 45}),
    [](const auto& test_case) { return std::string(test_case.param.Name); });

// A quiet first half and a busy second half (light noise, then heavy): each part is its own
// two-pass at the plan's bit/s and comes to its target. One two-pass over the whole film put 24 KB
// into the first part and 200 KB into the second, of 100 KB each.
TEST_F(Making, PartsOfUnlikeBusinessEachComeToTheirTarget) {
  const std::string source = (folder / "quiet-then-busy.mkv").string();
  const test::ProcessResult made_source = test::RunProcess(
      "/usr/bin/ffmpeg", {"-v", "error", "-nostdin", "-f", "lavfi", "-i",
                          "testsrc2=size=192x144:rate=25:duration=4,noise=alls=12:allf=t,"
                          "noise=alls=50:allf=t:enable='gte(t,2)'",
                          "-c:v", "ffv1", source});
  ASSERT_EQ(made_source.ExitStatus, 0) << made_source.Err;
  MakeFileRequest request = RequestFor("", MeasureCodec::X264, Container::Matroska, {192, 144}, 380'000);
  request.Path = source;
  request.KeepAudio = false;
  request.TargetBytes = 100'000;  // each part's: 2 s at 400 kbit/s
  request.Parts = 2;
  const MadeFile file = MakeParts(request);
  ASSERT_EQ(file.PartBytes.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(made_parts[k]);
    EXPECT_LE(file.PartBytes[k], request.TargetBytes);
    EXPECT_GE(file.PartBytes[k], request.TargetBytes * 9 / 10);
    EXPECT_EQ(ReadMade(made_parts[k]).Pictures, 50);
  }
}

TEST_F(Making, AFileOverItsTargetIsMadeAgainAtALowerRate) {
  // 2 Mbit/s for 1.5 s is about 375 KB: far over 150,000 bytes, so the second pass runs again.
  MakeFileRequest request = RequestFor("h264_aac.mkv", MeasureCodec::X264, Container::Matroska, {512, 288}, 2'000'000);
  request.TargetBytes = 150'000;
  int passes_begun = 0;
  const MadeFile file = Make(request, [&](const MakeProgress& step) { passes_begun += step.Frames == 0; });
  EXPECT_GE(file.Attempts, 2);
  EXPECT_LT(file.BitsPerSecond, request.BitsPerSecond);
  EXPECT_LE(file.Bytes, request.TargetBytes);
  EXPECT_EQ(file.Bytes, static_cast<std::int64_t>(std::filesystem::file_size(made)));
  EXPECT_EQ(passes_begun, 1 + file.Attempts);  // pass 1 once, pass 2 each attempt
  EXPECT_EQ(ReadMade(made).DecodeErrors, 0);
}

// A second pass begun where the measurement found the rate: one attempt where the film's bit/s
// takes two; a film without a target is held to its bit/s, which a lower start does not pass.
TEST_F(Making, TheSecondPassBeginsAtTheStartGiven) {
  MakeFileRequest request = RequestFor("h264_aac.mkv", MeasureCodec::X264, Container::Matroska, {512, 288}, 2'000'000);
  request.TargetBytes = 150'000;
  request.StartBitsPerSecond = 500'000;
  const MadeFile to_target = Make(request);
  EXPECT_EQ(to_target.Attempts, 1);
  EXPECT_EQ(to_target.BitsPerSecond, 500'000);
  EXPECT_LE(to_target.Bytes, request.TargetBytes);
  std::filesystem::remove(made);

  request.TargetBytes = 0;
  request.StartBitsPerSecond = 1'000'000;
  const MadeFile to_rate = Make(request);
  EXPECT_EQ(to_rate.Attempts, 1);
  EXPECT_EQ(to_rate.BitsPerSecond, 1'000'000);
  EXPECT_LT(to_rate.AchievedVideoBitsPerSecond, 1'500'000);
  EXPECT_EQ(ReadMade(made).DecodeErrors, 0);
}

TEST_F(Making, ATargetTheEncoderCannotReachIsAnErrorThatNamesASmallerSize) {
  // The AAC track and the container alone take more than 4,000 bytes.
  MakeFileRequest request = RequestFor("h264_aac.mkv", MeasureCodec::X264, Container::Matroska, {512, 288}, 500'000);
  request.TargetBytes = 4'000;
  try {
    Make(request);
    FAIL() << "made a file over its target";
  } catch (const MakeFailure& failure) {
    EXPECT_EQ(failure.Stop, MakeStop::DoesNotFit);
    const std::string text = failure.what();
    EXPECT_NE(text.find("at 512x288 the encoder cannot make the video small enough"), std::string::npos) << text;
    EXPECT_NE(text.find("over the target of 4,000 after 1 attempt; a size of at most 16x16 should fit"),
              std::string::npos) << text;
  }
}

struct RefusedCase {
  const char* Name;
  const char* Fixture;
  MeasureCodec Codec;
  Container FileContainer;
  const char* Text;
};

class RefusesWhatTheContainerCannotHold : public Making, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusesWhatTheContainerCannotHold, BeforeAnyEncoding) {
  const RefusedCase& c = GetParam();
  const MakeFileRequest request = RequestFor(c.Fixture, c.Codec, c.FileContainer, {320, 240}, 300'000);
  int progress_calls = 0;
  try {
    Make(request, [&](const MakeProgress&) { ++progress_calls; });
    FAIL() << "made " << c.Name;
  } catch (const MakeFailure& failure) {
    EXPECT_EQ(failure.Stop, MakeStop::CannotHold);
    EXPECT_STREQ(failure.what(), c.Text);
  }
  EXPECT_EQ(progress_calls, 0);
  EXPECT_EQ(std::filesystem::file_size(made), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, RefusesWhatTheContainerCannotHold,
    ::testing::Values(RefusedCase{"X264InAvi", "video_only.mp4", MeasureCodec::X264, Container::Avi,
                                  "AVI cannot hold x264 video: choose Matroska or MP4"},
                      RefusedCase{"XvidInMp4", "video_only.mp4", MeasureCodec::Xvid, Container::Mp4,
                                  "MP4 cannot hold xvid video: choose AVI or Matroska"},
                      RefusedCase{"AacInAvi", "h264_aac.mkv", MeasureCodec::Xvid, Container::Avi,
                                  "AVI cannot hold the AAC audio of track 1: choose Matroska, or no audio"}),
    [](const auto& test_case) { return std::string(test_case.param.Name); });

TEST_F(Making, AFullDiskIsAWriteErrorInTheSystemsWords) {
  const MakeFileRequest request =
      RequestFor("video_only.mp4", MeasureCodec::X264, Container::Matroska, {320, 240}, 300'000);
  const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
  ASSERT_GE(full, 0);
  try {
    MakeFile(request, std::span<const int>(&full, 1), folder.string(), {}, nullptr);
    ADD_FAILURE() << "wrote to a full disk";
  } catch (const MakeFailure& failure) {
    EXPECT_EQ(failure.Stop, MakeStop::CannotWrite);
    EXPECT_NE(std::string(failure.what()).find("No space left on device"), std::string::npos) << failure.what();
  }
  ::close(full);
}

TEST_F(Making, CancelStopsItAndLeavesNoStatistics) {
  const MakeFileRequest request =
      RequestFor("h264_aac.mkv", MeasureCodec::X264, Container::Matroska, {512, 288}, 500'000);
  std::atomic<bool> cancel{false};
  try {
    Make(request, [&](const MakeProgress&) { cancel = true; }, &cancel);
    FAIL() << "not cancelled";
  } catch (const MakeFailure& failure) {
    EXPECT_EQ(failure.Stop, MakeStop::Cancelled);
    EXPECT_STREQ(failure.what(), "the making was cancelled");
  }
  for (const auto& entry : std::filesystem::directory_iterator(folder)) EXPECT_EQ(entry.path().filename(), "made");
}

// The made file read back and compared with its source over every frame: a crop made at its own size
// at a rate far above what it needs comes back nearly as it was (a crop misplaced, or frames paired
// out of order, would not), one starved of bits measurably worse; the verifying pass tells its
// progress after the last attempt, and a cancel during it stops the making.
TEST_F(Making, VerifyComparesEveryFrameWithTheSource) {
  MakeFileRequest request = RequestFor("h264_aac.mkv", MeasureCodec::X264, Container::Matroska, {320, 240}, 20'000'000);
  request.Crop = CropRect{320, 240, 200, 120};
  request.KeepAudio = false;
  request.Verify = true;
  std::vector<MakeProgress> verifying;
  const MadeFile sharp = Make(request, [&](const MakeProgress& step) {
    if (step.Pass == VerifyPass) verifying.push_back(step);
  });
  ASSERT_TRUE(sharp.Ssim.has_value());
  EXPECT_GT(*sharp.Ssim, 0.99);
  EXPECT_LE(*sharp.Ssim, 1.0);
  ASSERT_GE(verifying.size(), 2u);
  EXPECT_EQ(verifying.front().Frames, 0);
  EXPECT_EQ(verifying.front().Attempt, sharp.Attempts);
  EXPECT_EQ(verifying.front().Passes, 2);
  EXPECT_GT(verifying.back().Frames, 0);
  EXPECT_LE(verifying.back().Frames, sharp.Frames);
  EXPECT_EQ(verifying.back().TotalFrames, 46);
  EXPECT_EQ(ReadMade(made).DecodeErrors, 0);

  std::filesystem::remove(made);
  request.BitsPerSecond = 20'000;
  const MadeFile starved = Make(request);
  ASSERT_TRUE(starved.Ssim.has_value());
  EXPECT_LT(*starved.Ssim, *sharp.Ssim - 0.02);
  EXPECT_GT(*starved.Ssim, 0.3);

  std::filesystem::remove(made);
  std::atomic<bool> cancel{false};
  try {
    Make(request, [&](const MakeProgress& step) { cancel = cancel || (step.Pass == VerifyPass && step.Frames > 0); },
         &cancel);
    FAIL() << "not cancelled";
  } catch (const MakeFailure& failure) {
    EXPECT_EQ(failure.Stop, MakeStop::Cancelled);
  }
  request.Parts = 2;
  EXPECT_THROW(MakeParts(request), std::invalid_argument);
}

TEST(ShownPixelAspect, ShowsTheSizeAtThePicturesDisplayAspect) {
  const auto reduced = [](AVRational r) { return std::pair{r.num, r.den}; };
  EXPECT_EQ(reduced(ShownPixelAspect({640, 480}, {720, 576, 0, 0}, {16, 15})), std::pair(1, 1));
  EXPECT_EQ(reduced(ShownPixelAspect({512, 384}, {720, 576, 0, 0}, {64, 45})), std::pair(4, 3));
  EXPECT_EQ(reduced(ShownPixelAspect({256, 160}, {320, 180, 0, 30}, {1, 1})), std::pair(10, 9));
}

}  // namespace
}  // namespace framefit
