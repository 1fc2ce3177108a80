// The entry-point table lib::: one typed pointer per library function the program calls.
#pragma once

// The entry-point table: one typed pointer per library function the program
// calls, reached as lib::name. The pointers are null until the loader has
// bound their library; the codec libraries, SDL and the C library are never
// linked, so a direct call of ::name would not even link.
//
// Each library's list is an X-macro: X(name) for a function, typed by the
// declaration in the library's own header.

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
#include <libavutil/tx.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}
#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

// clang-format off

#define TARVEX_AVCODEC_FUNCTIONS(X) \
  X(avcodec_version) X(avcodec_configuration) X(avcodec_find_decoder) \
  X(avcodec_find_decoder_by_name) X(avcodec_find_encoder) X(avcodec_find_encoder_by_name) \
  X(avcodec_alloc_context3) X(avcodec_free_context) X(avcodec_get_class) \
  X(avcodec_parameters_alloc) X(avcodec_parameters_free) X(avcodec_parameters_copy) \
  X(avcodec_parameters_to_context) X(avcodec_parameters_from_context) X(avcodec_open2) \
  X(avcodec_close) X(avcodec_send_packet) X(avcodec_receive_frame) X(avcodec_send_frame) \
  X(avcodec_receive_packet) X(avcodec_flush_buffers) X(avcodec_decode_subtitle2) \
  X(avcodec_encode_subtitle) X(avsubtitle_free) X(avcodec_get_name) X(avcodec_get_type) \
  X(avcodec_descriptor_get) X(avcodec_descriptor_get_by_name) X(avcodec_profile_name) \
  X(av_get_profile_name) X(avcodec_string) X(avcodec_align_dimensions2) \
  X(avcodec_find_best_pix_fmt_of_list) X(avcodec_fill_audio_frame) X(av_codec_iterate) \
  X(av_codec_is_encoder) X(av_codec_is_decoder) X(av_packet_alloc) X(av_packet_free) \
  X(av_packet_ref) X(av_packet_unref) X(av_packet_clone) X(av_packet_move_ref) \
  X(av_packet_copy_props) X(av_packet_rescale_ts) X(av_packet_make_writable) X(av_new_packet) \
  X(av_grow_packet) X(av_shrink_packet) X(av_packet_get_side_data) X(av_packet_new_side_data) \
  X(av_bsf_get_by_name) X(av_bsf_alloc) X(av_bsf_init) X(av_bsf_send_packet) \
  X(av_bsf_receive_packet) X(av_bsf_flush) X(av_bsf_free) X(av_bsf_list_parse_str) \
  X(av_get_bits_per_sample) X(av_get_exact_bits_per_sample) X(av_get_audio_frame_duration2) \
  X(av_get_pcm_codec) X(av_rdft_init) X(av_rdft_calc) X(av_rdft_end) X(av_parser_init) \
  X(av_parser_parse2) X(av_parser_close)

#define TARVEX_AVDEVICE_FUNCTIONS(X) \
  X(avdevice_version) X(avdevice_register_all)

#define TARVEX_AVFILTER_FUNCTIONS(X) \
  X(avfilter_version) X(avfilter_get_by_name) X(av_filter_iterate) X(avfilter_graph_alloc) \
  X(avfilter_graph_free) X(avfilter_graph_create_filter) X(avfilter_graph_alloc_filter) \
  X(avfilter_graph_get_filter) X(avfilter_init_str) X(avfilter_init_dict) X(avfilter_free) \
  X(avfilter_link) X(avfilter_graph_parse_ptr) X(avfilter_graph_parse2) X(avfilter_graph_config) \
  X(avfilter_graph_dump) X(avfilter_graph_send_command) X(avfilter_inout_alloc) \
  X(avfilter_inout_free) X(avfilter_filter_pad_count) X(avfilter_pad_get_name) \
  X(avfilter_pad_get_type) X(av_buffersrc_add_frame) X(av_buffersrc_add_frame_flags) \
  X(av_buffersrc_write_frame) X(av_buffersrc_parameters_alloc) X(av_buffersrc_parameters_set) \
  X(av_buffersink_get_frame) X(av_buffersink_get_frame_flags) X(av_buffersink_get_samples) \
  X(av_buffersink_set_frame_size) X(av_buffersink_get_w) X(av_buffersink_get_h) \
  X(av_buffersink_get_format) X(av_buffersink_get_time_base) X(av_buffersink_get_frame_rate) \
  X(av_buffersink_get_sample_aspect_ratio) X(av_buffersink_get_sample_rate) \
  X(av_buffersink_get_ch_layout)

#define TARVEX_AVFORMAT_FUNCTIONS(X) \
  X(avformat_version) X(avformat_configuration) X(avformat_alloc_context) \
  X(avformat_free_context) X(avformat_get_class) X(avformat_open_input) X(avformat_close_input) \
  X(avformat_find_stream_info) X(av_find_input_format) X(av_guess_format) X(av_guess_codec) \
  X(av_find_best_stream) X(av_find_program_from_stream) X(av_new_program) X(av_read_frame) \
  X(av_read_play) X(av_read_pause) X(av_seek_frame) X(avformat_seek_file) X(avformat_flush) \
  X(avformat_new_stream) X(avformat_alloc_output_context2) X(avformat_init_output) \
  X(avformat_write_header) X(av_write_frame) X(av_interleaved_write_frame) X(av_write_trailer) \
  X(av_dump_format) X(avformat_query_codec) X(av_codec_get_id) X(av_codec_get_tag) \
  X(av_filename_number_test) X(av_get_frame_filename) X(av_demuxer_iterate) X(av_muxer_iterate) \
  X(av_guess_frame_rate) X(av_guess_sample_aspect_ratio) X(av_stream_get_side_data) X(av_stream_new_side_data) \
  X(av_sdp_create) X(av_pkt_dump_log2) X(avformat_match_stream_specifier) X(av_url_split) \
  X(avio_open) X(avio_open2) X(avio_close) X(avio_closep) X(avio_alloc_context) \
  X(avio_context_free) X(avio_size) X(avio_seek) X(avio_skip) X(avio_feof) X(avio_flush) \
  X(avio_read) X(avio_write) X(avio_w8) X(avio_r8) X(avio_find_protocol_name) X(avio_check) \
  X(avio_enum_protocols) X(avformat_get_riff_video_tags) X(avformat_get_riff_audio_tags)

#define TARVEX_AVUTIL_FUNCTIONS(X) \
  X(avutil_version) X(av_version_info) X(av_malloc) X(av_mallocz) X(av_malloc_array) \
  X(av_calloc) X(av_realloc) X(av_realloc_f) X(av_free) X(av_freep) X(av_strdup) X(av_strndup) \
  X(av_strlcpy) X(av_strlcat) X(av_strstart) X(av_stristart) X(av_strcasecmp) X(av_strncasecmp) \
  X(av_fast_malloc) X(av_fast_realloc) X(av_log) X(av_vlog) X(av_log_default_callback) \
  X(av_log_get_level) X(av_log_set_level) X(av_log_set_callback) X(av_log_get_flags) \
  X(av_log_set_flags) X(av_log_format_line2) X(av_default_item_name) X(av_strerror) X(av_gcd) \
  X(av_reduce) X(av_rescale) X(av_rescale_rnd) X(av_rescale_q) X(av_rescale_q_rnd) \
  X(av_compare_ts) X(av_compare_mod) X(av_add_stable) X(av_d2q) X(av_mul_q) X(av_div_q) \
  X(av_add_q) X(av_sub_q) X(av_nearer_q) X(av_find_nearest_q_idx) X(av_get_time_base_q) \
  X(av_gettime) X(av_gettime_relative) X(av_usleep) X(av_parse_time) X(av_parse_video_size) \
  X(av_parse_video_rate) X(av_parse_ratio) X(av_get_media_type_string) \
  X(av_get_picture_type_char) X(av_get_pix_fmt) X(av_get_pix_fmt_name) X(av_get_pix_fmt_string) \
  X(av_pix_fmt_desc_get) X(av_pix_fmt_desc_next) X(av_pix_fmt_desc_get_id) \
  X(av_pix_fmt_count_planes) X(av_get_bits_per_pixel) X(av_get_padded_bits_per_pixel) \
  X(av_pix_fmt_get_chroma_sub_sample) X(av_get_sample_fmt) X(av_get_sample_fmt_name) X(av_get_sample_fmt_string) \
  X(av_get_bytes_per_sample) X(av_sample_fmt_is_planar) X(av_get_packed_sample_fmt) \
  X(av_get_planar_sample_fmt) X(av_samples_get_buffer_size) X(av_samples_alloc) \
  X(av_samples_alloc_array_and_samples) X(av_samples_fill_arrays) X(av_samples_copy) \
  X(av_samples_set_silence) X(av_channel_layout_default) X(av_channel_layout_from_mask) \
  X(av_channel_layout_from_string) X(av_channel_layout_uninit) X(av_channel_layout_copy) \
  X(av_channel_layout_describe) X(av_channel_layout_compare) X(av_channel_layout_check) \
  X(av_channel_name) X(av_audio_fifo_alloc) X(av_audio_fifo_free) X(av_audio_fifo_write) \
  X(av_audio_fifo_read) X(av_audio_fifo_peek) X(av_audio_fifo_drain) X(av_audio_fifo_size) \
  X(av_audio_fifo_space) X(av_audio_fifo_realloc) X(av_fifo_alloc2) X(av_fifo_freep2) \
  X(av_fifo_write) X(av_fifo_read) X(av_fifo_peek) X(av_fifo_can_read) X(av_fifo_can_write) \
  X(av_fifo_drain2) X(av_fifo_reset2) X(av_fifo_grow2) X(av_frame_alloc) X(av_frame_free) \
  X(av_frame_ref) X(av_frame_unref) X(av_frame_move_ref) X(av_frame_clone) X(av_buffer_create) \
  X(av_frame_get_buffer) X(av_frame_make_writable) X(av_frame_is_writable) X(av_frame_copy) \
  X(av_frame_copy_props) X(av_frame_get_side_data) X(av_dict_get) X(av_dict_set) \
  X(av_dict_set_int) X(av_dict_free) X(av_dict_copy) X(av_dict_count) X(av_dict_parse_string) \
  X(av_dict_get_string) X(av_opt_find) X(av_opt_find2) X(av_opt_next) X(av_opt_set) \
  X(av_opt_set_int) X(av_opt_set_double) X(av_opt_set_q) X(av_opt_set_bin) \
  X(av_opt_set_image_size) X(av_opt_set_video_rate) X(av_opt_set_pixel_fmt) \
  X(av_opt_set_sample_fmt) X(av_opt_set_chlayout) X(av_opt_set_dict) X(av_opt_set_dict2) \
  X(av_opt_set_defaults) X(av_opt_get) X(av_opt_get_int) X(av_opt_get_double) X(av_opt_get_q) \
  X(av_opt_child_class_iterate) X(av_opt_child_next) X(av_opt_show2) X(av_opt_free) \
  X(av_opt_is_set_to_default_by_name) X(av_opt_query_ranges) X(av_opt_freep_ranges) \
  X(av_image_alloc) X(av_image_copy) X(av_image_copy_plane) X(av_image_copy_to_buffer) \
  X(av_image_fill_arrays) X(av_image_fill_linesizes) X(av_image_fill_pointers) \
  X(av_image_get_buffer_size) X(av_image_get_linesize) X(av_image_check_size) \
  X(av_image_fill_black) X(av_display_rotation_get) X(av_cpu_count) X(av_tx_init) \
  X(av_tx_uninit) X(av_int_list_length_for_size) X(av_dynarray_add) X(av_dynarray_add_nofree) X(av_get_known_color_name) \
  X(av_color_space_name) X(av_color_range_name) X(av_color_primaries_name) \
  X(av_color_transfer_name) X(av_chroma_location_name)

#define TARVEX_SWSCALE_FUNCTIONS(X) \
  X(swscale_version) X(sws_getContext) X(sws_getCachedContext) X(sws_freeContext) X(sws_scale) \
  X(sws_scale_frame) X(sws_alloc_context) X(sws_init_context) X(sws_setColorspaceDetails) \
  X(sws_getColorspaceDetails) X(sws_getCoefficients) X(sws_isSupportedInput) \
  X(sws_isSupportedOutput) X(sws_get_class)

#define TARVEX_SWRESAMPLE_FUNCTIONS(X) \
  X(swresample_version) X(swr_alloc) X(swr_alloc_set_opts2) X(swr_init) X(swr_is_initialized) \
  X(swr_free) X(swr_close) X(swr_convert) X(swr_convert_frame) X(swr_config_frame) \
  X(swr_set_compensation) X(swr_get_delay) X(swr_get_out_samples) X(swr_next_pts) \
  X(swr_drop_output) X(swr_inject_silence) X(swr_set_channel_mapping) X(swr_get_class)

#define TARVEX_LIBC_FUNCTIONS(X) \
  X(fopen) X(fclose) X(fread) X(fwrite) X(fseek) X(ftell) X(fseeko) X(ftello) X(fflush) X(fgets) \
  X(fputs) X(fprintf) X(vfprintf) X(snprintf) X(vsnprintf) X(strtod) X(strtol) X(strtoll) \
  X(strtok_r) X(remove) X(rename)

#define TARVEX_SDL_FUNCTIONS(X) \
  X(SDL_GetVersion) X(SDL_Init) X(SDL_InitSubSystem) X(SDL_QuitSubSystem) X(SDL_WasInit) \
  X(SDL_Quit) X(SDL_GetError) X(SDL_ClearError) X(SDL_SetHint) X(SDL_GetHint) X(SDL_setenv) \
  X(SDL_getenv) X(SDL_free) X(SDL_Delay) X(SDL_GetTicks) X(SDL_GetTicks64) \
  X(SDL_GetPerformanceCounter) X(SDL_GetPerformanceFrequency) X(SDL_AddTimer) X(SDL_RemoveTimer) \
  X(SDL_GetNumAudioDrivers) X(SDL_GetAudioDriver) X(SDL_GetCurrentAudioDriver) X(SDL_AudioInit) \
  X(SDL_AudioQuit) X(SDL_OpenAudio) X(SDL_OpenAudioDevice) X(SDL_PauseAudio) \
  X(SDL_PauseAudioDevice) X(SDL_CloseAudio) X(SDL_CloseAudioDevice) X(SDL_LockAudioDevice) \
  X(SDL_UnlockAudioDevice) X(SDL_GetAudioDeviceStatus) X(SDL_MixAudio) X(SDL_MixAudioFormat) \
  X(SDL_GetNumVideoDrivers) X(SDL_GetVideoDriver) X(SDL_GetCurrentVideoDriver) X(SDL_VideoInit) \
  X(SDL_VideoQuit) X(SDL_WaitEvent) X(SDL_WaitEventTimeout) X(SDL_PollEvent) X(SDL_PushEvent) \
  X(SDL_PeepEvents) X(SDL_PumpEvents) X(SDL_EventState) X(SDL_FlushEvent) X(SDL_FlushEvents) \
  X(SDL_RegisterEvents) X(SDL_CreateWindow) X(SDL_CreateWindowFrom) X(SDL_DestroyWindow) \
  X(SDL_SetWindowTitle) X(SDL_GetWindowSize) X(SDL_SetWindowSize) X(SDL_SetWindowPosition) \
  X(SDL_ShowWindow) X(SDL_HideWindow) X(SDL_RaiseWindow) X(SDL_GetWindowID) \
  X(SDL_GetWindowFromID) X(SDL_GetWindowFlags) X(SDL_SetWindowFullscreen) X(SDL_ShowCursor) \
  X(SDL_CreateRenderer) X(SDL_DestroyRenderer) X(SDL_GetRendererInfo) \
  X(SDL_GetRendererOutputSize) X(SDL_RenderClear) X(SDL_RenderCopy) X(SDL_RenderPresent) \
  X(SDL_RenderFillRect) X(SDL_RenderFillRects) X(SDL_RenderDrawLine) X(SDL_RenderDrawPoint) \
  X(SDL_RenderSetViewport) X(SDL_SetRenderDrawColor) X(SDL_SetRenderDrawBlendMode) \
  X(SDL_CreateTexture) X(SDL_DestroyTexture) X(SDL_UpdateTexture) X(SDL_UpdateYUVTexture) \
  X(SDL_LockTexture) X(SDL_UnlockTexture) X(SDL_QueryTexture) X(SDL_SetTextureBlendMode) \
  X(SDL_CreateMutex) X(SDL_LockMutex) X(SDL_UnlockMutex) X(SDL_DestroyMutex) X(SDL_CreateCond) \
  X(SDL_DestroyCond) X(SDL_CondSignal) X(SDL_CondBroadcast) X(SDL_CondWait) \
  X(SDL_CondWaitTimeout) X(SDL_CreateThread) X(SDL_WaitThread) X(SDL_DetachThread) \
  X(SDL_GetDesktopDisplayMode) X(SDL_UpdateWindowSurface) X(SDL_GetWindowSurface)
// clang-format on

// Data symbols: V(name, type); the slot holds the symbol's address.
#define TARVEX_AVCODEC_VARIABLES(V) V(av_codec_ffversion, const char*)

namespace lib {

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
TARVEX_LIBC_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
TARVEX_SDL_FUNCTIONS(TARVEX_DECLARE_FUNCTION)
#undef TARVEX_DECLARE_FUNCTION
#undef TARVEX_DECLARE_VARIABLE

}  // namespace lib
