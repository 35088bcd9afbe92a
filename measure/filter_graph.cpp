/*
 * Builds a libavfilter graph with a "buffer" source for each GraphInput and one "buffersink"
 * labelled "out", ties them to the labels in the description, then takes frames through Push and
 * hands them back through Pull. The lists of unlinked pads are held in unique_ptr handles until
 * parsing, so a throw part way frees them. Check turns ENOMEM into std::bad_alloc and any other
 * negative code into std::runtime_error carrying the library's text.
 */
#include "measure/filter_graph.h"

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/dict.h>
}

namespace framefit {
namespace {

struct InOutDeleter {
  void operator()(AVFilterInOut* list) const { avfilter_inout_free(&list); }
};
using InOutHandle = std::unique_ptr<AVFilterInOut, InOutDeleter>;

// A link named label to pad 0 of filter, before next.
InOutHandle Linked(const std::string& label, AVFilterContext* filter, InOutHandle next) {
  InOutHandle link(avfilter_inout_alloc());
  if (!link) throw std::bad_alloc();
  link->name = av_strdup(label.c_str());
  if (link->name == nullptr) throw std::bad_alloc();
  link->filter_ctx = filter;
  link->pad_idx = 0;
  link->next = next.release();
  return link;
}

void Check(int error, const std::string& what) {
  if (error == AVERROR(ENOMEM)) throw std::bad_alloc();
  if (error < 0) throw std::runtime_error("cannot " + what + ": " + AvErrorText(error));
}

}  // namespace

FilterGraph::FilterGraph(const std::string& description, const std::vector<GraphInput>& inputs)
    : Graph(avfilter_graph_alloc()) {
  if (!Graph) throw std::bad_alloc();
  Graph->nb_threads = 1;
  // The graph's open outputs, our sources: owned from the first, so that a throw part way frees
  // the links made before it.
  InOutHandle open_outputs;
  // Walking backwards and prepending each link leaves the list in input order: for inputs a and b,
  // i=1 makes [b], then i=0 makes [a, b]. Inserting at the front likewise keeps Sources[i] for
  // inputs[i].
  for (std::size_t i = inputs.size(); i-- > 0;) {
    const GraphInput& input = inputs[i];
    // Each source is told its pixel format as the enum's integer and its time base as num/den,
    // always yuv420p with square pixels.
    const std::string arguments = "video_size=" + std::to_string(input.Width) + "x" + std::to_string(input.Height) +
                                  ":pix_fmt=" + std::to_string(AV_PIX_FMT_YUV420P) + ":time_base=" +
                                  std::to_string(input.TimeBase.num) + "/" + std::to_string(input.TimeBase.den) +
                                  ":pixel_aspect=1/1";
    AVFilterContext* source = nullptr;
    Check(avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), input.Label.c_str(), arguments.c_str(),
                                       nullptr, Graph.get()),
          "make the filter input " + input.Label);
    Sources.insert(Sources.begin(), source);
    open_outputs = Linked(input.Label, source, std::move(open_outputs));
  }
  Check(avfilter_graph_create_filter(&Sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, Graph.get()),
        "make the filter output");
  InOutHandle open_inputs = Linked("out", Sink, nullptr);
  // Parsing takes the lists as raw pointers and leaves behind the entries the description did not
  // use. Those are freed before Check can throw, whether parsing worked or not.
  AVFilterInOut* inputs_left = open_inputs.release();
  AVFilterInOut* outputs_left = open_outputs.release();
  const int parsed = avfilter_graph_parse_ptr(Graph.get(), description.c_str(), &inputs_left, &outputs_left, nullptr);
  avfilter_inout_free(&inputs_left);
  avfilter_inout_free(&outputs_left);
  Check(parsed, "read the filter graph " + description);
  Check(avfilter_graph_config(Graph.get(), nullptr), "set up the filter graph " + description);
}

void FilterGraph::Push(std::size_t input, const AVFrame* frame) {
  // With KEEP_REF the graph adds its own reference, so the caller's frame stays the caller's. The
  // const_cast is needed only because the call takes a non-const pointer.
  Check(av_buffersrc_add_frame_flags(Sources.at(input), const_cast<AVFrame*>(frame), AV_BUFFERSRC_FLAG_KEEP_REF),
        "give the filter graph a frame");
}

void FilterGraph::Pull(const std::function<void(const AVFrame&)>& on_frame) {
  FrameHandle frame = NewFrame();
  for (;;) {
    const int got = av_buffersink_get_frame(Sink, frame.get());
    // EAGAIN means nothing more is ready until more input arrives, and EOF means every input has
    // ended. Neither is an error.
    if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return;
    Check(got, "take a frame from the filter graph");
    on_frame(*frame);
    // Unreferencing lets the same frame be filled again on the next turn.
    av_frame_unref(frame.get());
  }
}

std::optional<double> FrameNumber(const AVFrame& frame, const char* key) {
  const AVDictionaryEntry* entry = av_dict_get(frame.metadata, key, nullptr, 0);
  if (entry == nullptr) return std::nullopt;
  // Text that is not a number gives 0.
  return std::strtod(entry->value, nullptr);
}

}  // namespace framefit
