// framefit-cli run as a real binary: what a person at a terminal, or a script, gets.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/container_overhead.h"
#include "core/size_plan.h"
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
const std::vector<std::string> Pal = {"--width", "720", "--height", "576", "--frame-rate", "25.000", "--seconds", "5400"};
const std::vector<std::string> PalStream = With(Pal, {"--aspect", "1.33333"});

TEST(CliWhatIf, RecommendsTheWorkedExample) {
  const ProcessResult plain = Cli(PalStream);
  EXPECT_EQ(plain.ExitStatus, 0) << plain.Err;
  EXPECT_EQ(plain.Out,
            "Recommend size: 464:352\n"
            "Min Bitrate: 816\n"
            "Max Bitrate: 2041\n"
            "Quality factor:  0.245\n"
            "Quality is good\n");
  EXPECT_EQ(plain.Err, "");

  const ProcessResult json_run = Cli(With(PalStream, {"--json"}));
  ASSERT_EQ(json_run.ExitStatus, 0) << json_run.Err;
  ASSERT_EQ(json_run.Out.find('\n'), json_run.Out.size() - 1);  // one line
  const Json json = Json::parse(json_run.Out);
  EXPECT_EQ(json["texts"]["RecommendEdit"], "464:352");
  EXPECT_EQ(json["texts"]["QualityFactorLabel"], "Quality factor:  0.245");
  EXPECT_EQ(json["texts"]["QualityVerdictLabel"], "Quality is good");
  EXPECT_EQ(json["texts"]["InfoMemo"], "");
  EXPECT_EQ(json["size"], (Json{{"width", 464}, {"height", 352}}));
  EXPECT_EQ(json["min_kbps"], 816);
  EXPECT_EQ(json["max_kbps"], 2041);
  EXPECT_EQ(json["quality_factor"].get<double>(), 0.24490595611285265);
  EXPECT_EQ(json["quality_good"], true);
  EXPECT_TRUE(json["error"].is_null());
}

TEST(CliWhatIf, AspectAsARatioMeansTheQuotient) {
  const Json by_ratio = Json::parse(Cli(With(Pal, {"--aspect", "16:9", "--json"})).Out);
  const Json by_decimal = Json::parse(Cli(With(Pal, {"--aspect", "1.7777777777777777", "--json"})).Out);
  EXPECT_EQ(by_ratio, by_decimal);
  EXPECT_EQ(by_ratio["texts"]["RecommendEdit"], "544:304");
  // Without --aspect the display aspect is the frame's own, 720:576.
  EXPECT_EQ(Json::parse(Cli(With(Pal, {"--json"})).Out)["texts"]["RecommendEdit"], "448:352");
}

TEST(CliWhatIf, OnlyTwoPlainDecimalsMakeARatio) {
  const auto size_for = [](const std::string& aspect) {
    return Json::parse(Cli(With(Pal, {"--aspect", aspect, "--json"})).Out)["texts"]["RecommendEdit"];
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
  EXPECT_EQ(Cli(With(Pal, {"--aspect", ".:9"})).ExitStatus, 2);
}

TEST(CliWhatIf, JudgesAGivenSizeFromTheBoxes) {
  // No stream at all: the play time and frame rate come from the boxes, as in the window.
  const ProcessResult run = Cli({"--size", "720:576", "--playtime", "5400", "--fps", "25", "--json"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json json = Json::parse(run.Out);
  EXPECT_EQ(json["texts"]["QualityFactorLabel"], "Quality factor:  0.096");
  EXPECT_EQ(json["texts"]["QualityVerdictLabel"], "Quality is bad. change the size or the bitrate");
  EXPECT_EQ(json["size"], (Json{{"width", 720}, {"height", 576}}));
  EXPECT_TRUE(json["min_kbps"].is_null());
}

TEST(CliWhatIf, ArithmeticErrorKeepsTheTextsWrittenAndExitsOne) {
  const ProcessResult run = Cli(With(PalStream, {"--bitrate=-1000", "--json"}));
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Err, "framefit-cli: The target bitrate is negative or too large.\n");
  const Json json = Json::parse(run.Out);
  EXPECT_EQ(json["error"], (Json{{"kind", "invalid operation"}, {"message", "The target bitrate is negative or too large."}}));
  EXPECT_EQ(json["texts"]["RecommendEdit"], "");
  EXPECT_TRUE(json["size"].is_null());

  // An empty bitrate box gives the size 0:0, written, then no pixels to judge.
  const ProcessResult empty = Cli(With(PalStream, {"--bitrate="}));
  EXPECT_EQ(empty.ExitStatus, 1);
  EXPECT_EQ(empty.Out, "Recommend size: 0:0\nMin Bitrate: 0\nMax Bitrate: 0\n");
}

TEST(CliWhatIf, ValuesAreTakenByteForByte) {
  // The size uses the trimmed frame rate, the quality factor the untrimmed one: " 25" reads 0 there.
  const ProcessResult run =
      Cli({"--width", "720", "--height", "576", "--aspect", "1.33333", "--frame-rate", " 25", "--seconds", "5400"});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "Recommend size: 464:352\nMin Bitrate: 816\nMax Bitrate: 2041\n");
  EXPECT_NE(run.Err.find("\" 25\""), std::string::npos) << run.Err;
}

TEST(CliUsage, WrongUsageExitsTwoAndPointsToHelp) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--width", "720", FixturePath("xvid_mp3.avi")}, {"--no-such-option"}, {"--seconds", "many"}, {"--aspect", "4:0"}}) {
    const ProcessResult run = Cli(args);
    EXPECT_EQ(run.ExitStatus, 2) << args[0];
    EXPECT_NE(run.Err.find("--help"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
  const ProcessResult help = Cli({"--help"});
  EXPECT_EQ(help.ExitStatus, 0);
  EXPECT_NE(help.Out.find("--bitrate"), std::string::npos);
  // --measure measures the rows its search picks, about half the table, and says so.
  EXPECT_EQ(help.Out.find("every candidate size"), std::string::npos) << help.Out;
  EXPECT_NE(help.Out.find("Measure the candidate sizes a search picks"), std::string::npos)
      << help.Out;
  const ProcessResult version = Cli({"--version"});
  EXPECT_EQ(version.ExitStatus, 0);
  EXPECT_EQ(version.Out.rfind("framefit-cli ", 0), 0U) << version.Out;
}

TEST(CliUsage, SaysWhatIsMissingOrWrong) {
  const struct {
    std::vector<std::string> Args;
    std::string Message;  // the first line on standard error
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
      // A negative number of pixels is no size, as 0 is not.
      {{"--width", "-720", "--height", "480"}, "framefit-cli: --width \"-720\" does not read as a number of pixels"},
      {{"--width=-720", "--height", "480"}, "framefit-cli: --width \"-720\" does not read as a number of pixels"},
      {{"--width", "720", "--height=-480"}, "framefit-cli: --height \"-480\" does not read as a number of pixels"},
      // No file can be made to fit in nothing.
      {{"--target-size", "0", "--width", "720", "--height", "576", "--frame-rate", "25", "--container", "mkv"},
       "framefit-cli: --target-size \"0\" is 0 bytes: give a size above 0, such as 700MB or dvd5"},
      {{"--target-size", "0.5", "--container", "avi", "--seconds", "60", "--frame-rate", "25"},
       "framefit-cli: --target-size \"0.5\" is 0 bytes: give a size above 0, such as 700MB or dvd5"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Cli(c.Args);
    EXPECT_EQ(run.ExitStatus, 2) << c.Message;
    EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), c.Message);
    EXPECT_NE(run.Err.find("Run framefit-cli --help for the options.\n"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Out, "");
  }
}

TEST(CliUsage, EveryOptionTakesA128KilobyteValue) {
  // The longest single argument Linux passes is 128 KiB; no value may crash the program.
  const std::string long_value(128 * 1024 - 1, '1');
  for (const std::string option : {"--width", "--height", "--aspect", "--frame-rate", "--seconds", "--bitrate",
                                   "--size", "--playtime", "--fps", "--target-size", "--audio", "--container"}) {
    // The stream with this one option's value replaced (or added), so that each value is used.
    std::vector<std::string> args = PalStream;
    const auto given = std::find(args.begin(), args.end(), option);
    if (given != args.end()) {
      *(given + 1) = long_value;
    } else {
      args.insert(args.end(), {option, long_value});
    }
    const ProcessResult run = Cli(args);
    EXPECT_LE(run.ExitStatus, 2) << option << ": " << run.Err.substr(0, 200);
    EXPECT_EQ(run.Err.find("At Most"), std::string::npos) << option << " was not taken once";
    EXPECT_EQ(run.Err.find("Runtime error"), std::string::npos) << option;
  }
}

// The plan for a target size, what-if: every number of the JSON is the plan that the library works
// out for these inputs, and the recommendation is the one for the planned bitrate.
TEST(CliPlan, WhatIfPlansTheBitrateAndRecommendsFromIt) {
  // Without a margin, to check the arithmetic itself; the default margin is checked below.
  const std::vector<std::string> dvd =
      With(PalStream, {"--target-size", "dvd5", "--audio", "192", "--container", "avi", "--margin", "0"});
  const ProcessResult plain = Cli(dvd);
  ASSERT_EQ(plain.ExitStatus, 0) << plain.Err;
  // 4,700,372,992 - 129,600,000 audio - 7,836,069 overhead = 4,562,936,923 bytes for the video:
  // * 8 / 5400 s / 1000 = 6759.9, so 6,759 kbit/s, and 6759 * 125 * 5400 + the rest = 4,699,761,069;
  // in bit/s 6,759,906.5, so 6,759,906.
  EXPECT_EQ(plain.Out.substr(0, plain.Out.find("Recommend size:")),
            "Target size: 4,700,372,992 bytes (4,700.4 MB, 4,482.6 MiB)\n"
            "Play time: 5400.000 seconds\n"
            "Audio: 1 track, 129,600,000 bytes (129.6 MB, 123.6 MiB)\n"
            "Container overhead: 7,836,069 bytes (AVI)\n"
            "Video bitrate: 6,759 kbit/s\n"
            "Video bitrate in bit/s: 6759906\n"
            "Predicted size: 4,699,761,069 bytes (4,699.8 MB, 4,482.0 MiB)\n");

  // Two tracks given by bitrate alone (codec and sample rate unknown), Matroska, the play time
  // from the box: the plan the library makes of the same inputs.
  const ProcessResult run = Cli({"--target-size", "700 MB", "--audio", "128", "--audio", "96.5", "--container", "MKV",
                                 "--playtime", "5400.5", "--fps", "23.976", "--json"});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json json = Json::parse(run.Out);
  SizePlanInputs inputs;
  inputs.TargetBytes = 700'000'000;
  inputs.MarginPercent = DefaultMarginPercent;  // the default margin comes off the target first
  inputs.Seconds = 5400.5L;
  inputs.FrameRate = 23.976L;
  inputs.Audio = {{128, AudioCodec::Other, 0}, {96.5, AudioCodec::Other, 0}};
  inputs.FileContainer = Container::Matroska;
  const SizePlan plan = PlanForTargetSize(inputs);
  EXPECT_EQ(json["plan"], (Json{{"target_bytes", 700'000'000},
                                {"video_kbps", plan.VideoBitrate},
                                {"video_bits_per_second", plan.VideoBitsPerSecond},
                                {"parts", 1},
                                {"part_bytes", 700'000'000},
                                {"margin_percent", 2.0},
                                {"margin_bytes", 14'000'000},
                                {"reserve_bytes", 0},
                                {"audio_tracks", 2},
                                {"audio_bytes", plan.AudioBytes},
                                {"overhead_bytes", plan.OverheadBytes},
                                {"predicted_bytes", plan.PredictedBytes},
                                {"container", "mkv"},
                                {"duration_seconds", 5400.5}}));
  // No frame was described, so nothing is recommended: the plan alone answers.
  EXPECT_TRUE(json["size"].is_null());
  EXPECT_TRUE(json["error"].is_null());

  // The planned bitrate goes into the bitrate box: the recommendation is that of --bitrate with it.
  const Json planned = Json::parse(Cli(With(dvd, {"--json"})).Out);
  const Json by_bitrate = Json::parse(Cli(With(PalStream, {"--bitrate", "6759", "--json"})).Out);
  EXPECT_EQ(planned["plan"]["video_kbps"], 6759);
  EXPECT_EQ(planned["texts"], by_bitrate["texts"]);
  EXPECT_EQ(planned["size"], (Json{{"width", 1200}, {"height", 896}}));
  EXPECT_EQ(planned["quality_factor"], by_bitrate["quality_factor"]);
}

TEST(CliPlan, TakesTheFilesDurationAudioAndContainer) {
  // xvid_mp3.avi: 2.040 s, one MP3 track of 32 kbit/s, AVI.
  const ProcessResult run = Cli({"--target-size", "100kB", "--margin", "0", "--json", FixturePath("xvid_mp3.avi")});
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json json = Json::parse(run.Out);
  const Json& plan = json["plan"];
  EXPECT_EQ(plan["duration_seconds"], 2.04);  // the milliseconds kept, not the play time box's whole 2
  EXPECT_EQ(plan["container"], "avi");
  EXPECT_EQ(plan["audio_tracks"], 1);
  EXPECT_EQ(plan["audio_bytes"], 8160);  // 32 kbit/s * 125 * 2.04 s
  // The largest whole bitrate whose bytes, with the audio and the overhead, stay within the target.
  const std::int64_t overhead = plan["overhead_bytes"];
  const std::int64_t video = plan["video_kbps"];
  EXPECT_GT(overhead, 0);
  EXPECT_EQ(video, static_cast<std::int64_t>(std::floor((100000.0L - 8160 - overhead) * 8 / 2.04L / 1000)));
  EXPECT_EQ(plan["predicted_bytes"], static_cast<std::int64_t>(std::ceil(video * 125 * 2.04L)) + 8160 + overhead);
  EXPECT_LE(plan["predicted_bytes"].get<std::int64_t>(), 100000);
  const Json by_bitrate =
      Json::parse(Cli({"--bitrate", std::to_string(video), "--json", FixturePath("xvid_mp3.avi")}).Out);
  EXPECT_EQ(json["texts"], by_bitrate["texts"]);

  // --audio and --container stand in for the file's own.
  const Json replaced = Json::parse(
      Cli({"--target-size", "100kB", "--audio", "none", "--container", "mp4", "--json", FixturePath("xvid_mp3.avi")}).Out);
  EXPECT_EQ(replaced["plan"]["audio_tracks"], 0);
  EXPECT_EQ(replaced["plan"]["audio_bytes"], 0);
  EXPECT_EQ(replaced["plan"]["container"], "mp4");
  EXPECT_GT(replaced["plan"]["video_kbps"].get<std::int64_t>(), video);
}

TEST(CliPlan, PartsMarginReserveAndAudioFromAFile) {
  // Two CDs, a reserve for subtitles, and the audio's codec named: the plan the library makes of
  // the same inputs, the default margin taken off each part and shown.
  const ProcessResult run = Cli(With(PalStream, {"--target-size", "2xcd80", "--audio", "128:mp3", "--container", "avi",
                                                 "--reserve", "700kB", "--json"}));
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  SizePlanInputs inputs{737'280'000, 5400, 25, {{128, AudioCodec::Mp3, 0}}, Container::Avi};
  inputs.Parts = 2;
  inputs.MarginPercent = DefaultMarginPercent;
  inputs.ReserveBytes = 700'000;
  const SizePlan plan = PlanForTargetSize(inputs);
  const Json json = Json::parse(run.Out);
  EXPECT_EQ(json["plan"]["video_bits_per_second"], plan.VideoBitsPerSecond);
  EXPECT_EQ(json["plan"]["video_kbps"], plan.VideoBitrate);
  EXPECT_EQ(json["plan"]["target_bytes"], 1'474'560'000);
  EXPECT_EQ(json["plan"]["part_bytes"], 737'280'000);
  EXPECT_EQ(json["plan"]["parts"], 2);
  EXPECT_EQ(json["plan"]["reserve_bytes"], 700'000);
  EXPECT_EQ(json["plan"]["margin_bytes"], 2 * 14'745'600);
  // --parts says the same; the plain plan shows each.
  const ProcessResult plain = Cli(With(PalStream, {"--target-size", "cd80", "--parts", "2", "--audio", "128:mp3",
                                                   "--container", "avi", "--reserve", "700kB"}));
  ASSERT_EQ(plain.ExitStatus, 0) << plain.Err;
  EXPECT_EQ(plain.Out.substr(0, plain.Out.find("Play time")),
            "Target size: 1,474,560,000 bytes (1,474.6 MB, 1,406.3 MiB)\n"
            "Parts: 2 of 737,280,000 bytes (737.3 MB, 703.1 MiB) each\n"
            "Margin: 2 % (29,491,200 bytes)\n"
            "Reserve: 700,000 bytes (0.7 MB, 0.7 MiB)\n");
  EXPECT_NE(plain.Out.find("\nVideo bitrate in bit/s: " + std::to_string(plan.VideoBitsPerSecond) + "\n"),
            std::string::npos);

  // The audio of a file without video, read by a worker: its stream's 6,165 bytes, as if typed.
  const std::string avi = FixturePath("xvid_mp3.avi");
  const Json from_file =
      Json::parse(Cli({"--target-size", "100kB", "--audio-file", FixturePath("audio_only.mp3"), "--json", avi}).Out);
  AudioTrack mp3{0, AudioCodec::Mp3, 44100};
  mp3.StreamBytes = 6165;
  SizePlanInputs file_inputs{100'000, 2.04L, 25, {mp3}, Container::Avi};
  file_inputs.MarginPercent = DefaultMarginPercent;
  EXPECT_EQ(from_file["plan"]["audio_bytes"], 6165);
  EXPECT_EQ(from_file["plan"]["audio_tracks"], 1);
  EXPECT_EQ(from_file["plan"]["video_bits_per_second"], PlanForTargetSize(file_inputs).VideoBitsPerSecond);
  // Typed as bytes, the same size; its sample rate unknown, so its packets are counted at 48 kHz.
  const Json typed = Json::parse(Cli({"--target-size", "100kB", "--audio", "6165B:mp3", "--json", avi}).Out);
  EXPECT_EQ(typed["plan"]["audio_bytes"], 6165);
  const ProcessResult missing = Cli({"--target-size", "100kB", "--audio-file", "/nonexistent.mp3", avi});
  EXPECT_EQ(missing.ExitStatus, 1);
  // Said of each file the plan was for, as every failure of a file is.
  EXPECT_EQ(missing.Err, "framefit-cli: " + avi +
                             ": The audio file \"/nonexistent.mp3\" could not be read: No such file or directory.\n");
}

TEST(CliPlan, AsksForWhatTheFileDoesNotSay) {
  // h264_aac.mkv: its AAC track carries no bitrate.
  const ProcessResult unknown = Cli({"--target-size", "100kB", "--json", FixturePath("h264_aac.mkv")});
  EXPECT_EQ(unknown.ExitStatus, 1);
  const std::string message = FixturePath("h264_aac.mkv") +
                              ": The bitrate of audio track 1 of the file is not known: give the audio bitrates with "
                              "--audio KBPS, one per track, or --audio none.";
  EXPECT_EQ(unknown.Err, "framefit-cli: " + message + "\n");
  const Json json = Json::parse(unknown.Out);
  EXPECT_EQ(json["error"], (Json{{"kind", "no plan"}, {"message", message}}));
  EXPECT_TRUE(json["plan"].is_null());
  EXPECT_EQ(json["texts"]["RecommendEdit"], "");  // nothing recommended without a bitrate

  const ProcessResult given = Cli({"--target-size", "100kB", "--audio", "128", FixturePath("h264_aac.mkv")});
  EXPECT_EQ(given.ExitStatus, 0) << given.Err;
  EXPECT_NE(given.Out.find("\nAudio: 1 track, "), std::string::npos) << given.Out;
  EXPECT_NE(given.Out.find(" bytes (Matroska)\nVideo bitrate: "), std::string::npos) << given.Out;

  // Every fact the file does not say is asked for at once, so that one more run makes the plan.
  // no_playtime.m4v: no play time, no frame rate, and a container that is none of the three;
  // mpeg_ps_vbr_mp3.mpg: an MP3 track without a bitrate in MPEG-PS.
  const std::string m4v = FixturePath("no_playtime.m4v");
  const std::string ps = FixturePath("mpeg_ps_vbr_mp3.mpg");
  const std::string no_playtime = "There is no play time: give the video's play time in seconds with --playtime.";
  const std::string no_frame_rate = "There is no frame rate: give the video's frame rate with --fps.";
  const std::string not_m4v = "The container of the file is \"MPEG-4 Visual\", not AVI, Matroska or MP4: give "
                              "--container avi, mkv or mp4.";
  const std::string no_audio = "The bitrate of audio track 1 of the file is not known: give the audio bitrates with "
                               "--audio KBPS, one per track, or --audio none.";
  const std::string not_ps =
      "The container of the file is \"MPEG-PS\", not AVI, Matroska or MP4: give --container avi, mkv or mp4.";
  const struct {
    std::vector<std::string> Args;
    std::string Message;
  } cases[] = {
      {{m4v}, no_playtime + " " + no_frame_rate + " " + not_m4v},
      {{"--playtime", "2", m4v}, no_frame_rate + " " + not_m4v},
      {{"--playtime", "2", "--fps", "25", m4v}, not_m4v},
      {{"--measure", ps}, no_audio + " " + not_ps},
      {{"--audio", "128", ps}, not_ps},
      {{"--container", "mkv", ps}, no_audio},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Cli(With({"--target-size", "700MB"}, c.Args));
    EXPECT_EQ(run.ExitStatus, 1) << c.Message;
    EXPECT_EQ(run.Err, "framefit-cli: " + c.Args.back() + ": " + c.Message + "\n");
  }
  const ProcessResult complete = Cli({"--target-size", "100kB", "--playtime", "2", "--fps", "25", "--container", "mp4", m4v});
  EXPECT_EQ(complete.ExitStatus, 0) << complete.Err;
  EXPECT_NE(complete.Out.find("\nPlay time: 2.000 seconds\nAudio: none\n"), std::string::npos) << complete.Out;
  const ProcessResult ps_complete = Cli({"--target-size", "1MB", "--audio", "128", "--container", "mkv", ps});
  EXPECT_EQ(ps_complete.ExitStatus, 0) << ps_complete.Err;
  EXPECT_NE(ps_complete.Out.find(" bytes (Matroska)\nVideo bitrate: "), std::string::npos) << ps_complete.Out;
}

TEST(CliPlan, ATargetTooSmallEndsWithTheReason) {
  const ProcessResult run =
      Cli(With(PalStream, {"--target-size", "cd74", "--audio", "1000", "--container", "avi", "--margin", "0"}));
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "");
  // cd74 holds 681,984,000 bytes; the audio takes 675,000,000 of them.
  EXPECT_EQ(run.Err,
            "framefit-cli: The target size is too small: the audio and the AVI overhead need 684.5 MB of the 682.0 MB "
            "(684,520,503 of 681,984,000 bytes), which leaves less than 1 kbit/s for the video.\n");
  EXPECT_EQ(Json::parse(Cli(With(PalStream, {"--target-size", "cd74", "--audio", "1000", "--container", "avi",
                                              "--json"})).Out)["error"]["kind"],
            "no plan");
}

// A plan whose bitrate the bitrate box cannot carry (kbit/s * 1000 beyond 32 bits) is refused as the
// dialog refuses it, instead of wrapping into negative bitrates.
TEST(CliPlan, ABitrateAboveWhatTheBoxTakesIsRefused) {
  const std::vector<std::string> args = {"--target-size", "dvd9", "--width", "720",     "--height",    "576",
                                         "--frame-rate", "25",    "--seconds", "5", "--audio", "none", "--container", "mkv"};
  const ProcessResult run = Cli(args);
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Out, "");
  EXPECT_EQ(run.Err,
            "framefit-cli: The video bitrate of 13,396,463 kbit/s is more than the target bitrate box takes "
            "(2,147,483 kbit/s): give a smaller size or a longer play time.\n");
  const Json json = Json::parse(Cli(With(args, {"--json"})).Out);
  EXPECT_EQ(json["error"]["kind"], "no plan");
  EXPECT_TRUE(json["plan"].is_null());
  EXPECT_TRUE(json["min_kbps"].is_null());
  // Just below the ceiling (after the default margin of 2 %) the plan goes through.
  const ProcessResult longer = Cli({"--target-size", "dvd9", "--width", "720", "--height", "576", "--frame-rate", "25",
                                    "--seconds", "32", "--audio", "none", "--container", "mkv"});
  EXPECT_EQ(longer.ExitStatus, 0) << longer.Err;
  EXPECT_NE(longer.Out.find("Video bitrate: 2,093,"), std::string::npos) << longer.Out;
}

TEST(CliUsage, PlanOptionsAreCheckedBeforeAnyFile) {
  const std::string avi = FixturePath("xvid_mp3.avi");
  const struct {
    std::vector<std::string> Args;
    std::string Message;  // the first line on standard error
  } cases[] = {
      {{"--target-size", "dvd5", "--bitrate", "1000", avi},
       "framefit-cli: --target-size and --bitrate cannot be given together: the target size decides the bitrate"},
      {{"--target-size", "700 MO", avi},
       "framefit-cli: The unit \"MO\" in the target size \"700 MO\" is unknown: the units are B, kB, MB, GB, TB "
       "(powers of 1000) and KiB, MiB, GiB, TiB (powers of 1024)."},
      {{"--target-size", "7,5 GB", avi},
       "framefit-cli: The target size \"7,5 GB\" is not a size: give a number of bytes, a number with a unit (700 MB, "
       "4.37 GiB) or a disc (cd74, cd80, cd90, dvd5, dvd9, bd25, bd50)."},
      {{"--target-size", "dvd5", "--container", "ogg", avi},
       "framefit-cli: The container \"ogg\" is not one of AVI, Matroska or MP4: write avi, mkv or mp4."},
      {{"--target-size", "dvd5", "--audio", "128k", avi},
       "framefit-cli: --audio \"128k\" is not an audio bitrate: give it in kbit/s, such as 128 or 96.5, one per track, "
       "or --audio none"},
      {{"--target-size", "dvd5", "--audio", "128:wma", avi},
       "framefit-cli: The audio codec \"wma\" is not one the plan counts packets of: write mp3, mp2, ac3, eac3, aac, "
       "dts or opus."},
      {{"--target-size", "dvd5", "--margin", "60", avi},
       "framefit-cli: --margin \"60\" is not a margin: give it in percent of the target, from 0 to 50, such as 0.5"},
      {{"--target-size", "dvd5", "--reserve", "7,5 MB", avi},
       "framefit-cli: The reserve \"7,5 MB\" is not a size: give a number of bytes, a number with a unit (700 MB, "
       "4.37 GiB) or a disc (cd74, cd80, cd90, dvd5, dvd9, bd25, bd50)."},
      {{"--target-size", "2xdvd5", "--parts", "3", avi},
       "framefit-cli: --parts 3 and the 2 parts of --target-size \"2xdvd5\" differ: give the count once"},
      {{"--parts", "2", avi}, "framefit-cli: --parts is part of a plan for a file size: give it with --target-size"},
      {{"--target-size", "dvd5", "--audio", "none", "--audio", "128", avi},
       "framefit-cli: --audio none means no audio: give it alone, without audio bitrates"},
      {{"--audio", "128", avi}, "framefit-cli: --audio is part of a plan for a file size: give it with --target-size"},
      {{"--container", "avi", avi},
       "framefit-cli: --container is part of a plan for a file size: give it with --target-size"},
      {With(PalStream, {"--target-size", "dvd5"}),
       "framefit-cli: There is no container to plan for: give --container avi, mkv or mp4."},
      {{"--target-size", "dvd5", "--container", "avi", "--container", "mkv", avi},
       "framefit-cli: --container is given more than once: give it once"},
      {{"--sizes", "--size", "720:576", avi},
       "framefit-cli: --sizes lists the sizes around a recommended one; it cannot be given with --size"},
      {{"--sizes", "--target-size", "dvd5", "--container", "avi", "--seconds", "60", "--frame-rate", "25"},
       "framefit-cli: --sizes needs a frame: give --width and --height, or FILE"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = Cli(c.Args);
    EXPECT_EQ(run.ExitStatus, 2) << c.Message;
    EXPECT_EQ(run.Err.substr(0, run.Err.find('\n')), c.Message);
    EXPECT_EQ(run.Out, "");
  }
}

// A 720x576 frame shown at its own 1.25 and 608 kbit/s: 400x320 comes out at exactly 0.19 bits per
// pixel (608,000 / (400 * 320 * 25)), which is good; 416x336 is bad.
const std::vector<std::string> EdgeOfGood = {"--width",      "720", "--height",  "576", "--bitrate", "608",
                                              "--frame-rate", "25",  "--seconds", "60",  "--sizes"};

TEST(CliSizes, ListsTheCandidatesAfterTheRecommendation) {
  const ProcessResult run = Cli(EdgeOfGood);
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  std::vector<std::string> lines;
  std::istringstream stream(run.Out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 5U + 1U + 28U);  // the usual five, the heading, heights 144 to 576
  EXPECT_EQ(lines[0], "Recommend size: 336:272");
  EXPECT_EQ(lines[5], "Width  Height  Aspect error  Quality  Min kbit/s  Max kbit/s");
  EXPECT_EQ(lines[6], "  176     144       -2.22 %    0.960         126         316  good");
  const auto row = [&](const std::string& size) {
    const auto found = std::find_if(lines.begin() + 6, lines.end(), [&](const std::string& line) {
      return line.rfind(size, 0) == 0;
    });
    return found == lines.end() ? std::string() : *found;
  };
  EXPECT_EQ(row("  336     272"), "  336     272       -1.18 %    0.266         456        1142  good  <- recommended");
  EXPECT_EQ(row("  400     320"), "  400     320       +0.00 %    0.190         640        1600  good");
  EXPECT_EQ(row("  416     336"), "  416     336       -0.95 %    0.174         698        1747  bad");
  EXPECT_EQ(lines.back(), "  720     576       +0.00 %    0.059        2073        5184  bad");
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("<- recommended") != std::string::npos; }),
            1);
}

TEST(CliSizes, JsonRowsMatchTheRecommendation) {
  const ProcessResult run = Cli(With(EdgeOfGood, {"--json"}));
  ASSERT_EQ(run.ExitStatus, 0) << run.Err;
  const Json json = Json::parse(run.Out);
  const Json& sizes = json["sizes"];
  ASSERT_EQ(sizes.size(), 28U);
  int recommended = 0;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    if (i > 0) {
      EXPECT_LT(sizes[i - 1]["height"], sizes[i]["height"]);
    }
    if (!sizes[i]["recommended"].get<bool>()) continue;
    ++recommended;
    EXPECT_EQ((Json{{"width", sizes[i]["width"]}, {"height", sizes[i]["height"]}}), json["size"]);
    EXPECT_EQ(sizes[i]["quality_factor"], json["quality_factor"]);
    EXPECT_EQ(sizes[i]["min_kbps"], json["min_kbps"]);
    EXPECT_EQ(sizes[i]["max_kbps"], json["max_kbps"]);
    EXPECT_EQ(sizes[i]["good"], json["quality_good"]);
  }
  EXPECT_EQ(recommended, 1);
  const auto at_height = [&](int height) {
    for (const Json& row : sizes) {
      if (row["height"] == height) return row;
    }
    return Json();
  };
  EXPECT_EQ(at_height(320), (Json{{"width", 400}, {"height", 320}, {"aspect_error_percent", 0.0},
                                  {"quality_factor", 0.19}, {"min_kbps", 640}, {"max_kbps", 1600},
                                  {"good", true}, {"recommended", false}, {"source_size", false}}));
  EXPECT_EQ(at_height(336)["good"], false);
  EXPECT_NEAR(at_height(336)["aspect_error_percent"].get<double>(), (416.0 / 336 / 1.25 - 1) * 100, 1e-12);

  // With a target size the table is made for the planned bitrate.
  const Json planned = Json::parse(
      Cli({"--target-size", "100kB", "--sizes", "--json", FixturePath("xvid_mp3.avi")}).Out);
  ASSERT_TRUE(planned["error"].is_null()) << planned["error"];
  const auto marked = std::find_if(planned["sizes"].begin(), planned["sizes"].end(),
                                   [](const Json& row) { return row["recommended"].get<bool>(); });
  ASSERT_NE(marked, planned["sizes"].end());
  EXPECT_EQ((Json{{"width", (*marked)["width"]}, {"height", (*marked)["height"]}}), planned["size"]);
}

TEST(CliSizes, WithoutAFrameRateThereIsNoTable) {
  const ProcessResult what_if = Cli({"--width", "720", "--height", "576", "--sizes"});
  EXPECT_EQ(what_if.ExitStatus, 1);
  EXPECT_EQ(what_if.Out, "Recommend size: 448:352\n");
  EXPECT_EQ(what_if.Err, "framefit-cli: There is no table of sizes without a frame rate: give it with --frame-rate.\n");

  const ProcessResult file = Cli({"--sizes", "--json", FixturePath("no_playtime.m4v")});
  EXPECT_EQ(file.ExitStatus, 1);
  const Json json = Json::parse(file.Out);
  EXPECT_EQ(json["sizes"], Json::array());
  EXPECT_EQ(json["error"],
            (Json{{"kind", "no table"},
             {"message", FixturePath("no_playtime.m4v") + ": There is no table of sizes: the file gives no frame rate."}}));
  // Without --sizes and --target-size, neither key is there.
  const Json plain = Json::parse(Cli({"--json", FixturePath("no_playtime.m4v")}).Out);
  EXPECT_FALSE(plain.contains("sizes"));
  EXPECT_FALSE(plain.contains("plan"));
}

// A damaged file says so: one cut short is answered from its header with a note first, one the
// library reads no stream from is an error of its own kind, not "no video".
TEST(CliFiles, DamagedFilesAreSaidToBeDamaged) {
  const ProcessResult run = Cli({"--json", FixturePath("truncated.avi"), FixturePath("damaged_moov.mp4")});
  EXPECT_EQ(run.ExitStatus, 1);
  std::istringstream stream(run.Out);
  std::string line;
  ASSERT_TRUE(std::getline(stream, line));
  const Json cut_short = Json::parse(line);
  EXPECT_TRUE(cut_short["error"].is_null());
  EXPECT_EQ(cut_short["texts"]["PlayTimeEdit"], "2");
  ASSERT_FALSE(cut_short["notes"].empty());
  EXPECT_EQ(cut_short["notes"][0], FixturePath("truncated.avi") +
                                       ": the file is damaged: it is cut short, and holds less than its header "
                                       "promises; the play time and bitrates are the header's");
  ASSERT_TRUE(std::getline(stream, line));
  EXPECT_EQ(Json::parse(line)["error"],
            (Json{{"kind", "damaged"},
                  {"message", FixturePath("damaged_moov.mp4") +
                                  ": the file is damaged: it is an MPEG-4 file whose list of streams (its moov box) "
                                  "cannot be read"}}));

  const ProcessResult plain = Cli({FixturePath("truncated.avi")});
  EXPECT_EQ(plain.ExitStatus, 0);
  EXPECT_NE(plain.Out.find("\n" + FixturePath("truncated.avi") + ": the file is damaged: it is cut short"),
            std::string::npos)
      << plain.Out;
}

TEST(CliFiles, AnalysesEachFileAsAFreshStart) {
  const ProcessResult run = Cli({"--json", FixturePath("xvid_mp3.avi"), FixturePath("not_media.txt"),
                                 FixturePath("no such file.avi"), FixturePath("h264_aac.mkv")});
  EXPECT_EQ(run.ExitStatus, 1);
  std::vector<Json> lines;
  std::istringstream stream(run.Out);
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
  EXPECT_EQ(run.ExitStatus, 1);
  const std::string first = run.Out.substr(0, run.Out.find("\n\n"));
  EXPECT_EQ(first.substr(0, first.find('\n')), FixturePath("video_only.mp4"));
  EXPECT_NE(first.find("\n Playtime:   00:00:01\n"), std::string::npos) << first;
  EXPECT_NE(first.find("\nRecommend size: "), std::string::npos) << first;
  EXPECT_EQ(run.Out.substr(run.Out.find("\n\n") + 2), FixturePath("not_media.txt") + "\n");
  EXPECT_NE(run.Err.find("no video stream with a width and a height was found"), std::string::npos);
}

// The box options are what a person types after the analysis has filled the boxes: a play time
// given for a file that says 0 is the one the quality check takes.
TEST(CliFiles, BoxOptionsGoInAfterTheAnalysis) {
  const ProcessResult plain = Cli({"--playtime", "60", FixturePath("short_clip.avi")});
  EXPECT_EQ(plain.ExitStatus, 0) << plain.Err;
  EXPECT_NE(plain.Out.find("\nQuality factor:  "), std::string::npos) << plain.Out;
  const Json json = Json::parse(Cli({"--json", "--playtime", "60", "--fps", "30", FixturePath("short_clip.avi")}).Out);
  EXPECT_TRUE(json["error"].is_null()) << json["error"];
  EXPECT_EQ(json["texts"]["PlayTimeEdit"], "60");
  EXPECT_EQ(json["texts"]["FrameRateEdit"], "30");
  // Without them the boxes keep what the file filled in.
  const Json own = Json::parse(Cli({"--json", FixturePath("short_clip.avi")}).Out);
  EXPECT_EQ(own["texts"]["PlayTimeEdit"], "0");
  EXPECT_EQ(own["texts"]["FrameRateEdit"], "25.000");
}

// In a batch every message names its file, the calculation's as the analysis's do.
TEST(CliFiles, EveryErrorInABatchNamesItsFile) {
  const std::string clip = FixturePath("short_clip.avi");
  const ProcessResult run = Cli({clip, FixturePath("xvid_mp3.avi"), FixturePath("not_media.txt")});
  EXPECT_EQ(run.ExitStatus, 1);
  EXPECT_EQ(run.Err, "framefit-cli: " + clip + ": The play time is 0 seconds: enter the play time.\n"
                     "framefit-cli: " + FixturePath("not_media.txt") +
                         ": no video stream with a width and a height was found\n");
  const Json json = Json::parse(Cli({"--json", clip}).Out);
  EXPECT_EQ(json["error"], (Json{{"kind", "invalid operation"},
                                 {"message", clip + ": The play time is 0 seconds: enter the play time."}}));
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
  ASSERT_EQ(by_latin1.ExitStatus, 0) << by_latin1.Err;
  Json latin1_json = Json::parse(by_latin1.Out);
  Json utf8_json = Json::parse(by_utf8.Out);
  EXPECT_EQ(latin1_json["file"], (folder / "caf\\xE9 \x1b[1m.avi").string());  // says which byte it was
  latin1_json.erase("file");
  utf8_json.erase("file");
  EXPECT_EQ(latin1_json, utf8_json);

  // Plain text shows the name escaped, never a raw control character.
  const ProcessResult plain = Cli({latin1});
  EXPECT_EQ(plain.Out.substr(0, plain.Out.find('\n')), (folder / "caf\\xE9 \\x1B[1m.avi").string());
  EXPECT_EQ(plain.Out.find('\x1b'), std::string::npos);
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace framefit
