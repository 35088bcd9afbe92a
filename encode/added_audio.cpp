/*
 * Opens each given audio file, maps its audio streams onto one running list of tracks, and hands
 * out their packets in time slices. The constructor must finish before ReadUntil. Each File keeps
 * one packet read ahead, so repeated ReadUntil calls with growing seconds carry on where the last
 * one stopped.
 */
#include "encode/added_audio.h"

#include <algorithm>
#include <filesystem>

#include "encode/film_source.h"
#include "measure/samples.h"

namespace framefit {

struct AddedAudio::File {
  std::unique_ptr<FileInput> Input;
  std::vector<int> Tracks;  // each stream's place in Streams(), -1 for a stream that is not audio
  PacketHandle Next = NewPacket();
  bool Holding = false;     // Next read and not handed yet
  bool Ended = false;
};

AddedAudio::AddedAudio(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const std::string name = "the audio file " + std::filesystem::path(path).filename().string();
    auto file = std::make_unique<File>();
    try {
      file->Input = std::make_unique<FileInput>(path);
    } catch (const MeasureFailure& failure) {
      // "the file cannot be opened: ..." said of this file; "a playlist, ..." after its name
      const std::string why = failure.what();
      // A failure text that begins with "the file" has those words replaced by this file's name,
      // so "the file cannot be opened: X" becomes "the audio file dub.mp3 cannot be opened: X".
      // Any other text goes after the name and a colon.
      const std::string said = "the file";
      FailMaking(MakeStop::CannotRead, why.starts_with(said) ? name + why.substr(said.size()) : name + ": " + why);
    }
    AVFormatContext* format = file->Input->Format();
    const int found = avformat_find_stream_info(format, nullptr);
    if (found < 0) FailMaking(MakeStop::CannotRead, name + " cannot be read: " + AvErrorText(found));
    for (unsigned i = 0; i < format->nb_streams; ++i) {
      const bool audio = format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
      // Audio.size() before the push is the index the stream gets in Streams(), so a file with
      // video, audio, audio maps to -1, n, n+1.
      file->Tracks.push_back(audio ? static_cast<int>(Audio.size()) : -1);
      if (audio) Audio.push_back(format->streams[i]);
    }
    if (std::all_of(file->Tracks.begin(), file->Tracks.end(), [](int track) { return track < 0; }))
      FailMaking(MakeStop::CannotRead, name + " has no audio");
    Files.push_back(std::move(file));
  }
}

AddedAudio::~AddedAudio() = default;

void AddedAudio::ReadUntil(double seconds, const OnPacket& on_packet) {
  for (const auto& file : Files) {
    AVFormatContext* format = file->Input->Format();
    while (!file->Ended) {
      if (!file->Holding) {
        if (av_read_frame(format, file->Next.get()) < 0) {
          file->Ended = true;
          break;
        }
        const int track = file->Tracks[static_cast<std::size_t>(file->Next->stream_index)];
        if (track < 0) {
          av_packet_unref(file->Next.get());
          continue;
        }
        const AVStream& stream = *format->streams[file->Next->stream_index];
        const std::int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0;
        // Shifting by the stream's start time makes times count from the file's start, and a
        // stream without one is taken as starting at 0: a start of 1000 at 1/1000 turns pts 1500
        // into 0.5 s.
        if (file->Next->pts != AV_NOPTS_VALUE) file->Next->pts -= start;
        if (file->Next->dts != AV_NOPTS_VALUE) file->Next->dts -= start;
        file->Holding = true;
      }
      const AVStream& stream = *format->streams[file->Next->stream_index];
      const std::int64_t time = file->Next->pts != AV_NOPTS_VALUE ? file->Next->pts : file->Next->dts;
      // A packet past seconds stays held, so the next call hands it first. A packet with neither
      // pts nor dts is handed at once.
      if (time != AV_NOPTS_VALUE && static_cast<double>(time) * av_q2d(stream.time_base) > seconds) break;
      file->Holding = false;
      on_packet(*file->Next, stream.time_base,
                static_cast<std::size_t>(file->Tracks[static_cast<std::size_t>(file->Next->stream_index)]));
      av_packet_unref(file->Next.get());
    }
  }
}

}  // namespace framefit
