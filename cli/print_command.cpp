/*
 * Builds the ffmpeg argument lists that repeat a --make run, and prints them as shell lines when
 * --print-command is given. MakeCommands builds one filter chain (an optional crop, then the scale
 * and pixel aspect) and one lambda that emits either an analysis pass into the null muxer or the
 * last pass that writes the file. ShellLine quotes each list for a POSIX shell. The capability
 * accepts the flag only with --make and a single part, and prints in the tail part only once a
 * file was made.
 */
#include "cli/print_command.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <ostream>

#include "cli/capabilities.h"

namespace framefit {

namespace {

// Rationals are written as ffmpeg reads them, e.g. 64 and 63 give "64/63".
std::string Ratio(std::int32_t num, std::int32_t den) { return std::to_string(num) + "/" + std::to_string(den); }

// ffmpeg's muxer names of the containers.
std::string MuxerName(Container container) {
  switch (container) {
    case Container::Avi: return "avi";
    case Container::Mp4: return "mp4";
    case Container::Matroska: return "matroska";
  }
  // Reached only for a value outside the three cases, which falls back to Matroska.
  return "matroska";
}

}  // namespace

std::vector<std::vector<std::string>> MakeCommands(const MadeOutput& made, const CommandSource& source) {
  const MadeVideoSettings& video = made.Result.Video;
  std::string filters;
  // The crop comes first, so the scale resizes the cropped picture; its text ends in a comma that
  // joins it to the scale, e.g. "crop=320:180:0:30,".
  if (source.Crop)
    filters = "crop=" + std::to_string(source.Crop->Width) + ":" + std::to_string(source.Crop->Height) + ":" +
              std::to_string(source.Crop->X) + ":" + std::to_string(source.Crop->Y) + ",";
  // The making scales with swscale's bicubic, and writes the pixel aspect that shows the picture
  // at its display aspect.
  filters += "scale=" + std::to_string(made.Size.Width) + ":" + std::to_string(made.Size.Height) +
             ":flags=bicubic,setsar=" + Ratio(video.PixelAspectNum, video.PixelAspectDen);
  // Both passes name this one stats file beside the output, so pass 2 reads what pass 1 wrote; for
  // out.mkv it is out.mkv.pass.
  const std::string stats = made.Path + ".pass";
  // A pass of 0 means a single encode with no pass options; last marks the line that writes the
  // file and carries the audio.
  const auto command = [&](int pass, bool last) {
    std::vector<std::string> line = {"ffmpeg", "-y", "-i", source.Path};
    // Audio files are added as inputs 1, 2, ... only on the last line and in their order, which
    // the "-map i+1:a" below relies on.
    for (const std::string& file : source.AudioFiles) {
      if (last) line.insert(line.end(), {"-i", file});
    }
    line.insert(line.end(), {"-map", "0:v:0"});
    // The "?" keeps the command valid for a film without audio.
    if (last && source.KeepAudio) line.insert(line.end(), {"-map", "0:a?"});
    for (std::size_t i = 0; last && i < source.AudioFiles.size(); ++i)
      line.insert(line.end(), {"-map", std::to_string(i + 1) + ":a"});
    // The making numbers its pictures at the film's frame rate: a constant one.
    line.insert(line.end(), {"-vf", filters, "-r", Ratio(video.FrameRateNum, video.FrameRateDen), "-c:v",
                             std::string(EncoderName(made.Codec)), "-b:v", std::to_string(made.Result.BitsPerSecond),
                             "-g", std::to_string(video.KeyFrameInterval), "-threads", std::to_string(video.Threads)});
    // Xvid takes the preset text as its motion-estimation quality, and the other encoders take it
    // as -preset.
    if (!source.Preset.empty())
      line.insert(line.end(), {made.Codec == MeasureCodec::Xvid ? "-me_quality" : "-preset", source.Preset});
    if (const auto threads = EncoderThreadsOption(made.Codec, video.Threads))
      line.insert(line.end(), {"-" + threads->first, threads->second});
    if (pass > 0 && made.Codec == MeasureCodec::X265) {
      line.insert(line.end(), {"-x265-params", "pass=" + std::to_string(pass) + ":stats=" + stats});
    } else if (pass > 0) {
      line.insert(line.end(), {"-pass", std::to_string(pass), "-passlogfile", stats});
    }
    // The analysis pass drops the audio and discards its picture into the null muxer, so only the
    // stats file is written.
    if (!last) {
      line.insert(line.end(), {"-an", "-f", "null", "-"});
    } else {
      // Without audio files, one global -c:a encodes every film track again. With files, copy is
      // the default, and -c:a:k overrides the first FilmTracks output streams, which are the
      // film's because they are mapped before the files'.
      if (source.KeepAudio && source.AudioAs && source.AudioFiles.empty()) {
        line.insert(line.end(), {"-c:a", std::string(AudioEncoderName(source.AudioAs->Codec)), "-b:a",
                                 std::to_string(source.AudioAs->BitsPerSecond)});
      } else if (source.KeepAudio || !source.AudioFiles.empty()) {
        line.insert(line.end(), {"-c:a", "copy"});
        // The film's own tracks encoded again, each by its number; the added files' copied after them.
        for (std::size_t k = 0; source.KeepAudio && source.AudioAs && k < source.FilmTracks; ++k) {
          line.insert(line.end(), {"-c:a:" + std::to_string(k), std::string(AudioEncoderName(source.AudioAs->Codec)),
                                   "-b:a:" + std::to_string(k), std::to_string(source.AudioAs->BitsPerSecond)});
        }
      } else {
        // With neither the film's audio nor any files, the file has no audio.
        line.push_back("-an");
      }
      line.insert(line.end(), {"-f", MuxerName(made.FileContainer), made.Path});
    }
    return line;
  };
  // libsvtav1 has no two-pass mode in this libavcodec: the making encodes it once.
  if (made.Codec == MeasureCodec::Av1) return {command(0, true)};
  // Pass 1 only analyses, and pass 2 writes the file.
  return {command(1, false), command(2, true)};
}

std::string ShellLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    // An argument is left bare only when it is not empty and uses just these characters; an empty
    // one is quoted as '' so it stays an argument.
    const bool plain = !argument.empty() && argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                                       "0123456789-_./:=,+@%") == std::string::npos;
    if (plain) {
      line += argument;
      continue;
    }
    line += '\'';
    // Nothing is special inside single quotes except the quote itself, which closes the string,
    // adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (const char c : argument) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

namespace {

class PrintCommandCli final : public Capability {
 public:
  void AddOptions(CLI::App& app, Options& options) const override {
    app.add_flag("--print-command", options.PrintCommand,
                 "With --make: print the ffmpeg commands (pass 1 and pass 2) that make the same file");
  }
  void Check(const CLI::App& /*app*/, Options& options) const override {
    if (options.PrintCommand && !options.MakeOut)
      throw UsageError("--print-command prints how --make's file is made: give it with --make");
    if (options.PrintCommand && options.Parts.value_or(1) > 1)
      throw UsageError("--print-command prints the commands of one file: give it without parts");
  }
  void Run(Step /*step*/, Calculation& /*calculation*/) const override {}
  void Print(Part part, const Printing& printing, std::ostream& out) const override {
    const Outcome& outcome = printing.Result;
    if (part != Part::Tail || !printing.Given.PrintCommand || !outcome.Made) return;
    const Options& given = printing.Given;
    // The film's track count is the number of AudioTexts, and it is given only when the film's
    // audio is kept; the crop, if any, comes from the outcome.
    CommandSource source{given.Files.at(printing.Index), std::nullopt, given.Preset, given.KeepFilmAudio, given.MakeAudio,
                         given.AudioFiles, given.KeepFilmAudio ? given.AudioTexts.size() : 0};
    if (outcome.Crop) source.Crop = outcome.Crop->Rect;
    for (const auto& line : MakeCommands(*outcome.Made, source)) out << ShellLine(line) << '\n';
  }
  void AddJson(const Printing& /*printing*/, nlohmann::json& /*json*/) const override {}
};

}  // namespace

const Capability& PrintCommandCapability() {
  static const PrintCommandCli capability;
  return capability;
}

}  // namespace framefit
