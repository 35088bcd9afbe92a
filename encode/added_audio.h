#pragma once

// The audio files given beside the film (a track made elsewhere, a dub): their audio streams go
// into the made film after the film's own kept tracks, copied as they are, in time with the
// pictures. Each file is read through its own descriptor (measure/file_input.h).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "measure/av_handles.h"
#include "measure/file_input.h"

namespace framefit {

class AddedAudio {
 public:
  // Each of paths opened and read for its streams. Throws MakeFailure(CannotRead) "the audio file
  // dub.mp3 cannot be opened: No such file or directory", "the audio file dub.mp3 has no audio".
  explicit AddedAudio(const std::vector<std::string>& paths);
  ~AddedAudio();
  AddedAudio(const AddedAudio&) = delete;
  AddedAudio& operator=(const AddedAudio&) = delete;

  // Their audio streams, file by file in the order given, each file's in its own order.
  const std::vector<const AVStream*>& Streams() const { return Audio; }

  // A packet of Streams()[track], its times in time_base counted from its file's start.
  using OnPacket = std::function<void(AVPacket& packet, AVRational time_base, std::size_t track)>;
  // Hands on_packet every packet not handed yet that begins at or before `seconds`, each file's in
  // the file's order. A read error ends that file where it stands.
  void ReadUntil(double seconds, const OnPacket& on_packet);

 private:
  struct File;
  std::vector<std::unique_ptr<File>> Files;
  std::vector<const AVStream*> Audio;
};

}  // namespace framefit
