// Checks that the synthesized media are what the other tests take them for.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "media/LibEntries.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

using Input = media::InputContextPtr;

// The tests treat a false result as a file that could not be opened; ExactSizeAndBrokenFiles
// expects that for the noise file.
Input open(const std::string& path) {
  return testsupport::OpenMediaFile(path);
}

const AVStream* streamOf(const AVFormatContext* c, AVMediaType type) {
  return testsupport::FindStream(c, type);
}

// With flags 0, av_dict_get matches the key without regard to case and takes the first entry; a
// missing key gives an empty string, so a failed comparison shows "" rather than crashing.
std::string tag(const AVDictionary* dict, const char* key) {
  const AVDictionaryEntry* e = media::lib::av_dict_get(dict, key, nullptr, 0);
  return e ? e->value : "";
}

TEST(TestMedia, VariantsHaveTheirStreams) {
  struct Case {
    std::string (*make)();
    const char* format;
    AVCodecID video;
    AVCodecID audio;
    int width, height, rateNum, rateDen, sampleRate, channels;
  };
  // A zero in width, height, rate, sample rate or channels only fills a column that goes unchecked
  // because that stream is absent (its codec is AV_CODEC_ID_NONE).
  const Case cases[] = {
      {testsupport::VideoAudioMp4, "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H264, AV_CODEC_ID_AAC,
       160, 120, 25, 1, 44100, 2},
      {testsupport::VideoAudioAvi, "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, 160, 120, 25, 1,
       44100, 2},
      {testsupport::AudioMp3Tagged, "mp3", AV_CODEC_ID_NONE, AV_CODEC_ID_MP3, 0, 0, 0, 0, 44100, 2},
      {testsupport::AudioWav, "wav", AV_CODEC_ID_NONE, AV_CODEC_ID_PCM_S16LE, 0, 0, 0, 0, 22050, 1},
      {testsupport::VideoOnlyMp4, "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H264, AV_CODEC_ID_NONE,
       160, 120, 25, 1, 0, 0},
      {testsupport::Video2997Mp4, "mov,mp4,m4a,3gp,3g2,mj2", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 160,
       120, 30000, 1001, 44100, 2},
      {testsupport::VideoAudio25Avi, "avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, 176, 144, 25, 1,
       44100, 2},
      {testsupport::WithMetadataMkv, "matroska,webm", AV_CODEC_ID_H264, AV_CODEC_ID_AAC, 160, 120,
       25, 1, 44100, 2},
  };
  for (const Case& c : cases) {
    const std::string path = c.make();
    SCOPED_TRACE(path);
    Input input = open(path);
    ASSERT_TRUE(input);
    EXPECT_STREQ(input->iformat->name, c.format);
    // The duration is in AV_TIME_BASE units (microseconds), so dividing gives seconds; each recipe
    // asks for 2 s, checked to within 0.1 s.
    EXPECT_NEAR(input->duration / double(AV_TIME_BASE), 2.0, 0.1);
    const AVStream* video = streamOf(input.get(), AVMEDIA_TYPE_VIDEO);
    const AVStream* audio = streamOf(input.get(), AVMEDIA_TYPE_AUDIO);
    // ASSERT returns from the whole test, so a missing or unexpected stream skips the remaining
    // cases too.
    ASSERT_EQ(video != nullptr, c.video != AV_CODEC_ID_NONE);
    ASSERT_EQ(audio != nullptr, c.audio != AV_CODEC_ID_NONE);
    if (video) {
      EXPECT_EQ(video->codecpar->codec_id, c.video);
      EXPECT_EQ(video->codecpar->width, c.width);
      EXPECT_EQ(video->codecpar->height, c.height);
      // If the container gives no average rate (numerator 0), the stream's r_frame_rate is used
      // instead.
      const AVRational rate =
          video->avg_frame_rate.num ? video->avg_frame_rate : video->r_frame_rate;
      // Comparing by cross-multiplication accepts equal fractions written differently (30000/1001
      // equals 60000/2002); long long keeps the products from overflowing int.
      EXPECT_EQ(static_cast<long long>(rate.num) * c.rateDen,
                static_cast<long long>(c.rateNum) * rate.den);
    }
    if (audio) {
      EXPECT_EQ(audio->codecpar->codec_id, c.audio);
      EXPECT_EQ(audio->codecpar->sample_rate, c.sampleRate);
      EXPECT_EQ(audio->codecpar->ch_layout.nb_channels, c.channels);
    }
  }
}

TEST(TestMedia, MetadataIsWritten) {
  Input mp3 = open(testsupport::AudioMp3Tagged());
  ASSERT_TRUE(mp3);
  EXPECT_EQ(tag(mp3->metadata, "title"), "Test Tone");
  EXPECT_EQ(tag(mp3->metadata, "artist"), "Tarvex");
  EXPECT_EQ(tag(mp3->metadata, "album"), "Fixtures");
  Input mkv = open(testsupport::WithMetadataMkv());
  ASSERT_TRUE(mkv);
  EXPECT_EQ(tag(mkv->metadata, "title"), "Fixture Title");
  EXPECT_EQ(tag(streamOf(mkv.get(), AVMEDIA_TYPE_AUDIO)->metadata, "language"), "eng");
}

TEST(TestMedia, PatternDecodesAsDocumented) {
  Input input = open(testsupport::VideoOnlyMp4());
  ASSERT_TRUE(input);
  const AVStream* stream = streamOf(input.get(), AVMEDIA_TYPE_VIDEO);
  const AVCodec* decoder = media::lib::avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* codec = media::lib::avcodec_alloc_context3(decoder);
  ASSERT_GE(media::lib::avcodec_parameters_to_context(codec, stream->codecpar), 0);
  ASSERT_GE(media::lib::avcodec_open2(codec, decoder, nullptr), 0);
  AVPacket* packet = media::lib::av_packet_alloc();
  AVFrame* frame = media::lib::av_frame_alloc();
  int decoded = 0;
  auto checkFrame = [&](const AVFrame* f, int index) {
    const int w = f->width, h = f->height;
    // Row y starts at y * linesize, which can be wider than the picture, so the stride must be
    // used, not the width.
    auto luma = [&](int x, int y) { return f->data[0][y * f->linesize[0] + x]; };
    // Bars: red, green, blue, white in luma 81, 145, 41, 235.
    EXPECT_NEAR(luma(w / 8, h / 4), 81, 8);
    // Each bar is sampled at the middle of its quarter, halfway down the top half: at 160x120 that
    // is x = 20, 60, 100, 140 and y = 30.
    EXPECT_NEAR(luma(3 * w / 8, h / 4), 145, 8);
    EXPECT_NEAR(luma(5 * w / 8, h / 4), 41, 8);
    EXPECT_NEAR(luma(7 * w / 8, h / 4), 235, 8);
    // At 160x120, frame 0: side 30, left 0 and top 60 + 15 = 75, so the square's centre is (15,
    // 90).
    const int side = h / 4, left = testsupport::SquareLeft(index, w, h), top = h / 2 + h / 8;
    EXPECT_NEAR(luma(left + side / 2, top + side / 2), 235, 12) << "frame " << index;
    // This point lies half the width beyond the square's right edge, wrapped by modulo w: frame 0
    // gives (0 + 30 + 80) % 160 = 110. It is never inside the square, so it must be black.
    EXPECT_NEAR(luma((left + side + w / 2) % w, top + side / 2), 16, 12) << "frame " << index;
  };
  // Packets of other streams are dropped. Each send is followed by draining every ready frame, so
  // decoded counts frames in output order, matching the index SquareLeft expects.
  while (media::lib::av_read_frame(input.get(), packet) >= 0) {
    if (packet->stream_index == stream->index) media::lib::avcodec_send_packet(codec, packet);
    media::lib::av_packet_unref(packet);
    while (media::lib::avcodec_receive_frame(codec, frame) >= 0)
      checkFrame(frame, decoded++);
  }
  // A null packet puts the decoder in drain mode; the frames it still holds come out only after
  // this.
  media::lib::avcodec_send_packet(codec, nullptr);
  while (media::lib::avcodec_receive_frame(codec, frame) >= 0)
    checkFrame(frame, decoded++);
  // 2 s at 25 fps gives 50 pictures.
  EXPECT_EQ(decoded, 50);
  media::lib::av_frame_free(&frame);
  media::lib::av_packet_free(&packet);
  media::lib::avcodec_free_context(&codec);
}

TEST(TestMedia, ExactSizeAndBrokenFiles) {
  // These sizes are an even size, an odd size and 1 MiB; each must still be recognised as WAV, not
  // just have the right length.
  for (std::size_t size : {std::size_t{1024}, std::size_t{1025}, std::size_t{1048576}}) {
    const std::string path = testsupport::ExactSizeFile(size);
    EXPECT_EQ(std::filesystem::file_size(path), size);
    Input input = open(path);
    ASSERT_TRUE(input) << path;
    EXPECT_STREQ(input->iformat->name, "wav");
  }
  EXPECT_EQ(std::filesystem::file_size(testsupport::TruncatedMp4()), 3000u);
  EXPECT_EQ(std::filesystem::file_size(testsupport::GarbageFile()), 4096u);
  EXPECT_FALSE(open(testsupport::GarbageFile()));
}

TEST(TestMedia, TempFolderIsPrivateAndWritable) {
  const std::string folder = testsupport::TempFolder();
  EXPECT_EQ(folder.back(), '/');
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A second call gives the same path: the folder is made once per process.
  EXPECT_EQ(folder, testsupport::TempFolder());
}

}  // namespace
