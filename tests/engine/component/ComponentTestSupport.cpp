#include "tests/engine/component/ComponentTestSupport.h"

#include <dirent.h>

#include "engine/options/FFmpegOptions.h"

namespace componenttest {

int ThreadCount() {
  int count = 0;
  if (DIR* dir = ::opendir("/proc/self/task")) {
    while (dirent* entry = ::readdir(dir))
      if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
  }
  return count;
}

TDecodedVideo DecodeVideo(const std::string& path) {
  TDecodedVideo result;
  AVFormatContext* raw = nullptr;
  if (lib::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return result;
  media::InputContextPtr input(raw);
  lib::avformat_find_stream_info(raw, nullptr);
  const int index = lib::av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return result;
  const AVCodecParameters* par = raw->streams[index]->codecpar;
  const AVCodec* codec = lib::avcodec_find_decoder(par->codec_id);
  media::CodecContextPtr decoder(lib::avcodec_alloc_context3(codec));
  lib::avcodec_parameters_to_context(decoder.get(), par);
  decoder->thread_count = 1;
  if (lib::avcodec_open2(decoder.get(), codec, nullptr) < 0) return result;
  result.Width = par->width;
  result.Height = par->height;
  media::PacketPtr packet(lib::av_packet_alloc());
  media::FramePtr frame(lib::av_frame_alloc());
  media::FramePtr yuv(lib::av_frame_alloc());
  yuv->format = AV_PIX_FMT_YUV420P;
  yuv->width = result.Width;
  yuv->height = result.Height;
  lib::av_frame_get_buffer(yuv.get(), 0);
  media::SwsContextPtr scaler;
  auto take = [&] {
    while (lib::avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      // The decoded pictures of one stream share their size and format.
      if (!scaler)
        scaler.reset(lib::sws_getContext(
            frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), result.Width,
            result.Height, AV_PIX_FMT_YUV420P, SWS_POINT, nullptr, nullptr, nullptr));
      lib::sws_scale(scaler.get(), frame->data, frame->linesize, 0, frame->height, yuv->data,
                     yuv->linesize);
      auto plane = [&](int p, int w, int h) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(w) * h);
        for (int y = 0; y < h; ++y)
          std::copy_n(yuv->data[p] + y * yuv->linesize[p], w, bytes.begin() + y * w);
        return bytes;
      };
      result.Luma.push_back(plane(0, result.Width, result.Height));
      result.Cb.push_back(plane(1, result.Width / 2, result.Height / 2));
      result.Cr.push_back(plane(2, result.Width / 2, result.Height / 2));
      lib::av_frame_unref(frame.get());
    }
  };
  while (lib::av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == index) {
      lib::avcodec_send_packet(decoder.get(), packet.get());
      take();
    }
    lib::av_packet_unref(packet.get());
  }
  lib::avcodec_send_packet(decoder.get(), nullptr);
  take();
  return result;
}

int CountVideoFrames(const std::string& path) {
  AVFormatContext* raw = nullptr;
  if (lib::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return -1;
  media::InputContextPtr input(raw);
  lib::avformat_find_stream_info(raw, nullptr);
  const int index = lib::av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  int frames = 0;
  media::PacketPtr packet(lib::av_packet_alloc());
  while (lib::av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == index) ++frames;
    lib::av_packet_unref(packet.get());
  }
  return frames;
}

void ComponentTest::SetUp() {
  ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
      << media::FFLoader().LastErrorMessage();
  media::FFLogger().SetLogLevel(media::llError);
  media::FFLogger().SetTriggerEventInMainThread(false);
  media::FFLogger().SetOnLog(
      [this](const void*, std::uint32_t, media::TLogLevel level, const std::string& text) {
        std::lock_guard lock(mutex_);
        log_.push_back({level, text});
      });
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  prefix_ = std::string(info->test_suite_name()) + "_" + info->name() + "_";
  for (char& c : prefix_)
    if (c == '/') c = '_';
  zer_ = std::make_unique<engine::TZAravoZER>();
  zer_->OnTerminate = [this](engine::TZAravoZER*, const engine::TTerminateInfo& info) {
    std::lock_guard lock(mutex_);
    terminations_.push_back(info);
    terminateThreads_.push_back(std::this_thread::get_id());
  };
}

void ComponentTest::TearDown() {
  zer_.reset();
  media::FFLogger().SetOnLog(nullptr);
}

bool ComponentTest::PumpUntil(const std::function<bool()>& pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    platform::MainThread::processPendingFor(std::chrono::milliseconds(10));
  }
  return true;
}

std::string ComponentTest::OutputPath(const std::string& name) const {
  return testsupport::TempFolder() + prefix_ + name;
}

engine::TOutputOptions ComponentTest::FastOutput() const {
  engine::TOutputOptions output;
  engine::InitOutputOptions(output);
  output.VideoCodec = "mpeg4";
  output.AudioCodec = "mp2";
  return output;
}

int ComponentTest::AddConversion(const std::string& source, const std::string& name,
                                 const engine::TOutputOptions* output,
                                 const engine::TInputOptions* input) {
  const int index = zer_->AddTask(source, input);
  if (index < 0) return index;
  engine::TOutputOptions options = output ? *output : FastOutput();
  options.FileName = OutputPath(name);
  if (!zer_->SetOutputFile(index, options.FileName, &options)) return -1;
  return index;
}

std::vector<engine::TTerminateInfo> ComponentTest::Terminations() {
  std::lock_guard lock(mutex_);
  return terminations_;
}

int ComponentTest::EndOfRunCount() {
  std::lock_guard lock(mutex_);
  int count = 0;
  for (const auto& info : terminations_)
    if (info.TaskIndex == -1) ++count;
  return count;
}

std::vector<TLogLine> ComponentTest::LogLines() {
  std::lock_guard lock(mutex_);
  return log_;
}

bool ComponentTest::Logged(media::TLogLevel level, const std::string& text) {
  for (const TLogLine& line : LogLines()) {
    std::string t = line.Text;
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
      t.pop_back();
    if (line.Level == level && t == text) return true;
  }
  return false;
}

}  // namespace componenttest
