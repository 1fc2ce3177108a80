/*
 * Gives library objects owning unique_ptr types whose deleters free them through the matching
 * routine of the lib entry-point table, so each object is released once, when its owner is reset
 * or goes out of scope. Every deleter skips null.
 */
#pragma once

#include <memory>

#include "media/LibEntries.h"

// Owning pointers for library objects, freed through the entry-point table.
namespace engine {

struct CodecContextDeleter {
  void operator()(AVCodecContext* context) const {
    if (context != nullptr) lib::avcodec_free_context(&context);
  }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;

// For a context that is not an opened input; an opened input belongs in FormatInputPtr, whose
// deleter closes it instead.
struct FormatContextDeleter {
  void operator()(AVFormatContext* context) const {
    if (context != nullptr) lib::avformat_free_context(context);
  }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;

// An opened input: closed with avformat_close_input.
struct FormatInputDeleter {
  void operator()(AVFormatContext* context) const {
    if (context != nullptr) lib::avformat_close_input(&context);
  }
};
using FormatInputPtr = std::unique_ptr<AVFormatContext, FormatInputDeleter>;

struct ScalerContextDeleter {
  void operator()(SwsContext* context) const {
    if (context != nullptr) lib::sws_freeContext(context);
  }
};
using ScalerContextPtr = std::unique_ptr<SwsContext, ScalerContextDeleter>;

struct DictionaryDeleter {
  void operator()(AVDictionary* dictionary) const {
    if (dictionary != nullptr) lib::av_dict_free(&dictionary);
  }
};
using DictionaryPtr = std::unique_ptr<AVDictionary, DictionaryDeleter>;

// Frees plain library allocations through av_free; LibraryMemoryPtr<T> applies it to any pointee
// type.
struct LibraryMemoryDeleter {
  void operator()(void* memory) const {
    if (memory != nullptr) lib::av_free(memory);
  }
};
template <typename T>
using LibraryMemoryPtr = std::unique_ptr<T, LibraryMemoryDeleter>;

}  // namespace engine
