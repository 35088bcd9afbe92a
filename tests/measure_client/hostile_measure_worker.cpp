// A measuring worker for the tests only, that answers as a broken or hostile one could: it reads
// one request and answers by the name of the file asked for. Built beside the tests, never
// installed.
//   huge-progress    one progress message with numbers no measurement has, then silence
//   stuck-progress   the same progress message every 50 ms, for good
//   stray-best       a result whose best is not among its rows
//   many-rows        a result of 4,700 rows (as many as a message holds)
//   negative-kbps    a result with a row at -150 kbit/s
//   wide-border      a border result 1,852,516,352 pixels wide
// A making, whatever the name: a result of 1,000 bytes, though it writes none.
// Any other name: a good answer to a request for one row of 128x72, or a border of the whole frame.

#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "measure_client/measure_wire.h"
#include "process/wire.h"

namespace {

using namespace framefit;

void Send(const WorkerAnswer& answer) {
  const std::string message = EncodeWorkerAnswer(answer);
  if (write(STDOUT_FILENO, message.data(), message.size()) != static_cast<ssize_t>(message.size())) _exit(1);
}

[[noreturn]] void StayForGood() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

MeasureResult GoodResult(const MeasureRequest& request) {
  MeasureResult result;
  result.Codec = request.Codec;
  result.BitsPerSecond = request.BitsPerSecond;
  result.Samples = {{0.1, 1.7}};
  result.Sizes = {{{128, 72}, 0.9, 30.0, 140.0, true, request.BitsPerSecond}};
  result.Best = FrameSize{128, 72};
  return result;
}

}  // namespace

int main() {
  std::vector<char> buffer(MaxMessageBytes + 1);
  const ssize_t got = read(STDIN_FILENO, buffer.data(), buffer.size());
  if (got <= 0) return 1;
  const WorkerRequest request = DecodeWorkerRequest(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  Send(MeasureStarted{});
  if (const auto* border = std::get_if<BorderRequest>(&request)) {
    BorderResult result;
    result.StoredWidth = border->Path.ends_with("wide-border") ? 1'852'516'352 : 320;
    result.StoredHeight = 240;
    result.Crop = {result.StoredWidth, 240, 0, 0};
    result.DisplayAspect = 4.0 / 3.0;
    Send(result);
    StayForGood();
  }
  if (const auto* make = std::get_if<MakeFileRequest>(&request)) {
    MakeResult made;
    made.Bytes = 1000;
    made.PartBytes = {1000};
    made.VideoBytes = 800;
    made.Frames = 10;
    made.BitsPerSecond = make->BitsPerSecond;
    made.AchievedVideoBitsPerSecond = 6400.0;
    made.Attempts = 1;
    Send(made);
    StayForGood();
  }
  const auto& measure = std::get<MeasureRequest>(request);
  const std::string& path = measure.Path;
  if (path.ends_with("huge-progress")) {
    Send(MeasureProgress{0, 4'000'000'000u, 4'000'000'000u, std::uint64_t{1} << 40, {}});
    StayForGood();
  }
  if (path.ends_with("stuck-progress")) {
    for (;;) {
      Send(MeasureProgress{0, 0, 1, 1, {}});  // no rows left: the shortest deadline, RowSeconds
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
  MeasureResult result = GoodResult(measure);
  if (path.ends_with("stray-best")) result.Best = FrameSize{1920, 1080};
  if (path.ends_with("many-rows")) result.Sizes.assign(4700, result.Sizes[0]);
  if (path.ends_with("negative-kbps")) result.Sizes[0].Kbps = -150.0;
  Send(result);
  StayForGood();
}
