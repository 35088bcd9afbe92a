#include "core/container_overhead.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/ascii_text.h"
#include "core/number_text.h"
#include "core/plan_error.h"

namespace framefit {

namespace {

// The model's constants, all of them, each under the line that says where it comes from. "Format"
// figures are fixed by the file format or by the muxers; "measured" ones were fitted by
// scripts/study/measure-overhead to the files of ffmpeg 5.1 and mkvmerge 74 (XviD, H.264 and H.265 with
// and without B-frames; MP3, AC3, AAC), whose errors docs/container-overhead.md lists.
//
// Every container
// measured: the video's codec private data (decoder set-up) in the header: 2.4 KB for x265's, which
// carries its settings, a few dozen bytes for x264's and XviD's; counted as half the largest
constexpr long double VideoSetupBytes = 1200;
//
// AVI
// measured: RIFF, hdrl with the video's strl (4,120 bytes of it the reserved OpenDML index), INFO, JUNK, movi
constexpr long double AviHeaderBytes = 5860;
// measured: each audio stream's strl, again mostly its reserved OpenDML index
constexpr long double AviAudioHeaderBytes = 4380;
// format: every packet is a chunk with an 8-byte header, its ID and size
constexpr long double AviChunkBytes = 8;
// format: a chunk of odd size is padded by a byte; half the chunks of a stream of varying sizes
// (AC3 frames are whole words: none; MP3 and MP2 frame sizes follow from the bitrate: see AviPadding)
constexpr long double AviPadBytes = 0.5L;
// format: the idx1 entry of each chunk in the first RIFF
constexpr long double AviIndexEntryBytes = 16;
// format: the OpenDML ix entry of every chunk, written once the file needs a second RIFF
constexpr long double AviOdmlEntryBytes = 8;
// format: ffmpeg starts a further RIFF (AVIX) after 1 GiB
constexpr long double AviRiffLimitBytes = 1073741824;
// format: the RIFF AVIX and LIST movi headers of each further RIFF
constexpr long double AviRiffBytes = 24;
// format: each stream's ix chunk header, once per RIFF
constexpr long double AviOdmlIndexBytes = 32;
//
// Matroska as ffmpeg writes it
// measured: EBML header, SeekHead, Info, Tracks with the video, Tags, the Cues' header
constexpr long double MatroskaHeaderBytes = 890;
// measured: each audio track's TrackEntry and Tags
constexpr long double MatroskaAudioHeaderBytes = 330;
// format: a SimpleBlock's ID, 2-byte size, track, timecode and flags (a frame over 16 KB takes 1 more; ignored)
constexpr long double MatroskaBlockBytes = 7;
// measured: a Cluster header with its CRC-32 at least every 5 s, and a CuePoint per video keyframe
constexpr long double MatroskaSecondBytes = 15.5L;
//
// Matroska as mkvmerge writes it: video frames in SimpleBlocks as above, audio frames laced
// measured: the same headers with mkvmerge's larger Info and the room it reserves for the Cues
constexpr long double MkvmergeHeaderBytes = 6100;
// measured: each audio track's TrackEntry
constexpr long double MkvmergeAudioHeaderBytes = 300;
// measured: an audio frame's share of its lace's block header and its own lace size
constexpr long double MkvmergeAudioFrameBytes = 1.9L;
// measured: Clusters and CuePoints
constexpr long double MkvmergeSecondBytes = 8;
//
// MP4
// measured: ftyp, free, the mdat header, moov with the video's trak and its fixed tables
constexpr long double Mp4HeaderBytes = 550;
// measured: each audio trak with its sample description and edit list
constexpr long double Mp4AudioHeaderBytes = 580;
// format: 4 in stsz
constexpr long double Mp4VideoSampleBytes = 4;
// format: 8 in ctts, as if B-frames gave every frame its own composition offset: libx264 gave 45
// to 94 % of them one, so the overhead errs on the large side; without B-frames there is no ctts
constexpr long double Mp4CompositionBytes = 8;
// format: stsz, unless every packet has one size (AC3 and MP3 at 32 or 48 kHz)
constexpr long double Mp4AudioSampleBytes = 4;
// format: stco; 8 in co64 once the file passes 4 GiB
constexpr long double Mp4ChunkBytes = 4;
// format: stsc, an entry wherever the count of packets in a chunk changes
constexpr long double Mp4ChunkRunBytes = 12;
// format: ffmpeg ends a chunk before it reaches 1 MiB
constexpr long double Mp4ChunkLimitBytes = 1048576;
// measured: stss, an entry per video keyframe
constexpr long double Mp4SecondBytes = 2;
// the packet pattern is laid out for at most this long, then scaled to the play time
constexpr long double Mp4InterleaveSeconds = 60;
// and for at most this many packets, whatever the rates
constexpr long double Mp4InterleavePackets = 100000;
// measured: half a packet's lag gives the chunk counts of the real files with two audio streams
constexpr long double Mp4AudioPhase = 0.5L;
//
// Audio frames, one packet each
constexpr long double SamplesPerFrameMp3 = 1152;    // MPEG-1 Layer III
constexpr long double SamplesPerFrameMp3Low = 576;  // MPEG-2 and 2.5 Layer III, below 32 kHz
constexpr long double SamplesPerFrameAc3 = 1536;    // six blocks of 256
constexpr long double SamplesPerFrameAac = 1024;    // AAC-LC
constexpr long double SamplesPerFrameDts = 512;     // DTS core at 48 kHz
constexpr long double SamplesPerFrameOpus = 960;    // 20 ms at 48 kHz, what encoders write by default
constexpr std::int32_t DefaultSampleRate = 48000;   // the usual rate of a video's sound

// One stream as the muxer sees it: packets a second, their mean size, and where the first one
// falls, as a fraction of a packet.
struct Lane {
  long double Rate;
  long double PacketBytes;
  long double Phase;
};

long double AudioBytesPerSecond(const AudioTrack& track) { return track.Kbps * BytesPerKbps; }

bool HasOneSizePackets(const AudioTrack& track) {
  return (track.Codec == AudioCodec::Ac3 || track.Codec == AudioCodec::Mp3) &&
         (track.SampleRate == 32000 || track.SampleRate == 48000);
}

// The share of a track's frames of odd size, which AVI pads. MP3 and MP2 frames hold the bitrate's
// bytes over the frame's samples, the fraction spread as one padding byte over the frames that
// need it: at 128 kbit/s and 44.1 kHz, 417.96 bytes, so 96 % of the frames hold 418 and 4 % 417.
long double AviPadding(const AudioTrack& track) {
  if (track.Codec == AudioCodec::Ac3) return 0;
  if (track.Codec != AudioCodec::Mp3 && track.Codec != AudioCodec::Mp2) return AviPadBytes;
  const long double bytes = AudioBytesPerSecond(track) / AudioPacketsPerSecond(track);
  const long double whole = std::floor(bytes);
  const long double larger = bytes - whole;  // the share of frames one byte longer
  const bool whole_is_odd = std::fmod(whole, 2) == 1;
  return whole_is_odd ? 1 - larger : larger;
}

long double AviOverhead(const StreamLayout& layout, long double video_kbps) {
  const long double frames = layout.Seconds * layout.FrameRate;
  long double chunks = frames;
  long double padding = frames * AviPadBytes;
  long double stream_bytes = video_kbps * BytesPerKbps * layout.Seconds;
  for (const AudioTrack& track : layout.Audio) {
    const long double packets = layout.Seconds * AudioPacketsPerSecond(track);
    chunks += packets;
    padding += packets * AviPadding(track);
    stream_bytes += AudioBytesPerSecond(track) * layout.Seconds;
  }
  const long double headers = AviHeaderBytes + VideoSetupBytes + AviAudioHeaderBytes * static_cast<long double>(layout.Audio.size()) +
                              chunks * AviChunkBytes + padding;
  const long double before_index = stream_bytes + headers;
  if (before_index <= AviRiffLimitBytes) return headers + chunks * AviIndexEntryBytes;
  // Past 1 GiB only the first RIFF's chunks are in idx1, and every chunk is in an ix index.
  const long double riffs = std::ceil(before_index / AviRiffLimitBytes);
  const long double streams = 1 + static_cast<long double>(layout.Audio.size());
  return headers + chunks * AviIndexEntryBytes * (AviRiffLimitBytes / before_index) + chunks * AviOdmlEntryBytes +
         (riffs - 1) * AviRiffBytes + riffs * streams * AviOdmlIndexBytes;
}

long double MatroskaOverhead(const StreamLayout& layout) {
  const long double video = layout.Seconds * layout.FrameRate * MatroskaBlockBytes;
  long double audio_frames = 0;
  for (const AudioTrack& track : layout.Audio) audio_frames += layout.Seconds * AudioPacketsPerSecond(track);
  const auto tracks = static_cast<long double>(layout.Audio.size());
  if (layout.FileMuxer == Muxer::Mkvmerge) {
    return MkvmergeHeaderBytes + VideoSetupBytes + MkvmergeAudioHeaderBytes * tracks + video + audio_frames * MkvmergeAudioFrameBytes +
           layout.Seconds * MkvmergeSecondBytes;
  }
  return MatroskaHeaderBytes + VideoSetupBytes + MatroskaAudioHeaderBytes * tracks + video + audio_frames * MatroskaBlockBytes +
         layout.Seconds * MatroskaSecondBytes;
}

// Chunks and stsc entries over the play time. The muxer writes packets in decode-time order across
// the streams, and a chunk is a run of one stream's packets below 1 MiB; so the packets are laid
// out for up to Mp4InterleaveSeconds (and Mp4InterleavePackets) and the counts scaled. Each audio stream starts
// Mp4AudioPhase of a packet after the video: encoders' start delays keep real streams off exact
// ties, and the counts of three or more streams depend on where the packets fall.
struct ChunkCounts {
  long double Chunks = 0;
  long double Runs = 0;
};

ChunkCounts CountMp4Chunks(const std::vector<Lane>& lanes, long double seconds) {
  long double packets_per_second = 0;
  for (const Lane& lane : lanes) packets_per_second += lane.Rate;
  const long double window = std::min({seconds, Mp4InterleaveSeconds, Mp4InterleavePackets / packets_per_second});
  std::vector<long double> sent(lanes.size(), 0);
  std::vector<long double> last_chunk_packets(lanes.size(), -1);
  ChunkCounts counts;
  std::size_t chunk_lane = lanes.size();
  long double chunk_bytes = 0;
  long double chunk_packets = 0;
  auto end_chunk = [&] {
    if (chunk_lane == lanes.size()) return;
    counts.Chunks += 1;
    if (last_chunk_packets[chunk_lane] != chunk_packets) counts.Runs += 1;
    last_chunk_packets[chunk_lane] = chunk_packets;
  };
  for (;;) {
    std::size_t next = lanes.size();
    long double next_time = 0;
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (sent[i] / lanes[i].Rate >= window) continue;
      const long double time = (sent[i] + lanes[i].Phase) / lanes[i].Rate;
      if (next == lanes.size() || time < next_time) {
        next = i;
        next_time = time;
      }
    }
    if (next == lanes.size()) break;
    sent[next] += 1;
    if (next == chunk_lane && chunk_bytes + lanes[next].PacketBytes < Mp4ChunkLimitBytes) {
      chunk_bytes += lanes[next].PacketBytes;
      chunk_packets += 1;
    } else {
      end_chunk();
      chunk_lane = next;
      chunk_bytes = lanes[next].PacketBytes;
      chunk_packets = 1;
    }
  }
  end_chunk();
  const long double scale = seconds / window;
  counts.Chunks *= scale;
  counts.Runs *= scale;
  return counts;
}

long double Mp4Overhead(const StreamLayout& layout, long double video_kbps) {
  const long double frames = layout.Seconds * layout.FrameRate;
  std::vector<Lane> lanes{{layout.FrameRate, video_kbps * BytesPerKbps / layout.FrameRate, 0}};
  long double overhead = Mp4HeaderBytes + VideoSetupBytes + frames * Mp4VideoSampleBytes + layout.Seconds * Mp4SecondBytes;
  if (layout.BFrames) overhead += frames * Mp4CompositionBytes;
  long double stream_bytes = video_kbps * BytesPerKbps * layout.Seconds;
  for (const AudioTrack& track : layout.Audio) {
    const long double rate = AudioPacketsPerSecond(track);
    lanes.push_back({rate, AudioBytesPerSecond(track) / rate, Mp4AudioPhase});
    overhead += Mp4AudioHeaderBytes;
    if (!HasOneSizePackets(track)) overhead += layout.Seconds * rate * Mp4AudioSampleBytes;
    stream_bytes += AudioBytesPerSecond(track) * layout.Seconds;
  }
  const ChunkCounts counts = CountMp4Chunks(lanes, layout.Seconds);
  // Chunk offsets need 64 bits once the data reaches past 4 GiB.
  const long double chunk_bytes = stream_bytes + overhead > 4294967295.0L ? 2 * Mp4ChunkBytes : Mp4ChunkBytes;
  return overhead + counts.Chunks * chunk_bytes + counts.Runs * Mp4ChunkRunBytes;
}

}  // namespace

Container ParseContainer(std::string_view text) {
  const std::string trimmed = TrimText(text);
  if (EqualIgnoringCase(trimmed, "avi")) return Container::Avi;
  if (EqualIgnoringCase(trimmed, "mkv") || EqualIgnoringCase(trimmed, "matroska")) return Container::Matroska;
  if (EqualIgnoringCase(trimmed, "mp4")) return Container::Mp4;
  throw PlanError("The container \"" + trimmed + "\" is not one of AVI, Matroska or MP4: write avi, mkv or mp4.");
}

const char* ContainerKey(Container container) {
  switch (container) {
    case Container::Avi: return "avi";
    case Container::Matroska: return "mkv";
    case Container::Mp4: return "mp4";
  }
  return "avi";
}

const char* MuxerKey(Muxer muxer) { return muxer == Muxer::Mkvmerge ? "mkvmerge" : "ffmpeg"; }

Muxer ParseMuxer(std::string_view text) {
  const std::string trimmed = TrimText(text);
  if (EqualIgnoringCase(trimmed, "ffmpeg")) return Muxer::Ffmpeg;
  if (EqualIgnoringCase(trimmed, "mkvmerge")) return Muxer::Mkvmerge;
  throw PlanError("The muxer \"" + trimmed + "\" is not one the plan knows: write ffmpeg or mkvmerge.");
}

const char* ContainerName(Container container) {
  switch (container) {
    case Container::Avi: return "AVI";
    case Container::Matroska: return "Matroska";
    case Container::Mp4: return "MP4";
  }
  return "AVI";
}

struct CodecName {
  AudioCodec Codec;
  const char* Key;
  const char* Name;
};
constexpr CodecName CodecNames[] = {
    {AudioCodec::Mp3, "mp3", "MP3"},      {AudioCodec::Mp2, "mp2", "MP2"}, {AudioCodec::Ac3, "ac3", "AC-3"},
    {AudioCodec::Eac3, "eac3", "E-AC-3"}, {AudioCodec::Aac, "aac", "AAC"}, {AudioCodec::Dts, "dts", "DTS"},
    {AudioCodec::Opus, "opus", "Opus"},
};

AudioCodec ParseAudioCodec(std::string_view text) {
  const std::string trimmed = TrimText(text);
  for (const CodecName& name : CodecNames)
    if (EqualIgnoringCase(trimmed, name.Key)) return name.Codec;
  throw PlanError("The audio codec \"" + trimmed +
                  "\" is not one the plan counts packets of: write mp3, mp2, ac3, eac3, aac, dts or opus.");
}

const char* AudioCodecKey(AudioCodec codec) {
  for (const CodecName& name : CodecNames)
    if (name.Codec == codec) return name.Key;
  return "other";
}

const char* AudioCodecName(AudioCodec codec) {
  for (const CodecName& name : CodecNames)
    if (name.Codec == codec) return name.Name;
  return "other codec";
}

long double AudioPacketsPerSecond(const AudioTrack& track) {
  const long double rate = track.SampleRate > 0 ? track.SampleRate : DefaultSampleRate;
  switch (track.Codec) {
    case AudioCodec::Mp3: return rate / (rate < 32000 ? SamplesPerFrameMp3Low : SamplesPerFrameMp3);
    case AudioCodec::Mp2: return rate / SamplesPerFrameMp3;
    case AudioCodec::Ac3:
    case AudioCodec::Eac3: return rate / SamplesPerFrameAc3;
    case AudioCodec::Aac: return rate / SamplesPerFrameAac;
    case AudioCodec::Dts: return rate / SamplesPerFrameDts;
    case AudioCodec::Opus: return rate / SamplesPerFrameOpus;
    case AudioCodec::Other: break;
  }
  return DefaultSampleRate / SamplesPerFrameAac;
}

long double ContainerOverheadBytes(const StreamLayout& layout, long double video_kbps) {
  switch (layout.FileContainer) {
    case Container::Avi: return std::ceil(AviOverhead(layout, video_kbps));
    case Container::Matroska: return std::ceil(MatroskaOverhead(layout));
    case Container::Mp4: return std::ceil(Mp4Overhead(layout, video_kbps));
  }
  return 0;
}

}  // namespace framefit
