// framefit-cli's printers in-process: an outcome built by hand, as plain lines and as JSON.
#include "cli/output.h"

#include "cli/cli.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

namespace framefit {
namespace {

using Json = nlohmann::json;

// What the README's worked plan gives: cd80 for 5400 s at 25 fps with one 128 kbit/s track in AVI.
Outcome PlannedOutcome() {
  // The numbers add up the way a plan does: 950 kbit/s is 950,000 bit/s, times 5400 s over 8 gives
  // 641,250,000 video bytes, plus 86,400,000 audio bytes (128,000 × 5400 / 8) and 9,519,303
  // overhead bytes gives the 737,169,303 predicted.
  Outcome outcome;
  outcome.Texts.WriteText(TextName::BitrateEdit, "950");
  outcome.Texts.WriteText(TextName::RecommendEdit, "448:336");
  outcome.Texts.WriteText(TextName::MinBitrateLabel, "Min Bitrate: 752");
  outcome.Texts.WriteText(TextName::MaxBitrateLabel, "Max Bitrate: 1881");
  outcome.Texts.WriteText(TextName::QualityFactorLabel, "Quality factor:  0.252");
  outcome.Texts.WriteText(TextName::QualityVerdictLabel, "Quality is good");
  // The report holds the quality as 0.2524, while the label text says 0.252; JSON takes the
  // report's number and plain output takes the label.
  outcome.Report = {FrameSize{448, 336}, 752, 1881, 0.2524, true};
  SizePlan plan;
  plan.TargetBytes = 737'280'000;
  plan.VideoBitrate = 950;
  plan.VideoBitsPerSecond = 950'164;
  plan.AudioBytes = 86'400'000;
  plan.OverheadBytes = 9'519'303;
  plan.PredictedBytes = 737'169'303;
  plan.Seconds = 5400;
  plan.PartBytes = 737'280'000;
  outcome.Plan = plan;
  outcome.PlanAudioTracks = 1;
  // Each row is size, aspect error in percent, quality, bitrate range, good and recommended; the
  // source_size flag is not given and comes out false in JSON.
  outcome.Sizes = {{FrameSize{432, 320}, 1.25, 0.2749, BitrateRange{700, 1750}, true, false},
                   {FrameSize{448, 336}, -0.005, 0.2524, BitrateRange{752, 1881}, true, true},
                   {FrameSize{1920, 1088}, -12.5, 0.0182, BitrateRange{10000, 25000}, false, false}};
  return outcome;
}

// Both streams of one PrintOutcome call as strings, with the failure flag it returned.
struct Printed {
  bool Failed;
  std::string Out;
  std::string Err;
};

// `index` is the outcome's place in the batch; index 0 prints no leading blank line.
Printed Print(const Options& options, std::size_t index, const Outcome& outcome) {
  std::ostringstream out, err;
  const bool failed = PrintOutcome(options, index, outcome, out, err);
  return {failed, out.str(), err.str()};
}

// One decimal is kept for the units, so 737,280,000 bytes is 737.3 MB and 703.125 MiB prints as
// 703.1; a quality of 0.2749 prints as 0.275, and an aspect error of -0.005 prints as -0.01 %.
TEST(CliOutput, PlainLinesOfThePlanTheBoxesAndTheTable) {
  Options options;
  options.TargetBytes = 737'280'000;
  // With Sizes set, the rows of `outcome.Sizes` are printed as the table after the labels.
  options.Sizes = true;
  const Printed first = Print(options, 0, PlannedOutcome());
  EXPECT_FALSE(first.Failed);
  EXPECT_EQ(first.Err, "");
  EXPECT_EQ(first.Out,
            "Target size: 737,280,000 bytes (737.3 MB, 703.1 MiB)\n"
            "Play time: 5400.000 seconds\n"
            "Audio: 1 track, 86,400,000 bytes (86.4 MB, 82.4 MiB)\n"
            "Container overhead: 9,519,303 bytes (AVI)\n"
            "Video bitrate: 950 kbit/s\n"
            "Video bitrate in bit/s: 950164\n"
            "Predicted size: 737,169,303 bytes (737.2 MB, 703.0 MiB)\n"
            "Recommend size: 448:336\n"
            "Min Bitrate: 752\n"
            "Max Bitrate: 1881\n"
            "Quality factor:  0.252\n"
            "Quality is good\n"
            "Width  Height  Aspect error  Quality  Min kbit/s  Max kbit/s\n"
            "  432     320       +1.25 %    0.275         700        1750  good\n"
            "  448     336       -0.01 %    0.252         752        1881  good  <- recommended\n"
            " 1920    1088      -12.50 %    0.018       10000       25000  bad\n");

  // A later outcome is set apart by a blank line; without audio and with a bad recommendation.
  Outcome silent = PlannedOutcome();
  // With no audio tracks the audio line reads "none" instead of a byte count.
  silent.PlanAudioTracks = 0;
  silent.Sizes = {{FrameSize{1920, 1088}, 0.0, 0.0182, BitrateRange{10000, 25000}, false, true}};
  // Index 1 puts a blank line before the first line; the word "bad" is padded so that the marker
  // lines up with the rows above.
  const std::string later = Print(options, 1, silent).Out;
  EXPECT_EQ(later.substr(0, later.find("Container")), "\nTarget size: 737,280,000 bytes (737.3 MB, 703.1 MiB)\n"
                                                      "Play time: 5400.000 seconds\n"
                                                      "Audio: none\n");
  EXPECT_EQ(later.substr(later.find(" 1920")), " 1920    1088       +0.00 %    0.018       10000       25000  bad   <- recommended\n");

  // Parts, a margin and a reserve each get their line after the target, only when they apply.
  Outcome split = PlannedOutcome();
  // PartBytes stays at 737,280,000 from the planned outcome, so the parts line shows two parts of
  // one CD each.
  split.Plan->TargetBytes = 2 * 737'280'000;
  split.Plan->Parts = 2;
  // 0.5 % of 1,474,560,000 is the 7,372,800 set as MarginBytes.
  split.Plan->MarginPercent = 0.5L;
  split.Plan->MarginBytes = 7'372'800;
  // 61,234 bytes is 0.06 MB, which rounds up to the 0.1 shown.
  split.Plan->ReserveBytes = 61'234;
  const std::string parts = Print(options, 0, split).Out;
  EXPECT_EQ(parts.substr(0, parts.find("Play time")), "Target size: 1,474,560,000 bytes (1,474.6 MB, 1,406.3 MiB)\n"
                                                     "Parts: 2 of 737,280,000 bytes (737.3 MB, 703.1 MiB) each\n"
                                                     "Margin: 0.5 % (7,372,800 bytes)\n"
                                                     "Reserve: 61,234 bytes (0.1 MB, 0.1 MiB)\n");
}

// What the outcome holds is still printed to standard output; only the failure's message goes to
// standard error, prefixed with the program's name, and the returned flag is true.
TEST(CliOutput, AFailureGoesToStandardErrorAfterWhatWasWorkedOut) {
  Options options;
  Outcome outcome;
  outcome.Texts.WriteText(TextName::RecommendEdit, "464:352");
  outcome.Report.Size = FrameSize{464, 352};
  outcome.Failure = OutcomeError{"division by zero", "The frame rate is 0."};
  const Printed plain = Print(options, 0, outcome);
  EXPECT_TRUE(plain.Failed);
  EXPECT_EQ(plain.Out, "Recommend size: 464:352\n");
  EXPECT_EQ(plain.Err, "framefit-cli: The frame rate is 0.\n");

  options.Json = true;
  // JSON output does not move the message off standard error.
  const Printed json_run = Print(options, 0, outcome);
  EXPECT_TRUE(json_run.Failed);
  EXPECT_EQ(json_run.Err, "framefit-cli: The frame rate is 0.\n");
  const Json json = Json::parse(json_run.Out);
  EXPECT_EQ(json["error"], (Json{{"kind", "division by zero"}, {"message", "The frame rate is 0."}}));
  // The size from the report is kept, but its bitrates and verdict are null, because nothing but
  // the size was filled in.
  EXPECT_EQ(json["size"], (Json{{"width", 464}, {"height", 352}}));
  EXPECT_TRUE(json["min_kbps"].is_null());
  EXPECT_TRUE(json["quality_good"].is_null());
  EXPECT_FALSE(json.contains("plan"));
  EXPECT_FALSE(json.contains("sizes"));
  // No files are in the options, so there is no file key to print.
  EXPECT_FALSE(json.contains("file"));
}

TEST(CliOutput, OneJsonLineWithThePlanTheTableAndTheFile) {
  Options options;
  options.Json = true;
  options.TargetBytes = 737'280'000;
  options.Sizes = true;
  // The second name holds the byte 0xE9 alone, which is not valid UTF-8.
  options.Files = {"first.avi", "caf\xe9.avi"};
  Outcome outcome = PlannedOutcome();
  outcome.Summary = {"Codec: XviD", "Container: AVI"};
  const Printed printed = Print(options, 1, outcome);
  EXPECT_FALSE(printed.Failed);
  // Unlike plain output, JSON at index 1 gets no blank line before it, so each outcome stays one
  // line.
  ASSERT_EQ(printed.Out.find('\n'), printed.Out.size() - 1);  // one line, no blank line before it
  const Json json = Json::parse(printed.Out);
  // The lone byte comes out as the four characters \xE9 rather than as a raw byte in the JSON
  // string.
  EXPECT_EQ(json["file"], "caf\\xE9.avi");
  EXPECT_EQ(json["summary"], (Json{"Codec: XviD", "Container: AVI"}));
  // BitrateEdit was written in PlannedOutcome but is left out of the texts.
  EXPECT_EQ(json["texts"].size(), 8U);  // the boxes the window shows, not the bitrate typed
  EXPECT_EQ(json["texts"]["RecommendEdit"], "448:336");
  EXPECT_EQ(json["texts"]["QualityFactorLabel"], "Quality factor:  0.252");
  EXPECT_FALSE(json["texts"].contains("BitrateEdit"));
  EXPECT_EQ(json["quality_factor"], 0.2524);
  EXPECT_TRUE(json["error"].is_null());
  // Parts, margin and reserve were never set on this plan, so they appear as 1 and zeros;
  // part_bytes equals the target.
  EXPECT_EQ(json["plan"], (Json{{"target_bytes", 737'280'000},
                                {"video_kbps", 950},
                                {"video_bits_per_second", 950'164},
                                {"parts", 1},
                                {"part_bytes", 737'280'000},
                                {"margin_percent", 0.0},
                                {"margin_bytes", 0},
                                {"reserve_bytes", 0},
                                {"audio_tracks", 1},
                                {"audio_bytes", 86'400'000},
                                {"overhead_bytes", 9'519'303},
                                {"predicted_bytes", 737'169'303},
                                {"container", "avi"},
                                {"duration_seconds", 5400.0}}));
  // The table keeps the order of `outcome.Sizes`; row 1 is the recommended 448:336.
  ASSERT_EQ(json["sizes"].size(), 3U);
  EXPECT_EQ(json["sizes"][1], (Json{{"width", 448},
                                    {"height", 336},
                                    {"aspect_error_percent", -0.005},
                                    {"quality_factor", 0.2524},
                                    {"min_kbps", 752},
                                    {"max_kbps", 1881},
                                    {"good", true},
                                    {"recommended", true},
                                    {"source_size", false}}));

  // A plan that could not be made is null, and a table not made an empty array.
  outcome.Plan.reset();
  outcome.Sizes.clear();
  // Index 0 selects the first file name.
  const Json unplanned = Json::parse(Print(options, 0, outcome).Out);
  EXPECT_TRUE(unplanned["plan"].is_null());
  EXPECT_EQ(unplanned["sizes"], Json::array());
  EXPECT_EQ(unplanned["file"], "first.avi");
}

// What came from a file (the summary, a container named in a message) or from a worker (its
// reason) reaches a terminal without raw control characters; JSON escapes them itself.
TEST(CliOutput, TextsFromOutsideAreEscapedOnTheTerminal) {
  Options options;
  // Each string holds escape and control bytes that would act on a terminal if printed raw.
  options.Files = {"clip\x1b[2J.avi"};
  Outcome outcome;
  outcome.Summary = {"Codec: \x1b]0;title\x07\x1b[31mAVC", "Audio Codec: AAC\x9b"};
  outcome.Failure = OutcomeError{"analysis failed", "clip: the analysis could not run: \x1b[31mgone"};
  const Printed plain = Print(options, 0, outcome);
  // Plain output writes every control byte, and the lone byte 0x9B, as a backslash, an x and two
  // upper-case hex digits.
  EXPECT_EQ(plain.Out, "clip\\x1B[2J.avi\n"
                       "Codec: \\x1B]0;title\\x07\\x1B[31mAVC\n"
                       "Audio Codec: AAC\\x9B\n");
  EXPECT_EQ(plain.Err, "framefit-cli: clip: the analysis could not run: \\x1B[31mgone\n");

  options.Json = true;
  const Printed json_run = Print(options, 0, outcome);
  // The failure message on standard error is escaped in the same way whether or not JSON was asked
  // for.
  EXPECT_EQ(json_run.Err, plain.Err);
  const Json json = Json::parse(json_run.Out);
  // JSON holds the raw bytes, since its own string escaping makes them harmless.
  EXPECT_EQ(json["summary"][0], "Codec: \x1b]0;title\x07\x1b[31mAVC");
  EXPECT_EQ(json["file"], "clip\x1b[2J.avi");
}

// RunCli is the one entry, in-process as in the program: every capability's options are read, its
// step runs and its output is printed, and wrong usage ends before any calculation.
TEST(CliInProcess, RunCliPlansRecommendsAndListsInOneRun) {
  std::ostringstream out, err;
  // cd80 gives the 737,280,000-byte target; the crop, recommendation and table come from the same
  // run.
  const int status = RunCli({"--width", "720", "--height", "576", "--aspect", "4:3", "--frame-rate", "25", "--seconds",
                             "5400", "--target-size", "cd80", "--container", "avi", "--audio", "128", "--crop",
                             "720:432:0:72", "--sizes"},
                            out, err);
  EXPECT_EQ(status, 0) << err.str();
  const std::string text = out.str();
  const std::size_t plan = text.find("Target size: 737,280,000 bytes");
  const std::size_t crop = text.find("Crop: 720:432:0:72 of 720x576, as given\n");
  const std::size_t size = text.find("Recommend size: ");
  const std::size_t table = text.find("Width  Height  Aspect error");
  // The sections appear in a fixed order: the plan first, then the crop, the recommended size and
  // the table.
  EXPECT_EQ(plan, 0u) << text;
  EXPECT_LT(plan, crop);
  EXPECT_LT(crop, size);
  EXPECT_LT(size, table);
  EXPECT_NE(table, std::string::npos) << text;

  std::ostringstream wrong_out, wrong_err;
  // --sizes with --size is a usage error: status 2, nothing on standard output, and the hint to
  // run --help.
  EXPECT_EQ(RunCli({"--sizes", "--size", "720:576", "--playtime", "60", "--fps", "25"}, wrong_out, wrong_err), 2);
  EXPECT_EQ(wrong_out.str(), "");
  EXPECT_EQ(wrong_err.str(),
            "framefit-cli: --sizes lists the sizes around a recommended one; it cannot be given with --size\n"
            "Run framefit-cli --help for the options.\n");
}

}  // namespace
}  // namespace framefit
