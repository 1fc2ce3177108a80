// The entry-point table media::lib: one typed pointer per library function the program calls.
#pragma once

// The entry-point table of the codec libraries: one typed pointer per library
// function the program calls, reached as media::lib::name. The pointers are null
// until the loader has bound their library; the codec libraries are never
// linked, so a direct call of ::name would not even link. SDL's part of the
// table belongs to the player (media/player/SdlEntries.h); the C library is
// loaded like the others, but the program calls none of its functions
// through the table.
//
// Each library's list is an X-macro: X(name) for a function, typed by the
// declaration in the library's own header. Every entry is one the program
// calls (the test entry_points_have_callers checks it): an entry nobody
// calls is one more way for loading to fail on another build of the
// libraries.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavcodec/avfft.h>
#include <libavcodec/bsf.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavformat/avio.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/avstring.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/cpu.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/fifo.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/log.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
#include <libavutil/parseutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libavutil/time.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

// clang-format off

#define TARVEX_AVCODEC_FUNCTIONS(X) \
  X(avcodec_version) X(avcodec_find_decoder) X(avcodec_find_decoder_by_name) \
  X(avcodec_find_encoder) X(avcodec_find_encoder_by_name) X(avcodec_alloc_context3) \
  X(avcodec_free_context) X(avcodec_parameters_copy) X(avcodec_parameters_to_context) \
  X(avcodec_parameters_from_context) X(avcodec_open2) X(avcodec_send_packet) \
  X(avcodec_receive_frame) X(avcodec_send_frame) X(avcodec_receive_packet) \
  X(avcodec_flush_buffers) X(avcodec_decode_subtitle2) X(avcodec_encode_subtitle) \
  X(avsubtitle_free) X(avcodec_descriptor_get) X(avcodec_string) X(av_packet_alloc) \
  X(av_packet_free) X(av_packet_ref) X(av_packet_unref) X(av_packet_clone) X(av_packet_rescale_ts) \
  X(av_new_packet) X(av_packet_get_side_data) X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) \
  X(av_bsf_send_packet) X(av_bsf_receive_packet) X(av_bsf_free) X(av_rdft_init) X(av_rdft_calc) \
  X(av_rdft_end)

#define TARVEX_AVDEVICE_FUNCTIONS(X) \
  X(avdevice_register_all)

#define TARVEX_AVFILTER_FUNCTIONS(X) \
  X(avfilter_version) X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_free) \
  X(avfilter_graph_create_filter) X(avfilter_graph_alloc_filter) X(avfilter_init_str) \
  X(avfilter_link) X(avfilter_graph_parse_ptr) X(avfilter_graph_config) X(avfilter_inout_alloc) \
  X(avfilter_inout_free) X(av_buffersrc_add_frame) X(av_buffersrc_add_frame_flags) \
  X(av_buffersink_get_frame) X(av_buffersink_get_w) X(av_buffersink_get_h) \
  X(av_buffersink_get_time_base)

#define TARVEX_AVFORMAT_FUNCTIONS(X) \
  X(avformat_version) X(avformat_alloc_context) X(avformat_free_context) X(avformat_open_input) \
  X(avformat_close_input) X(avformat_find_stream_info) X(av_find_input_format) X(av_guess_format) \
  X(av_guess_codec) X(av_find_best_stream) X(av_read_frame) X(av_read_play) X(av_read_pause) \
  X(av_seek_frame) X(avformat_seek_file) X(avformat_new_stream) X(avformat_alloc_output_context2) \
  X(avformat_write_header) X(av_interleaved_write_frame) X(av_write_trailer) X(av_dump_format) \
  X(av_codec_get_id) X(av_codec_get_tag) X(av_filename_number_test) X(av_guess_frame_rate) \
  X(av_stream_new_side_data) X(av_sdp_create) X(av_pkt_dump_log2) X(avio_open) X(avio_closep) \
  X(avio_alloc_context) X(avio_context_free) X(avio_size) X(avio_seek) X(avio_feof) X(avio_flush) \
  X(avformat_query_codec)

#define TARVEX_AVUTIL_FUNCTIONS(X) \
  X(avutil_version) X(av_image_check_size) X(av_malloc) X(av_mallocz) X(av_malloc_array) X(av_max_alloc) X(av_free) X(av_freep) \
  X(av_strdup) X(av_log) X(av_log_set_level) X(av_log_set_callback) X(av_strerror) X(av_gcd) \
  X(av_reduce) X(av_rescale) X(av_rescale_q) X(av_compare_ts) X(av_d2q) X(av_find_nearest_q_idx) \
  X(av_gettime) X(av_gettime_relative) X(av_parse_time) X(av_parse_video_size) \
  X(av_parse_video_rate) X(av_get_picture_type_char) X(av_get_pix_fmt) X(av_get_pix_fmt_name) \
  X(av_get_pix_fmt_string) X(av_pix_fmt_desc_get) X(av_pix_fmt_count_planes) X(av_get_sample_fmt) \
  X(av_get_sample_fmt_name) X(av_get_sample_fmt_string) X(av_get_bytes_per_sample) \
  X(av_sample_fmt_is_planar) X(av_get_packed_sample_fmt) X(av_samples_set_silence) \
  X(av_channel_layout_default) X(av_channel_layout_from_mask) X(av_channel_layout_uninit) \
  X(av_channel_layout_copy) X(av_channel_layout_compare) X(av_audio_fifo_alloc) \
  X(av_audio_fifo_free) X(av_audio_fifo_write) X(av_audio_fifo_read) X(av_audio_fifo_size) \
  X(av_frame_alloc) X(av_frame_free) X(av_frame_ref) X(av_frame_unref) X(av_frame_clone) \
  X(av_buffer_create) X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_is_writable) \
  X(av_frame_copy) X(av_frame_copy_props) X(av_frame_get_side_data) X(av_dict_get) X(av_dict_set) \
  X(av_dict_set_int) X(av_dict_free) X(av_dict_copy) X(av_dict_count) X(av_dict_parse_string) \
  X(av_opt_find) X(av_opt_set) X(av_opt_set_int) X(av_opt_set_double) X(av_opt_set_bin) \
  X(av_opt_set_dict2) X(av_opt_get) X(av_opt_get_int) X(av_dynarray_add_nofree)

#define TARVEX_SWSCALE_FUNCTIONS(X) \
  X(swscale_version) X(sws_getContext) X(sws_freeContext) X(sws_scale) X(sws_scale_frame) \
  X(sws_alloc_context) X(sws_init_context)

#define TARVEX_SWRESAMPLE_FUNCTIONS(X) \
  X(swresample_version) X(swr_alloc_set_opts2) X(swr_init) X(swr_free) X(swr_convert) \
  X(swr_set_compensation) X(swr_get_out_samples)

// clang-format on

// Data symbols: V(name, type); the slot holds the symbol's address.
#define TARVEX_AVCODEC_VARIABLES(V) V(av_codec_ffversion, const char*)

namespace media::lib {

#define TARVEX_DECLARE_FUNCTION(name) extern decltype(&::name) name;
#define TARVEX_DECLARE_VARIABLE(name, type) extern type name;
TARVEX_AVCODEC_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
TARVEX_AVCODEC_VARIABLES(TARVEX_DECLARE_VARIABLE)
TARVEX_AVDEVICE_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
TARVEX_AVFILTER_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
TARVEX_AVFORMAT_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
TARVEX_AVUTIL_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
TARVEX_SWSCALE_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
TARVEX_SWRESAMPLE_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
#undef TARVEX_DECLARE_FUNCTION
#undef TARVEX_DECLARE_VARIABLE

}  // namespace media::lib
