#pragma once

// A libavfilter graph fed with frames from the program and read at one output: how border
// detection runs cropdetect and the measurement runs ssim and psnr.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "measure/av_handles.h"

namespace framefit {

// One input of the graph: its label in the description and the frames it takes (yuv420p).
struct GraphInput {
  std::string Label;
  int Width = 0;
  int Height = 0;
  AVRational TimeBase{1, 25};
};

class FilterGraph {
 public:
  // description names each input by its label and the output "[out]":
  //   FilterGraph("[in]cropdetect=round=2[out]", {{"in", 720, 576, {1, 25}}}).
  // The graph runs on one thread (the measurement runs its rows side by side instead).
  // Throws std::runtime_error with the library's words when the graph cannot be made, here and in
  // Push and Pull; std::bad_alloc when the library could not allocate.
  FilterGraph(const std::string& description, const std::vector<GraphInput>& inputs);

  // Gives input `input` a frame (kept by the graph as a new reference); nullptr ends that input.
  void Push(std::size_t input, const AVFrame* frame);
  // Every frame that the output has ready, in order.
  void Pull(const std::function<void(const AVFrame&)>& on_frame);

 private:
  GraphHandle Graph;
  std::vector<AVFilterContext*> Sources;
  AVFilterContext* Sink = nullptr;
};

// A frame's metadata entry as a number ("lavfi.ssim.All"); nullopt when it has none.
std::optional<double> FrameNumber(const AVFrame& frame, const char* key);

}  // namespace framefit
