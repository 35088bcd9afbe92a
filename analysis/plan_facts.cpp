/*
 * Turns an AnalysisResult's texts into the numbers the size plan uses. PlanFactsOf reads the play
 * time, container, audio tracks and subtitle sizes of a Complete analysis. KnownAudioTracks then
 * passes those tracks on only when every bitrate is known. AudioFileTracks instead reads an
 * audio-only file straight from its result and requires each stream's size. Both paths go through
 * TrackOf, so a stream's codec, kbps and sample rate are read the same way for a video file and an
 * audio file.
 */
#include "analysis/plan_facts.h"

#include "core/number_text.h"
#include "core/plan_error.h"

namespace framefit {
namespace {

AudioCodec CodecOf(const std::string& format) {
  if (format == "MPEG Audio") return AudioCodec::Mp3;
  if (format == "AC-3") return AudioCodec::Ac3;
  if (format == "AAC") return AudioCodec::Aac;
  if (format == "E-AC-3") return AudioCodec::Eac3;
  if (format == "DTS") return AudioCodec::Dts;
  if (format == "Opus") return AudioCodec::Opus;
  return AudioCodec::Other;
}

std::optional<Container> ContainerOf(const std::string& format) {
  if (format == "AVI") return Container::Avi;
  if (format == "Matroska") return Container::Matroska;
  if (format == "MPEG-4") return Container::Mp4;
  return std::nullopt;
}

// An empty text, a negative value, anything above 10^18 and a NaN (which fails both comparisons)
// give nullopt; otherwise the cast drops any fraction.
std::optional<std::int64_t> BytesOf(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const long double bytes = ParseDecimal(text);
  if (!(bytes >= 0 && bytes <= 1e18L)) return std::nullopt;
  return static_cast<std::int64_t>(bytes);
}

FilePlanFacts::Track TrackOf(const AudioStreamFacts& stream) {
  FilePlanFacts::Track track;
  // An empty text counts as 0 without calling ParseDecimal, and any value not above 0 leaves
  // KnownBitrate false; kbps is bits / 1000, so "128000" -> 128 and "96500" -> 96.5.
  const long double bits = stream.BitRateText.empty() ? 0 : ParseDecimal(stream.BitRateText);
  track.KnownBitrate = bits > 0;
  track.Audio.Kbps = static_cast<double>(bits / 1000);
  track.Audio.Codec = CodecOf(stream.FormatText);
  track.Audio.SampleRate = TextToInt(stream.SamplingRateText);
  return track;
}

}  // namespace

FilePlanFacts PlanFactsOf(const AnalysisResult& result) {
  FilePlanFacts facts;
  // Any other stop returns the empty facts: no seconds, no container, no tracks.
  if (result.Stop != AnalysisStop::Complete) return facts;
  if (!result.DurationText.empty()) {
    const long double milliseconds = ParseDecimal(result.DurationText);
    // A zero or negative duration leaves Seconds nullopt rather than 0.
    if (milliseconds > 0) facts.Seconds = milliseconds / 1000;
  }
  facts.ContainerText = result.ContainerText;
  facts.FileContainer = ContainerOf(result.ContainerText);
  for (const AudioStreamFacts& stream : result.AudioStreams) facts.AudioTracks.push_back(TrackOf(stream));
  // Streams of unknown size are skipped, and the sum starts from 0 only at the first known size:
  // sizes 61234 and 1000 give 62234, and no known size leaves nullopt.
  for (const SubtitleStreamFacts& stream : result.SubtitleStreams) {
    if (const std::optional<std::int64_t> bytes = BytesOf(stream.StreamSizeText))
      facts.SubtitleBytes = facts.SubtitleBytes.value_or(0) + *bytes;
  }
  return facts;
}

std::vector<AudioTrack> AudioFileTracks(const AnalysisResult& result, const std::string& name,
                                        const std::string& how_to_give) {
  // NoVideo is taken as well as Complete, since an analysis of a file without video stops there.
  if (result.Stop != AnalysisStop::Complete && result.Stop != AnalysisStop::NoVideo) {
    throw PlanError("The audio file \"" + name + "\" could not be read: " +
                    (result.Reason.empty() ? std::string("the media library could not open it") : result.Reason) +
                    ".");
  }
  if (result.AudioStreams.empty()) throw PlanError("The audio file \"" + name + "\" has no audio stream.");
  std::vector<AudioTrack> tracks;
  // The first stream without a size throws with its number counted from 1, so later unknown
  // streams go unnamed.
  for (std::size_t i = 0; i < result.AudioStreams.size(); ++i) {
    const std::optional<std::int64_t> bytes = BytesOf(result.AudioStreams[i].StreamSizeText);
    if (!bytes)
      throw PlanError("The size of audio stream " + std::to_string(i + 1) + " in \"" + name +
                      "\" is not known: " + how_to_give + ".");
    AudioTrack track = TrackOf(result.AudioStreams[i]).Audio;
    track.StreamBytes = *bytes;
    tracks.push_back(track);
  }
  return tracks;
}

std::vector<AudioTrack> KnownAudioTracks(const FilePlanFacts& facts, const std::string& how_to_give) {
  std::vector<AudioTrack> tracks;
  std::vector<std::string> unknown;  // the numbers of the tracks without a bitrate, from 1
  // Every track is checked before anything is thrown, so that one error names all the tracks
  // without a bitrate.
  for (std::size_t i = 0; i < facts.AudioTracks.size(); ++i) {
    if (!facts.AudioTracks[i].KnownBitrate) unknown.push_back(std::to_string(i + 1));
    tracks.push_back(facts.AudioTracks[i].Audio);
  }
  if (unknown.size() == 1)
    throw PlanError("The bitrate of audio track " + unknown[0] + " of the file is not known: " + how_to_give + ".");
  if (!unknown.empty()) {
    std::string numbers = unknown[0];
    // For {"1", "2", "4"}: i = 1 adds ", 2", then i = 2 is the last and adds " and 4", giving "1,
    // 2 and 4".
    for (std::size_t i = 1; i < unknown.size(); ++i) numbers += (i + 1 == unknown.size() ? " and " : ", ") + unknown[i];
    throw PlanError("The bitrates of audio tracks " + numbers + " of the file are not known: " + how_to_give + ".");
  }
  return tracks;
}

}  // namespace framefit
