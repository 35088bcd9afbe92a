// framefit-cli run as a real binary: what a person at a terminal, or a script, gets.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/fixtures.h"
#include "tests/support/run_process.h"

namespace framefit {
namespace {

using test::ProcessResult;
using test::RunProcess;
using Json = nlohmann::json;

ProcessResult Cli(const std::vector<std::string>& args) { return RunProcess(FRAMEFIT_CLI, args); }

using test::FixturePath;

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A 720x576 PAL stream, without its display aspect.
const std::vector<std::string> kPal = {"--width", "720", "--height", "576", "--frame-rate", "25.000", "--seconds", "5400"};
const std::vector<std::string> kPalStream = With(kPal, {"--aspect", "1.33333"});

TEST(CliWhatIf, RecommendsTheWorkedExample) {
  const ProcessResult plain = Cli(kPalStream);
  EXPECT_EQ(plain.exit_status, 0) << plain.err;
  EXPECT_EQ(plain.out,
            "Recommend size: 464:352\n"
            "Min Bitrate: 816\n"
            "Max Bitrate: 2041\n"
            "Quality factor:  0.245\n"
            "Quality is good\n");
  EXPECT_EQ(plain.err, "");

  const ProcessResult json_run = Cli(With(kPalStream, {"--json"}));
  ASSERT_EQ(json_run.exit_status, 0) << json_run.err;
  ASSERT_EQ(json_run.out.find('\n'), json_run.out.size() - 1);  // one line
  const Json json = Json::parse(json_run.out);
  EXPECT_EQ(json["texts"]["RecommendEdit"], "464:352");
  EXPECT_EQ(json["texts"]["QualityFactorLabel"], "Quality factor:  0.245");
  EXPECT_EQ(json["texts"]["QualityVerdictLabel"], "Quality is good");
  EXPECT_EQ(json["texts"]["InfoMemo"], "");
  EXPECT_EQ(json["size"], (Json{{"width", 464}, {"height", 352}}));
  EXPECT_EQ(json["min_bitrate"], 816);
  EXPECT_EQ(json["max_bitrate"], 2041);
  EXPECT_EQ(json["quality_factor"].get<double>(), 0.24490595611285265);
  EXPECT_EQ(json["quality_good"], true);
  EXPECT_TRUE(json["error"].is_null());
}

TEST(CliWhatIf, AspectAsARatioMeansTheQuotient) {
  const Json by_ratio = Json::parse(Cli(With(kPal, {"--aspect", "16:9", "--json"})).out);
  const Json by_decimal = Json::parse(Cli(With(kPal, {"--aspect", "1.7777777777777777", "--json"})).out);
  EXPECT_EQ(by_ratio, by_decimal);
  EXPECT_EQ(by_ratio["texts"]["RecommendEdit"], "544:304");
  // Without --aspect the display aspect is the frame's own, 720:576.
  EXPECT_EQ(Json::parse(Cli(With(kPal, {"--json"})).out)["texts"]["RecommendEdit"], "448:352");
}

TEST(CliWhatIf, OnlyTwoPlainDecimalsMakeARatio) {
  const auto size_for = [](const std::string& aspect) {
    return Json::parse(Cli(With(kPal, {"--aspect", aspect, "--json"})).out)["texts"]["RecommendEdit"];
  };
  const Json wide = size_for("16:9");
  EXPECT_EQ(size_for("16/9"), wide);
  EXPECT_EQ(size_for("16.0:9."), wide);
  EXPECT_EQ(size_for("32:18"), wide);
  EXPECT_EQ(size_for(".8:.45"), wide);
  // Anything else reads as one decimal up to its first misfit: 16 wide for 1 high, and so on.
  EXPECT_EQ(size_for("16:9:1"), size_for("16"));
  EXPECT_EQ(size_for("+16:9"), size_for("16"));
  EXPECT_EQ(size_for("1.5.0:1"), size_for("1.5"));
  // A lone "." reads as 0, which is no aspect at all.
  EXPECT_EQ(Cli(With(kPal, {"--aspect", ".:9"})).exit_status, 2);
}

TEST(CliWhatIf, JudgesAGivenSizeFromTheBoxes) {
  // No stream at all: the play time and frame rate come from the boxes, as in the window.
  const ProcessResult run = Cli({"--size", "720:576", "--playtime", "5400", "--fps", "25", "--json"});
  ASSERT_EQ(run.exit_status, 0) << run.err;
  const Json json = Json::parse(run.out);
  EXPECT_EQ(json["texts"]["QualityFactorLabel"], "Quality factor:  0.096");
  EXPECT_EQ(json["texts"]["QualityVerdictLabel"], "Quality is bad. change the size or the bitrate");
  EXPECT_EQ(json["size"], (Json{{"width", 720}, {"height", 576}}));
  EXPECT_TRUE(json["min_bitrate"].is_null());
}

TEST(CliWhatIf, ArithmeticErrorKeepsTheTextsWrittenAndExitsOne) {
  const ProcessResult run = Cli(With(kPalStream, {"--bitrate=-1000", "--json"}));
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "framefit-cli: The target bitrate is negative or too large.\n");
  const Json json = Json::parse(run.out);
  EXPECT_EQ(json["error"], (Json{{"kind", "invalid operation"}, {"message", "The target bitrate is negative or too large."}}));
  EXPECT_EQ(json["texts"]["RecommendEdit"], "");
  EXPECT_TRUE(json["size"].is_null());

  // An empty bitrate box gives the size 0:0, written, then no pixels to judge.
  const ProcessResult empty = Cli(With(kPalStream, {"--bitrate="}));
  EXPECT_EQ(empty.exit_status, 1);
  EXPECT_EQ(empty.out, "Recommend size: 0:0\nMin Bitrate: 0\nMax Bitrate: 0\n");
}

TEST(CliWhatIf, ValuesAreTakenByteForByte) {
  // The size uses the trimmed frame rate, the quality factor the untrimmed one: " 25" reads 0 there.
  const ProcessResult run =
      Cli({"--width", "720", "--height", "576", "--aspect", "1.33333", "--frame-rate", " 25", "--seconds", "5400"});
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.out, "Recommend size: 464:352\nMin Bitrate: 816\nMax Bitrate: 2041\n");
  EXPECT_NE(run.err.find("\" 25\""), std::string::npos) << run.err;
}

TEST(CliUsage, WrongUsageExitsTwoAndPointsToHelp) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--width", "720", FixturePath("xvid_mp3.avi")}, {"--no-such-option"}, {"--seconds", "many"}, {"--aspect", "4:0"}}) {
    const ProcessResult run = Cli(args);
    EXPECT_EQ(run.exit_status, 2) << args[0];
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const ProcessResult help = Cli({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("--bitrate"), std::string::npos);
  const ProcessResult version = Cli({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_EQ(version.out.rfind("framefit-cli ", 0), 0U) << version.out;
}

TEST(CliUsage, SaysWhatIsMissingOrWrong) {
  const struct {
    std::vector<std::string> args;
    std::string message;  // the first line on standard error
  } cases[] = {
      {{}, "Usage: framefit-cli [--bitrate KBPS | --size W:H] [--playtime S] [--fps F] [--json] FILE..."},
      {{"--width", "720"}, "framefit-cli: --height is missing: a stream needs --width and --height"},
      {{"--seconds", "5400"}, "framefit-cli: --width is missing: a stream needs --width and --height"},
      {{"--width", "720", "--height", "0"}, "framefit-cli: --height \"0\" does not read as a number of pixels"},
      {{"--width", "720", "--height", "576", "--aspect", "nan"},
       "framefit-cli: --aspect \"nan\" does not read as an aspect ratio: give it as 16:9, 4/3 or a decimal such as "
       "1.33333"},
      {{"--width", "720", "--height", "576", "--aspect", "1e-400"},
       "framefit-cli: --aspect \"1e-400\" does not read as an aspect ratio: give it as 16:9, 4/3 or a decimal such "
       "as 1.33333"},
      {{"--width", "720", "--width", "704", "--height", "576"},
       "framefit-cli: --width is given more than once: give it once"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Cli(c.args);
    EXPECT_EQ(run.exit_status, 2) << c.message;
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), c.message);
    EXPECT_NE(run.err.find("Run framefit-cli --help for the options.\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(CliUsage, EveryOptionTakesA128KilobyteValue) {
  // The longest single argument Linux passes is 128 KiB; no value may crash the program.
  const std::string long_value(128 * 1024 - 1, '1');
  for (const std::string option : {"--width", "--height", "--aspect", "--frame-rate", "--seconds", "--bitrate",
                                   "--size", "--playtime", "--fps"}) {
    // The stream with this one option's value replaced (or added), so that each value is used.
    std::vector<std::string> args = kPalStream;
    const auto given = std::find(args.begin(), args.end(), option);
    if (given != args.end()) {
      *(given + 1) = long_value;
    } else {
      args.insert(args.end(), {option, long_value});
    }
    const ProcessResult run = Cli(args);
    EXPECT_LE(run.exit_status, 2) << option << ": " << run.err.substr(0, 200);
    EXPECT_EQ(run.err.find("At Most"), std::string::npos) << option << " was not taken once";
    EXPECT_EQ(run.err.find("Runtime error"), std::string::npos) << option;
  }
}

TEST(CliFiles, AnalysesEachFileAsAFreshStart) {
  const ProcessResult run = Cli({"--json", FixturePath("xvid_mp3.avi"), FixturePath("not_media.txt"),
                                 FixturePath("no such file.avi"), FixturePath("h264_aac.mkv")});
  EXPECT_EQ(run.exit_status, 1);
  std::vector<Json> lines;
  std::istringstream stream(run.out);
  for (std::string line; std::getline(stream, line);) lines.push_back(Json::parse(line));
  ASSERT_EQ(lines.size(), 4U);

  const Json& avi = lines[0];
  EXPECT_EQ(avi["file"], FixturePath("xvid_mp3.avi"));
  EXPECT_TRUE(avi["error"].is_null());
  const std::string memo = avi["texts"]["InfoMemo"];
  EXPECT_NE(memo.find("Codec: XviD\r\n"), std::string::npos) << memo;
  ASSERT_FALSE(avi["summary"].empty());
  EXPECT_EQ(avi["summary"][0], "Audio Codec: MPEG-1 Audio layer 3");
  EXPECT_FALSE(avi["size"].is_null());
  EXPECT_FALSE(avi["quality_factor"].is_null());

  EXPECT_EQ(lines[1]["error"]["kind"], "no video");
  EXPECT_NE(lines[1]["error"]["message"].get<std::string>().find("not_media.txt"), std::string::npos);
  EXPECT_EQ(lines[1]["summary"], Json::array());
  EXPECT_EQ(lines[2]["error"]["kind"], "no file");
  // The Matroska file is analysed from a fresh start: nothing of the AVI's play time remains.
  EXPECT_TRUE(lines[3]["error"].is_null());
  EXPECT_EQ(lines[3]["texts"]["PlayTimeEdit"], "1");
}

TEST(CliFiles, PlainOutputListsPathSummaryAndResults) {
  const ProcessResult run = Cli({FixturePath("video_only.mp4"), FixturePath("not_media.txt")});
  EXPECT_EQ(run.exit_status, 1);
  const std::string first = run.out.substr(0, run.out.find("\n\n"));
  EXPECT_EQ(first.substr(0, first.find('\n')), FixturePath("video_only.mp4"));
  EXPECT_NE(first.find("\n Playtime:   00:00:01\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\nRecommend size: "), std::string::npos) << first;
  EXPECT_EQ(run.out.substr(run.out.find("\n\n") + 2), FixturePath("not_media.txt") + "\n");
  EXPECT_NE(run.err.find("no video stream with a width and a height was found"), std::string::npos);
}

// A Latin-1 name, which the library itself cannot open, is the file named: its results are those of
// the same bytes under a UTF-8 name, even when a file whose name has U+FFFD in that place exists.
TEST(CliFiles, ANameThatIsNotUtf8IsTheFileNamed) {
  const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "framefit-latin1";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  const std::string latin1 = (folder / "caf\xe9 \x1b[1m.avi").string();
  const std::string utf8 = (folder / "caf\xc3\xa9.avi").string();
  const std::string replaced = (folder / "caf\xef\xbf\xbd \x1b[1m.avi").string();
  std::filesystem::copy_file(FixturePath("xvid_mp3.avi"), latin1);
  std::filesystem::copy_file(FixturePath("xvid_mp3.avi"), utf8);
  std::filesystem::copy_file(FixturePath("video_only.mp4"), replaced);

  const ProcessResult by_latin1 = Cli({"--json", latin1});
  const ProcessResult by_utf8 = Cli({"--json", utf8});
  ASSERT_EQ(by_latin1.exit_status, 0) << by_latin1.err;
  Json latin1_json = Json::parse(by_latin1.out);
  Json utf8_json = Json::parse(by_utf8.out);
  EXPECT_EQ(latin1_json["file"], (folder / "caf\\xE9 \x1b[1m.avi").string());  // says which byte it was
  latin1_json.erase("file");
  utf8_json.erase("file");
  EXPECT_EQ(latin1_json, utf8_json);

  // Plain text shows the name escaped, never a raw control character.
  const ProcessResult plain = Cli({latin1});
  EXPECT_EQ(plain.out.substr(0, plain.out.find('\n')), (folder / "caf\\xE9 \\x1B[1m.avi").string());
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace framefit
