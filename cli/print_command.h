#pragma once

// The ffmpeg commands that make the file --make made (--print-command): pass 1 and pass 2 (one
// line for libsvtav1's single pass), from the encoder settings the worker made it with. Text only:
// framefit runs no ffmpeg.

#include <optional>
#include <string>
#include <vector>

#include "cli/capability.h"
#include "cli/make.h"
#include "core/crop.h"
#include "measure_client/make_result.h"

namespace framefit {

struct PrintCommandOptions {
  bool PrintCommand = false;
};

// What the commands need beyond the file made: the source, its crop, the preset, the audio.
struct CommandSource {
  std::string Path;
  std::optional<CropRect> Crop;        // none: the whole frame
  std::string Preset;                  // empty: the library's default
  bool KeepAudio = true;               // the film's own tracks: copied, or none
  std::optional<AudioEncoding> AudioAs;  // each kept track encoded again so; none: copied
  std::vector<std::string> AudioFiles; // --audio-file: their audio copied after the film's
  std::size_t FilmTracks = 0;          // the film's audio tracks, with AudioAs and AudioFiles
};

// The commands as argument lists, ffmpeg first, e.g. for x264 into Matroska:
//   ffmpeg -y -i in.mp4 -map 0:v:0 -vf crop=320:180:0:30,scale=224:128:flags=bicubic,setsar=64/63
//     -r 25/1 -c:v libx264 -b:v 200000 -g 250 -threads 0 -pass 1 -passlogfile out.mkv.pass -an -f null -
//   ffmpeg -y -i in.mp4 -map 0:v:0 -map 0:a? -vf ... -pass 2 -passlogfile out.mkv.pass -c:a copy
//     -f matroska out.mkv
// libx265 takes its passes as -x265-params pass=N:stats=FILE; the bit/s is the last attempt's;
// audio encoded again is "-c:a libmp3lame -b:a 128000" in place of "-c:a copy". Audio files come
// in as further inputs of pass 2, "-i dub.mp3 ... -map 1:a", copied; with the film's tracks
// encoded again beside them, those are named one by one: "-c:a copy -c:a:0 libmp3lame -b:a:0 128000".
std::vector<std::vector<std::string>> MakeCommands(const MadeOutput& made, const CommandSource& source);

// One argument list as a POSIX shell reads it back: arguments with other characters than
// letters, digits and "-_./:=,+@%" in single quotes.
std::string ShellLine(const std::vector<std::string>& arguments);

const Capability& PrintCommandCapability();

}  // namespace framefit
