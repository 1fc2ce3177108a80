/*
 * Builds and runs the libavfilter graph that turns decoded pictures into pictures the video
 * encoder accepts, and rewrites filter text in the older syntax into the current one. Build chains
 * a buffer source, an optional crop, an optional scale and the user's chain, and ends it in a
 * buffersink limited to one pixel format. It then configures the graph and keeps the source and
 * sink for Push and Pull. Build must succeed before Push, Pull or the output size is used; a
 * failed Build leaves the object reset.
 */
#include "engine/transcode/VideoFilterGraph.h"

#include <cstdio>
#include <vector>

namespace engine {
namespace {

// Every separator yields a cut, so "a,,b" gives "a", "", "b" and an empty text gives one empty
// part; join puts the parts back unchanged.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = text.find(separator, start);
    parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

std::string join(const std::vector<std::string>& parts, char separator) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) text += separator;
    text += parts[i];
  }
  return text;
}

// An argument holding '=' is named; an empty list counts as positional.
bool positional(const std::vector<std::string>& arguments) {
  for (const std::string& argument : arguments)
    if (argument.find('=') != std::string::npos) return false;
  return true;
}

// A filter with no '=' passes as is. "crop=8:0:704:576" (left, top, width, height) becomes
// "crop=704:576:8:0", but only with exactly four unnamed arguments. "scale=640:480:sws_flags=2"
// becomes "scale=640:480:flags=2", where 10 is the length of "sws_flags=".
std::string translateFilter(const std::string& filter) {
  const auto equals = filter.find('=');
  if (equals == std::string::npos) return filter;
  const std::string name = filter.substr(0, equals);
  std::vector<std::string> arguments = split(filter.substr(equals + 1), ':');
  if (name == "crop" && arguments.size() == 4 && positional(arguments))
    return "crop=" + arguments[2] + ":" + arguments[3] + ":" + arguments[0] + ":" + arguments[1];
  if (name == "scale") {
    for (std::string& argument : arguments)
      if (argument.rfind("sws_flags=", 0) == 0) argument = "flags=" + argument.substr(10);
    return "scale=" + join(arguments, ':');
  }
  return filter;
}

// Gives "what: message", with the library's text for the error code.
std::string graphError(const char* what, int code) {
  return std::string(what) + ": " + media::ErrorString(code);
}

}  // namespace

// Each comma-separated filter is translated on its own, so an empty chain comes back empty.
std::string TranslateLegacyFilters(const std::string& chain) {
  std::vector<std::string> filters = split(chain, ',');
  for (std::string& filter : filters)
    filter = translateFilter(filter);
  return join(filters, ',');
}

bool TVideoFilterGraph::Build(const TVideoFilterSetup& setup, std::string& error) {
  // The members are set only at the very end, so any early return leaves the object in this reset
  // state and Built() false.
  Reset();
  media::FilterGraphPtr graph(media::lib::avfilter_graph_alloc());
  if (!graph) {
    error = "out of memory";
    return false;
  }
  // The graph's own scalers use the task's scaler flags.
  char scalerOptions[32];
  // Written in hex, so flags 4 gives "flags=0x4".
  std::snprintf(scalerOptions, sizeof scalerOptions, "flags=0x%X", setup.ScalerFlags);
  graph->scale_sws_opts = media::lib::av_strdup(scalerOptions);

  char sourceArguments[256];
  // The pixel format goes in as its enum number. A non-positive aspect denominator is written as
  // 1, so the default {0, 1} gives "0/1" and the buffer never gets a zero denominator.
  std::snprintf(sourceArguments, sizeof sourceArguments,
                "video_size=%dx%d:pix_fmt=%d:time_base=%d/%d:pixel_aspect=%d/%d",
                setup.DecoderWidth, setup.DecoderHeight, static_cast<int>(setup.DecoderFormat),
                setup.TimeBase.num, setup.TimeBase.den, setup.SampleAspect.num,
                setup.SampleAspect.den > 0 ? setup.SampleAspect.den : 1);
  AVFilterContext* source = nullptr;
  int result =
      media::lib::avfilter_graph_create_filter(&source, media::lib::avfilter_get_by_name("buffer"),
                                               "src", sourceArguments, nullptr, graph.get());
  if (result < 0) {
    error = graphError("buffer source", result);
    return false;
  }

  AVFilterContext* sink = media::lib::avfilter_graph_alloc_filter(
      graph.get(), media::lib::avfilter_get_by_name("buffersink"), "out");
  if (!sink) {
    error = "buffer sink: out of memory";
    return false;
  }
  // A one-entry list, so the sink accepts only the encoder's format and format negotiation
  // converts to it.
  const AVPixelFormat formats[] = {setup.EncoderFormat};
  result =
      media::lib::av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const std::uint8_t*>(formats),
                                 sizeof formats, AV_OPT_SEARCH_CHILDREN);
  // The sink is initialised only when its option was set.
  if (result >= 0) result = media::lib::avfilter_init_str(sink, nullptr);
  if (result < 0) {
    error = graphError("buffer sink", result);
    return false;
  }

  AVFilterContext* last = source;
  // Creates an unnamed filter, links the output pad 0 of the current end of the chain to its input
  // pad 0, and then makes it the new end. On failure it sets error and returns false.
  auto append = [&](const char* filterName, const std::string& arguments) {
    AVFilterContext* filter = nullptr;
    int r = media::lib::avfilter_graph_create_filter(
        &filter, media::lib::avfilter_get_by_name(filterName), nullptr, arguments.c_str(), nullptr,
        graph.get());
    if (r >= 0) r = media::lib::avfilter_link(last, 0, filter, 0);
    if (r < 0) {
      error = graphError(filterName, r);
      return false;
    }
    last = filter;
    return true;
  };

  // For 720x576 with 8-pixel left and right bands this is 704x576, passed to crop as
  // "704:576:8:0".
  const int croppedWidth = setup.DecoderWidth - setup.LeftBand - setup.RightBand;
  const int croppedHeight = setup.DecoderHeight - setup.TopBand - setup.BottomBand;
  if (setup.TopBand || setup.BottomBand || setup.LeftBand || setup.RightBand) {
    char arguments[128];
    std::snprintf(arguments, sizeof arguments, "%d:%d:%d:%d", croppedWidth, croppedHeight,
                  setup.LeftBand, setup.TopBand);
    if (!append("crop", arguments)) return false;
  }
  // With no crop the cropped size is the decoder size, so scaling is added only when that differs
  // from the encoder size.
  if (croppedWidth != setup.EncoderWidth || croppedHeight != setup.EncoderHeight) {
    char arguments[128];
    std::snprintf(arguments, sizeof arguments, "%d:%d:flags=%d", setup.EncoderWidth,
                  setup.EncoderHeight, setup.ScalerFlags);
    if (!append("scale", arguments)) return false;
  }

  if (!setup.FilterText.empty()) {
    // The open output of the built chain is labelled "in" and the sink's input "out". The user's
    // text is parsed between the two, so a chain naming [in] and [out] joins both ends.
    AVFilterInOut* outputs = media::lib::avfilter_inout_alloc();
    AVFilterInOut* inputs = media::lib::avfilter_inout_alloc();
    if (!outputs || !inputs) {
      media::lib::avfilter_inout_free(&outputs);
      media::lib::avfilter_inout_free(&inputs);
      error = "out of memory";
      return false;
    }
    outputs->name = media::lib::av_strdup("in");
    outputs->filter_ctx = last;
    outputs->pad_idx = 0;
    inputs->name = media::lib::av_strdup("out");
    inputs->filter_ctx = sink;
    inputs->pad_idx = 0;
    const std::string text = TranslateLegacyFilters(setup.FilterText);
    result =
        media::lib::avfilter_graph_parse_ptr(graph.get(), text.c_str(), &inputs, &outputs, nullptr);
    // Freed after parsing whether it succeeded or not; the lists then hold only what parsing left
    // over.
    media::lib::avfilter_inout_free(&outputs);
    media::lib::avfilter_inout_free(&inputs);
    if (result < 0) {
      error = graphError(text.c_str(), result);
      return false;
    }
  } else {
    // Without a user chain the last filter feeds the sink directly.
    result = media::lib::avfilter_link(last, 0, sink, 0);
    if (result < 0) {
      error = graphError("link", result);
      return false;
    }
  }

  // Configuration runs format negotiation and checks every link; the graph becomes the object's
  // only on success.
  result = media::lib::avfilter_graph_config(graph.get(), nullptr);
  if (result < 0) {
    error = graphError("configure", result);
    return false;
  }
  graph_ = std::move(graph);
  source_ = source;
  sink_ = sink;
  return true;
}

int TVideoFilterGraph::Push(AVFrame* frame) {
  // With KEEP_REF the caller keeps its own reference to the frame and must still unreference it.
  return media::lib::av_buffersrc_add_frame_flags(source_, frame, AV_BUFFERSRC_FLAG_KEEP_REF);
}

int TVideoFilterGraph::Pull(AVFrame* frame) {
  return media::lib::av_buffersink_get_frame(sink_, frame);
}

int TVideoFilterGraph::OutputWidth() const {
  // 0 while no graph has been built.
  return sink_ ? media::lib::av_buffersink_get_w(sink_) : 0;
}

int TVideoFilterGraph::OutputHeight() const {
  return sink_ ? media::lib::av_buffersink_get_h(sink_) : 0;
}

void TVideoFilterGraph::Reset() {
  graph_.reset();
  source_ = nullptr;
  sink_ = nullptr;
}

}  // namespace engine
