// framefit-cli as a real binary: values as people write them, the warnings for box values read in
// part, the notes that say when an answer leaves the source behind, and the JSON's keys, each of
// which docs/json.md describes.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

using test::FixturePath;
using test::ProcessResult;
using Json = nlohmann::json;

ProcessResult Cli(const std::vector<std::string>& args) { return test::RunProcess(FRAMEFIT_CLI, args); }

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

const std::vector<std::string> Pal = {"--width", "720", "--height", "576", "--aspect", "4:3", "--seconds", "5400"};

std::vector<Json> JsonLines(const std::string& out) {
  std::vector<Json> lines;
  std::istringstream stream(out);
  for (std::string line; std::getline(stream, line);) lines.push_back(Json::parse(line));
  return lines;
}

TEST(CliValues, FrameRatesAsRatiosAndPlayTimesAsClockTimes) {
  // A ratio is the frame rate the library would state for such a file: 23.976.
  const ProcessResult ratio = Cli(With(Pal, {"--frame-rate", "24000/1001", "--sizes", "--json"}));
  ASSERT_EQ(ratio.ExitStatus, 0) << ratio.Err;
  EXPECT_EQ(ratio.Out, Cli(With(Pal, {"--frame-rate", "23.976", "--sizes", "--json"})).Out);
  EXPECT_NE(ratio.Out, Cli(With(Pal, {"--frame-rate", "24000", "--sizes", "--json"})).Out);

  const std::vector<std::string> plan = {"--width", "720", "--height", "576", "--frame-rate", "30000/1001",
                                         "--target-size", "cd80", "--container", "avi", "--json"};
  const Json decimal = Json::parse(Cli(With(plan, {"--seconds", "4799.5"})).Out);
  EXPECT_EQ(decimal["plan"]["duration_seconds"], 4799.5);
  EXPECT_TRUE(decimal["error"].is_null()) << decimal["error"];
  EXPECT_EQ(Json::parse(Cli(With(plan, {"--seconds", "1:19:59.5"})).Out), decimal);
  const std::vector<std::string> stream = {"--width", "720", "--height", "576", "--frame-rate", "25", "--seconds"};
  EXPECT_EQ(Cli(With(stream, {"1:30:00"})).Out, Cli(With(stream, {"5400"})).Out);

  for (const char* seconds : {"1:5:00", "79 s", "", "-5", "1e3", "1:60:00"}) {
    const ProcessResult wrong = Cli({"--width", "720", "--height", "576", "--seconds", seconds});
    EXPECT_EQ(wrong.ExitStatus, 2) << seconds;
    EXPECT_EQ(wrong.Err.substr(0, wrong.Err.find('\n')),
              std::string("framefit-cli: --seconds \"") + seconds +
                  "\" is not a play time: give it in seconds, such as 5400 or 79.5, or as h:mm:ss, such as 1:30:00");
  }
}

TEST(CliValues, BoxValuesReadInPartAreSaidSo) {
  const struct {
    std::vector<std::string> Args;
    std::string Warning;
  } cases[] = {
      {{"--bitrate", "1,000"}, "--bitrate \"1,000\" was read as 1 kbit/s: the box reads the digits before the first other character"},
      {{"--bitrate", "1.5M"}, "--bitrate \"1.5M\" was read as 1 kbit/s: the box reads the digits before the first other character"},
      {{"--bitrate", "1e3"}, "--bitrate \"1e3\" was read as 1 kbit/s: the box reads the digits before the first other character"},
      {{"--bitrate", " 900"}, "--bitrate \" 900\" was read as 0 kbit/s: the box reads the digits before the first other character"},
      {{"--size", "720x576"}, "--size \"720x576\" was read as 0:720: the box reads the width before \":\" and the height "
                              "after it, each the digits before the first other character"},
      {{"--size", "1,280:720"}, "--size \"1,280:720\" was read as 1:720: the box reads the width before \":\" and the "
                                "height after it, each the digits before the first other character"},
      {{"--playtime", "1:30:00"}, "--playtime \"1:30:00\" was read as 5400 seconds: h:mm:ss is turned into whole seconds "
                                  "before it goes into the box"},
      {{"--playtime", "79.5"}, "--playtime \"79.5\" was read as 79 seconds: the box reads the digits before the first other character"},
      {{"--fps", "30000/1001"}, "--fps \"30000/1001\" was read as 30000 fps: the box reads the number before the first other character"},
      {{"--fps", "29,97"}, "--fps \"29,97\" was read as 29 fps: the box reads the number before the first other character"},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> args = With(Pal, c.Args);
    const ProcessResult plain = Cli(args);
    EXPECT_EQ(plain.Err.substr(0, plain.Err.find('\n') + 1), "framefit-cli: " + c.Warning + "\n") << c.Args[1];
    const ProcessResult json = Cli(With(args, {"--json"}));
    EXPECT_EQ(Json::parse(json.Out)["warnings"], Json::array({c.Warning})) << c.Args[1];
    EXPECT_EQ(json.Err.substr(0, json.Err.find('\n') + 1), "framefit-cli: " + c.Warning + "\n") << c.Args[1];
  }
  // A clock time goes into the box as its whole seconds.
  const Json clock = Json::parse(Cli({"--size", "720:576", "--fps", "25", "--playtime", "1:30:00.9", "--json"}).Out);
  EXPECT_EQ(clock["texts"]["PlayTimeEdit"], "5400");
  // What the boxes read whole, or a text without a digit, gives no warning.
  for (const std::vector<std::string>& whole : {std::vector<std::string>{"--bitrate", "1000"}, {"--bitrate", "-1000"},
                                                {"--size", "720:576"}, {"--playtime", "5400"}, {"--fps", "29.970"},
                                                {"--bitrate", "fast"}, {"--bitrate="}}) {
    const ProcessResult run = Cli(With(Pal, With(whole, {"--frame-rate", "25", "--json"})));
    EXPECT_EQ(Json::parse(run.Out)["warnings"], Json::array()) << whole[0];
    EXPECT_EQ(run.Err.find("was read as"), std::string::npos) << run.Err;
  }
}

TEST(CliNotes, SayWhenTheAnswerLeavesTheSourceBehind) {
  // 320x240 at 1000 kbit/s is told to grow; the answer itself stands as before.
  const ProcessResult small = Cli({"--width", "320", "--height", "240", "--frame-rate", "25", "--seconds", "60"});
  ASSERT_EQ(small.ExitStatus, 0) << small.Err;
  EXPECT_EQ(small.Out,
            "Recommend size: 464:352\nMin Bitrate: 816\nMax Bitrate: 2041\nQuality factor:  0.245\nQuality is good\n"
            "The recommended size 464:352 is larger than the source picture, 320:240: scaling up adds no detail.\n");
  const Json judged = Json::parse(
      Cli({"--width", "320", "--height", "240", "--frame-rate", "25", "--seconds", "60", "--size", "336:240", "--json"}).Out);
  EXPECT_EQ(judged["notes"], Json::array({"The size 336:240 is larger than the source picture, 320:240: scaling up adds no detail."}));

  // video_only.mp4 is 320x240 AVC at 116,904 bit/s: a megabyte for its one second asks for far more.
  const Json planned = Json::parse(Cli({"--target-size", "1MB", "--json", FixturePath("video_only.mp4")}).Out);
  ASSERT_TRUE(planned["error"].is_null()) << planned["error"];
  std::string kbps = std::to_string(planned["plan"]["video_kbps"].get<std::int64_t>());
  ASSERT_EQ(kbps.size(), 4u) << kbps;  // about 8,000 kbit/s
  kbps.insert(1, ",");
  const std::string size = planned["texts"]["RecommendEdit"];
  EXPECT_EQ(planned["notes"],
            Json::array({"The recommended size " + size +
                             " is larger than the source picture, 320:240: scaling up adds no detail.",
                         "The planned video bitrate, " + kbps +
                             " kbit/s, is above the source's own, 117 kbit/s: it cannot add quality that the source "
                             "does not have."}));
  // Within the source, no notes.
  EXPECT_EQ(Json::parse(Cli(With(Pal, {"--frame-rate", "25", "--json"})).Out)["notes"], Json::array());
}

// Every key path of a JSON value, "media.audio[].format" style: the items of an array share one path.
void CollectKeys(const Json& json, const std::string& path, std::set<std::string>& keys) {
  if (json.is_object()) {
    for (const auto& [key, value] : json.items()) {
      const std::string inner = path.empty() ? key : path + "." + key;
      keys.insert(inner);
      CollectKeys(value, inner, keys);
    }
  } else if (json.is_array()) {
    for (const Json& item : json) CollectKeys(item, path + "[]", keys);
  }
}

// The keys docs/json.md describes: the first `...` of each table row.
std::set<std::string> DescribedKeys() {
  std::ifstream doc(std::filesystem::path(FixturePath()) / ".." / ".." / "docs" / "json.md");
  std::set<std::string> keys;
  for (std::string line; std::getline(doc, line);) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::size_t end = line.find('`', 3);
    if (end != std::string::npos) keys.insert(line.substr(3, end - 3));
  }
  return keys;
}

TEST(CliJson, EveryKeyWrittenIsDescribed) {
  const std::vector<std::vector<std::string>> runs = {
      {"--json", FixturePath("xvid_mp3.avi"), FixturePath("h264_aac.mkv"), FixturePath("subtitled.mkv"),
       FixturePath("not_media.txt"), FixturePath("no_playtime.m4v")},
      {"--json", "--sizes", "--target-size", "cd80", FixturePath("xvid_mp3.avi"), FixturePath("no_playtime.m4v")},
      With(Pal, {"--frame-rate", "25", "--json", "--sizes", "--target-size", "dvd5", "--container", "mkv"}),
      With(Pal, {"--frame-rate", "25", "--json", "--target-size", "1", "--container", "avi"}),  // no plan
      With(Pal, {"--frame-rate", "25", "--json", "--bitrate=-1000"}),                           // an error
      {"--size", "720x576", "--playtime", "1:30:00", "--fps", "25", "--json"},                  // warnings
      {"--json", "--crop", "320:180:0:30", "--measure", "--bitrate", "200", "--jobs", "2",
       FixturePath("letterboxed.mp4")},
      {"--json", "--measure", "--bitrate", "10000", "--jobs", "2", FixturePath("letterboxed.mp4")},  // rows above
  };
  std::set<std::string> written;
  std::set<std::string> first_media;  // the media keys of the first file, which every file has
  for (const auto& args : runs) {
    for (const Json& line : JsonLines(Cli(args).Out)) {
      EXPECT_EQ(line["schema"], 2);
      CollectKeys(line, "", written);
      if (!line["media"].is_object()) continue;
      std::set<std::string> media;
      for (const auto& [key, value] : line["media"].items()) media.insert(key);
      if (first_media.empty()) first_media = media;
      EXPECT_EQ(media, first_media) << line["file"];
    }
  }
  // The walk reached the deepest keys, so that the check below covers them.
  for (const char* key : {"media.subtitles[].language", "media.audio[].channels", "media.frame_rate_ratio.numerator",
                          "plan.duration_seconds", "sizes[].recommended", "error.kind", "file",
                          "crop.detected", "measure.sizes[].reaches_bitrate", "measure.best.height",
                          "measure.largest_measured.reason"})
    EXPECT_EQ(written.count(key), 1u) << key;
  // One name and one unit for each quantity: kbit/s as "_kbps", bit/s as "_bits_per_second",
  // durations as "_seconds" ("reaches_bitrate" is a yes or no, not a quantity).
  for (const std::string& key : written) {
    EXPECT_FALSE((key.ends_with("bitrate") && !key.ends_with(".reaches_bitrate")) || key.ends_with("_ms") || key.ends_with(".seconds") ||
                 key.ends_with(".kbps") || key.ends_with(".start"))
        << key << " does not say its unit as the others do";
  }
  const std::set<std::string> described = DescribedKeys();
  for (const std::string& key : written) EXPECT_EQ(described.count(key), 1u) << key << " is not in docs/json.md";
  // The manual page names each key as "name" (the boxes under "texts" as a whole).
  std::ifstream man_file(std::filesystem::path(FixturePath()) / ".." / ".." / "man" / "framefit-cli.1");
  const std::string man{std::istreambuf_iterator<char>(man_file), {}};
  for (const std::string& key : written) {
    if (key.starts_with("texts.")) continue;
    std::string name = key.substr(key.find_last_of('.') + 1);
    if (name.ends_with("[]")) name.resize(name.size() - 2);
    EXPECT_NE(man.find("\\(dq" + name + "\\(dq"), std::string::npos) << key << " is not in framefit-cli(1)";
  }
}

// A quantity that two parts of a line give is written alike in both: the container, the play time,
// the video bitrate the plan gives and the measurement is made at (whole kbit/s).
TEST(CliJson, EachQuantityIsWrittenAlikeWherePartsShareIt) {
  const ProcessResult run = Cli({"--json", "--target-size", "1MB", "--measure", "--jobs", "2", FixturePath("letterboxed.mp4")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json line = Json::parse(run.Out);
  EXPECT_EQ(line["media"]["container"], "mp4");
  EXPECT_EQ(line["media"]["container_name"], "MPEG-4");
  EXPECT_EQ(line["plan"]["container"], line["media"]["container"]);
  EXPECT_EQ(line["plan"]["duration_seconds"], line["media"]["duration_seconds"]);
  EXPECT_TRUE(line["measure"]["video_kbps"].is_number_integer()) << line["measure"]["video_kbps"];
  EXPECT_EQ(line["measure"]["video_kbps"], line["plan"]["video_kbps"]);
  // A container a plan does not know has the library's name only.
  const Json ps = Json::parse(Cli({"--json", FixturePath("mpeg_ps_vbr_mp3.mpg")}).Out);
  EXPECT_TRUE(ps["media"]["container"].is_null());
  EXPECT_EQ(ps["media"]["container_name"], "MPEG-PS");
}

TEST(CliJson, MediaHoldsTheLibrarysNumbers) {
  const std::vector<Json> lines =
      JsonLines(Cli({"--json", FixturePath("h264_aac.mkv"), FixturePath("subtitled.mkv"), FixturePath("not_media.txt")}).Out);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["media"], (Json{{"width", 720},
                                     {"height", 480},
                                     {"pixel_aspect_ratio", 1.185},
                                     {"display_aspect_ratio", 1.778},
                                     {"frame_rate", 29.97},
                                     {"frame_rate_ratio", {{"numerator", 30000}, {"denominator", 1001}}},
                                     {"duration_seconds", 1.522},
                                     {"container", "mkv"},
                                     {"container_name", "Matroska"},
                                     {"video_codec", "AVC"},
                                     {"video_bits_per_second", nullptr},  // Matroska states none
                                     {"audio", Json::array({{{"format", "AAC"},
                                                             {"bits_per_second", nullptr},
                                                             {"channels", 1},
                                                             {"sampling_rate", 48000},
                                                             {"language", nullptr},
                                                             {"stream_bytes", nullptr}}})},
                                     {"subtitles", Json::array()}}));
  EXPECT_EQ(lines[1]["media"]["audio"][0]["language"], "de");
  EXPECT_EQ(lines[1]["media"]["subtitles"],
            Json::array({{{"format", "UTF-8"}, {"bits_per_second", nullptr}, {"language", "en"}, {"stream_bytes", nullptr}}}));
  // A file the library cannot read has the same keys, every one null or empty.
  EXPECT_TRUE(lines[2]["media"]["width"].is_null());
  EXPECT_EQ(lines[2]["media"]["audio"], Json::array());
  EXPECT_TRUE(Json::parse(Cli(With(Pal, {"--json"})).Out)["media"].is_null());
}

}  // namespace
}  // namespace framefit
