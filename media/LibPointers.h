// Owning pointers for the codec libraries' objects, freed through the entry-point table.
#pragma once

#include <memory>
#include <mutex>

#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"

namespace media {

// Frees a codec context under CodecLock(), so freeing an opened codec waits for, and is serialised
// with, any other code holding that lock. Like every deleter here, it is only reached for a
// non-null pointer, because unique_ptr never calls its deleter on null.
struct CodecContextDeleter {
  // Closing an opened codec happens under the codec lock.
  void operator()(AVCodecContext* c) const {
    std::lock_guard lock(CodecLock());
    // avcodec_free_context takes the address of the deleter's own copy and nulls that copy; the
    // unique_ptr drops its pointer on its own.
    lib::avcodec_free_context(&c);
  }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const { lib::av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const { lib::av_packet_free(&p); }
};
// An input opened with avformat_open_input.
struct InputContextDeleter {
  // Only for inputs that avformat_open_input opened: avformat_close_input also closes the input's
  // I/O unless that I/O is custom, which avformat_free_context never does.
  void operator()(AVFormatContext* c) const { lib::avformat_close_input(&c); }
};
// A context made with avformat_alloc_context or avformat_alloc_output_context2.
struct FormatContextDeleter {
  // Frees the context and its streams but leaves pb open, so the owner of an output's I/O has to
  // close it separately.
  void operator()(AVFormatContext* c) const { lib::avformat_free_context(c); }
};
struct SwsContextDeleter {
  void operator()(SwsContext* c) const { lib::sws_freeContext(c); }
};
struct SwrContextDeleter {
  void operator()(SwrContext* c) const { lib::swr_free(&c); }
};
struct FilterGraphDeleter {
  void operator()(AVFilterGraph* g) const { lib::avfilter_graph_free(&g); }
};
struct AudioFifoDeleter {
  void operator()(AVAudioFifo* f) const { lib::av_audio_fifo_free(f); }
};
struct BsfContextDeleter {
  void operator()(AVBSFContext* c) const { lib::av_bsf_free(&c); }
};
struct DictionaryDeleter {
  void operator()(AVDictionary* d) const { lib::av_dict_free(&d); }
};
// Memory from av_malloc and its kin has to go back through av_free, not free, since the library
// may align its blocks.
struct LibMemoryDeleter {
  void operator()(void* p) const { lib::av_free(p); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextDeleter>;
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextDeleter>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextDeleter>;
using FilterGraphPtr = std::unique_ptr<AVFilterGraph, FilterGraphDeleter>;
using AudioFifoPtr = std::unique_ptr<AVAudioFifo, AudioFifoDeleter>;
using BsfContextPtr = std::unique_ptr<AVBSFContext, BsfContextDeleter>;
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;
// Holds any library allocation as a T*; only av_free runs on release, so T's destructor is never
// called.
template <typename T>
using LibMemoryPtr = std::unique_ptr<T, LibMemoryDeleter>;

// The library's text for an error code.
std::string ErrorString(int code);

}  // namespace media
