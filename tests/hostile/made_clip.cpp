/*
 * Writes a short synthetic clip through FFmpeg's libraries. MakeClip finds the encoder by name,
 * lets the path's extension pick the container, then opens the encoder and the output file. It
 * paints each frame, sends it, and drains the ready packets, draining again after the final flush
 * before the trailer. Check turns any negative FFmpeg result into a runtime_error with the
 * library's text, and Closer lets unique_ptr free every context, frame and packet whether MakeClip
 * returns or throws.
 */
#include "tests/hostile/made_clip.h"

#include <memory>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace framefit::test {
namespace {

// With a time base of 1/25 each pts counts frames, so frame 50 lands at 2 seconds.
constexpr int FramesPerSecond = 25;  // one of MPEG-2's few frame rates

void Check(int result, const std::string& what) {
  if (result < 0) {
    char text[AV_ERROR_MAX_STRING_SIZE];
    av_strerror(result, text, sizeof text);
    throw std::runtime_error("cannot make a clip: " + what + ": " + text);
  }
}

struct Closer {
  void operator()(AVFormatContext* output) const {
    // pb is set only once avio_open has run, so a failure before then leaves nothing to close.
    if (output->pb != nullptr) avio_closep(&output->pb);
    avformat_free_context(output);
  }
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};

// Every packet the encoder has ready, into the file.
void WritePackets(AVCodecContext* encoder, AVFormatContext* output, AVStream* stream, AVPacket* packet) {
  // A nonzero result, meaning the encoder needs more input or has finished after the flush, ends
  // the loop without throwing.
  while (avcodec_receive_packet(encoder, packet) == 0) {
    // The muxer may pick its own stream time base in avformat_write_header, so timestamps move
    // from the encoder's 1/25 into it.
    av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
    packet->stream_index = stream->index;
    Check(av_interleaved_write_frame(output, packet), "writing a packet");
  }
}

// A diagonal ramp that moves a step each frame, and a colour that turns.
void Paint(AVFrame* frame, int number) {
  for (int y = 0; y < frame->height; ++y) {
    // The cast wraps mod 256, so the ramp keeps cycling; at x=10, y=5 on frame 2 the value is 21.
    for (int x = 0; x < frame->width; ++x) frame->data[0][y * frame->linesize[0] + x] = static_cast<uint8_t>(x + y + 3 * number);
  }
  // Chroma planes are half size each way for 4:2:0, and U rises while V falls by one per frame
  // from 128.
  for (int plane = 1; plane < 3; ++plane) {
    for (int y = 0; y < frame->height / 2; ++y) {
      for (int x = 0; x < frame->width / 2; ++x)
        frame->data[plane][y * frame->linesize[plane] + x] = static_cast<uint8_t>(128 + (plane == 1 ? number : -number));
    }
  }
}

}  // namespace

bool MakeClip(const std::string& path, const std::string& encoder_name, int width, int height, int seconds) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name.c_str());
  // Returning here, before any context exists, writes nothing.
  if (codec == nullptr) return false;
  AVFormatContext* raw_output = nullptr;
  Check(avformat_alloc_output_context2(&raw_output, nullptr, nullptr, path.c_str()), "choosing the container");
  const std::unique_ptr<AVFormatContext, Closer> output(raw_output);
  AVStream* stream = avformat_new_stream(output.get(), nullptr);
  const std::unique_ptr<AVCodecContext, Closer> encoder(avcodec_alloc_context3(codec));
  if (stream == nullptr || !encoder) throw std::bad_alloc();
  encoder->width = width;
  encoder->height = height;
  encoder->pix_fmt = AV_PIX_FMT_YUV420P;
  encoder->time_base = {1, FramesPerSecond};
  encoder->framerate = {FramesPerSecond, 1};
  encoder->gop_size = FramesPerSecond;
  encoder->bit_rate = 200'000;
  // This is set before avcodec_open2, because the encoder produces its global header when it
  // opens.
  if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  Check(avcodec_open2(encoder.get(), codec, nullptr), "opening " + encoder_name);
  Check(avcodec_parameters_from_context(stream->codecpar, encoder.get()), "the stream's parameters");
  stream->time_base = encoder->time_base;
  Check(avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE), "opening " + path);
  Check(avformat_write_header(output.get(), nullptr), "the header");

  const std::unique_ptr<AVFrame, Closer> frame(av_frame_alloc());
  const std::unique_ptr<AVPacket, Closer> packet(av_packet_alloc());
  if (!frame || !packet) throw std::bad_alloc();
  frame->format = AV_PIX_FMT_YUV420P;
  frame->width = width;
  frame->height = height;
  Check(av_frame_get_buffer(frame.get(), 0), "a frame");
  // With seconds=2 this sends 50 frames, pts 0 to 49.
  for (int number = 0; number < seconds * FramesPerSecond; ++number) {
    // The encoder may still reference the last buffer, so it is made writable before repainting.
    Check(av_frame_make_writable(frame.get()), "a frame");
    Paint(frame.get(), number);
    frame->pts = number;
    Check(avcodec_send_frame(encoder.get(), frame.get()), "encoding");
    WritePackets(encoder.get(), output.get(), stream, packet.get());
  }
  // A null frame starts draining, and WritePackets then collects the delayed packets.
  Check(avcodec_send_frame(encoder.get(), nullptr), "ending the encoding");
  WritePackets(encoder.get(), output.get(), stream, packet.get());
  Check(av_write_trailer(output.get()), "the trailer");
  return true;
}

}  // namespace framefit::test
