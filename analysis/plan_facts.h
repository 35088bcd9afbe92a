#pragma once

// What an analysed file tells the plan for a file size (core/size_plan.h): its play time with the
// milliseconds, its container, and its audio tracks. The window's dialog and framefit-cli both
// start from this and let the person fill in or replace what the file does not say.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/analysis_result.h"
#include "core/container_overhead.h"

namespace framefit {

struct FilePlanFacts {
  // The general "Duration" in seconds ("2040.000" ms -> 2.04); nullopt without one.
  std::optional<long double> Seconds;
  // AVI, Matroska or MP4 from the general "Format" ("AVI", "Matroska", "MPEG-4"); nullopt for any
  // other container (ContainerText then says which).
  std::optional<Container> FileContainer;
  std::string ContainerText;
  // One entry a track, in the file's order; kbps 0 and KnownBitrate false where the library
  // knows no bitrate for the track.
  struct Track {
    AudioTrack Audio;
    bool KnownBitrate = false;
  };
  std::vector<Track> AudioTracks;
  // The subtitle streams' sizes added up, offered as the plan's reserve; nullopt when the file has
  // no subtitle stream whose size the library knows ("StreamSize" "61234" -> 61234).
  std::optional<std::int64_t> SubtitleBytes;
};

// The facts of a Complete analysis ({} for any other). Format "MPEG Audio" -> Mp3, "AC-3" -> Ac3,
// "AAC" -> Aac, "E-AC-3" -> Eac3, "DTS" -> Dts, "Opus" -> Opus, anything else Other; BitRate "128000" -> 128 kbit/s; SamplingRate "44100" -> 44100.
FilePlanFacts PlanFactsOf(const AnalysisResult& result);

// The file's audio tracks as the plan takes them, or PlanError naming every track without a
// bitrate and how to give the bitrates instead (tracks count from 1): "The bitrate of audio track 2
// of the file is not known: <how_to_give>.", "The bitrates of audio tracks 1, 2 and 4 of the file
// are not known: <how_to_give>."
std::vector<AudioTrack> KnownAudioTracks(const FilePlanFacts& facts, const std::string& how_to_give);

// The audio streams of an audio file (an analysis that stopped at NoVideo, or a Complete one of a
// video file), each as a track of known size: its "StreamSize" as StreamBytes, its codec and
// sample rate as PlanFactsOf reads them, and its bitrate where known. PlanError, naming the file:
// - an analysis that did not read the file: "The audio file \"a.mp3\" could not be read: <reason>."
//   (the reason as the analysis gives it, or "the media library could not open it");
// - no audio stream: "The audio file \"a.txt\" has no audio stream.";
// - a stream whose size the library does not know: "The size of audio stream 2 in \"a.mka\" is
//   not known: <how_to_give>."
std::vector<AudioTrack> AudioFileTracks(const AnalysisResult& result, const std::string& name,
                                        const std::string& how_to_give);

}  // namespace framefit
