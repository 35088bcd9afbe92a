#pragma once

// Owners for FFmpeg's objects, each freed by the library's own function: the measure room's only
// way to hold them.

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace framefit {

struct AvDeleter {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
  void operator()(AVFilterGraph* graph) const { avfilter_graph_free(&graph); }
  void operator()(SwsContext* context) const { sws_freeContext(context); }
  void operator()(AVCodecParameters* parameters) const { avcodec_parameters_free(&parameters); }
};

using FormatHandle = std::unique_ptr<AVFormatContext, AvDeleter>;
using CodecHandle = std::unique_ptr<AVCodecContext, AvDeleter>;
using FrameHandle = std::unique_ptr<AVFrame, AvDeleter>;
using PacketHandle = std::unique_ptr<AVPacket, AvDeleter>;
using GraphHandle = std::unique_ptr<AVFilterGraph, AvDeleter>;
using ScalerHandle = std::unique_ptr<SwsContext, AvDeleter>;
using ParametersHandle = std::unique_ptr<AVCodecParameters, AvDeleter>;

// A new frame or packet; throws std::bad_alloc when the library cannot allocate one.
FrameHandle NewFrame();
PacketHandle NewPacket();
// A new reference to packet's data (no copy where it is counted); throws std::bad_alloc.
PacketHandle ClonePacket(const AVPacket& packet);

// The library's words for an error code: "Invalid data found when processing input".
std::string AvErrorText(int error);

}  // namespace framefit
