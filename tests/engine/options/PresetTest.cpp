// Built-in presets: every one applies to libx264 and opens the encoder;
// lookup by codec-prefixed name and letter case; preset files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/options/LegacyNames.h"
#include "engine/options/Presets.h"
#include "media/LibPointers.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/MediaFile.h"
#include "tests/support/TestMedia.h"

namespace {

using namespace engine;
using enginetest::EngineTest;
using enginetest::TTestTask;

// Reads a private option of the encoder context as text through av_opt_get and copies it into a
// std::string; the library-allocated buffer is freed with av_free after the copy. A failed lookup
// returns "<missing>", so a wrong option name shows up as a readable mismatch in the comparison.
std::string PrivateText(void* priv, const char* name) {
  std::uint8_t* text = nullptr;
  if (media::lib::av_opt_get(priv, name, 0, &text) < 0) return "<missing>";
  std::string result = reinterpret_cast<char*>(text);
  media::lib::av_free(text);
  return result;
}

// The return code of av_opt_get_int is ignored; -12345 is the starting value, so an unreadable
// option is not compared as zero.
std::int64_t PrivateInt(void* priv, const char* name) {
  std::int64_t value = -12345;
  media::lib::av_opt_get_int(priv, name, 0, &value);
  return value;
}

// A libx264 encoder context set up from the task's options the way output
// setup does it: recorded video options copied, the encoder's own options
// handed to avcodec_open2. Fails the test when options are left over.
media::CodecContextPtr OpenX264(TTestTask& task) {
  const AVCodec* codec = FindEncoderByName("libx264");
  EXPECT_NE(codec, nullptr);
  if (codec == nullptr) return nullptr;
  media::CodecContextPtr context(media::lib::avcodec_alloc_context3(codec));
  // Only options flagged as both encoding and video parameters are copied from the task's recorded
  // video option context into the real encoder context.
  task.CopyOptions(task.CodecOptionContext(skVideo), context.get(),
                   AV_OPT_FLAG_ENCODING_PARAM | AV_OPT_FLAG_VIDEO_PARAM);
  // Fixed small picture settings of 160x120 at 25 fps in YUV420P, enough for avcodec_open2 to
  // succeed; EncodeAndDecode builds its frames from these same fields.
  context->width = 160;
  context->height = 120;
  context->time_base = {1, 25};
  context->framerate = {25, 1};
  context->pix_fmt = AV_PIX_FMT_YUV420P;
  // release hands the dictionary over as a raw pointer because avcodec_open2 takes it by address
  // and leaves behind only the entries the encoder did not consume.
  AVDictionary* options = task.EncoderPrivateOptionDictionary(skVideo).release();
  int result;
  {
    // avcodec_open2 runs under the shared codec lock, as every encoder and decoder open in this
    // file does.
    std::lock_guard lock(media::CodecLock());
    result = media::lib::avcodec_open2(context.get(), codec, &options);
  }
  // Whatever is still in the dictionary was not taken by libx264; wrapping it in DictionaryPtr
  // frees it on every return path below.
  media::DictionaryPtr leftOver(options);
  EXPECT_GE(result, 0) << media::ErrorString(result);
  const AVDictionaryEntry* entry = nullptr;
  // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so this loop walks the whole
  // leftover dictionary and reports each key and value.
  while ((entry = media::lib::av_dict_get(leftOver.get(), "", entry, AV_DICT_IGNORE_SUFFIX)) !=
         nullptr) {
    ADD_FAILURE() << "option not taken by libx264: " << entry->key << "=" << entry->value;
  }
  // The leftover check runs before this return, so a failed open reports both the error string and
  // any unused options.
  if (result < 0) return nullptr;
  return context;
}

// Deterministic luma for pixel (x, y) of frame n, wrapped to 0..255 by the cast; the 7 * n term
// makes each frame differ from the previous one. Example: (10, 5, 2) gives 30 + 10 + 14 = 54.
std::uint8_t LumaAt(int x, int y, int n) {
  return static_cast<std::uint8_t>(x * 3 + y * 2 + 7 * n);
}

// Encodes a few moving frames, drains the encoder, and decodes what came out
// with the libraries' H.264 decoder. Returns the number of decoded frames;
// identical is set when every decoded luma sample equals the source.
int EncodeAndDecode(AVCodecContext* encoder, int frames, bool& identical) {
  identical = true;
  // A stock H.264 decoder opened without options checks the encoder output independently of the
  // task.
  const AVCodec* h264 = media::lib::avcodec_find_decoder(AV_CODEC_ID_H264);
  media::CodecContextPtr decoder(media::lib::avcodec_alloc_context3(h264));
  {
    std::lock_guard lock(media::CodecLock());
    EXPECT_GE(media::lib::avcodec_open2(decoder.get(), h264, nullptr), 0);
  }
  // One picture of the encoder's format and size is reused for every frame sent.
  media::FramePtr frame =
      testsupport::NewPicture(encoder->pix_fmt, encoder->width, encoder->height);
  EXPECT_TRUE(frame);
  if (!frame) return 0;
  media::FramePtr decoded(media::lib::av_frame_alloc());
  media::PacketPtr packet(media::lib::av_packet_alloc());
  int decodedFrames = 0;
  // Pulls every frame the decoder has ready and uses its pts as the frame index n to rebuild the
  // expected luma. Only plane 0 is compared, over the decoded width and height, so chroma never
  // affects identical.
  const auto receiveFrames = [&] {
    while (media::lib::avcodec_receive_frame(decoder.get(), decoded.get()) >= 0) {
      const int n = static_cast<int>(decoded->pts);
      for (int y = 0; y < decoded->height; ++y) {
        for (int x = 0; x < decoded->width; ++x) {
          if (decoded->data[0][y * decoded->linesize[0] + x] != LumaAt(x, y, n)) identical = false;
        }
      }
      ++decodedFrames;
      media::lib::av_frame_unref(decoded.get());
    }
  };
  // Moves every packet the encoder has ready into the decoder and checks any frames that result
  // right away.
  const auto drain = [&] {
    while (media::lib::avcodec_receive_packet(encoder, packet.get()) >= 0) {
      EXPECT_GE(media::lib::avcodec_send_packet(decoder.get(), packet.get()), 0);
      media::lib::av_packet_unref(packet.get());
      receiveFrames();
    }
  };
  for (int n = 0; n < frames; ++n) {
    // The encoder may still reference the previous frame's buffers, so the frame is made writable
    // before it is overwritten.
    EXPECT_GE(media::lib::av_frame_make_writable(frame.get()), 0);
    for (int y = 0; y < frame->height; ++y) {
      for (int x = 0; x < frame->width; ++x)
        frame->data[0][y * frame->linesize[0] + x] = LumaAt(x, y, n);
    }
    // Both chroma planes of YUV420P are half size in each direction, 80x60 for a 160x120 picture,
    // and are filled with 128, the neutral chroma value.
    for (int plane = 1; plane < 3; ++plane) {
      for (int y = 0; y < frame->height / 2; ++y) {
        for (int x = 0; x < frame->width / 2; ++x)
          frame->data[plane][y * frame->linesize[plane] + x] = 128;
      }
    }
    // pts is the frame index in the encoder's 1/25 time base; receiveFrames reads it back to know
    // which picture to expect.
    frame->pts = n;
    EXPECT_GE(media::lib::avcodec_send_frame(encoder, frame.get()), 0);
    drain();
  }
  // A null frame starts draining, so frames held back for B-frames or lookahead come out; drain
  // collects the remaining packets.
  EXPECT_GE(media::lib::avcodec_send_frame(encoder, nullptr), 0);
  drain();
  // The null packet flushes the decoder the same way, and the last receiveFrames picks up its
  // delayed pictures.
  media::lib::avcodec_send_packet(decoder.get(), nullptr);
  receiveFrames();
  return decodedFrames;
}

// Fixture parameterised by a full preset name from the built-in table.
class BuiltInPreset : public EngineTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(BuiltInPreset, AppliesToLibx264AndEncodes) {
  TTestTask task;
  task.SetOption("vcodec", "libx264");
  // Applying the preset must neither throw nor log anything at error level.
  ASSERT_NO_THROW(task.SetOption("vpre", GetParam()));
  for (const enginetest::TLogLine& line : logLines()) {
    EXPECT_NE(line.Level, media::llError) << line.Text;
  }
  media::CodecContextPtr context = OpenX264(task);
  ASSERT_TRUE(context);
  bool identical = false;
  // All 8 frames sent must come back out of the decoder after both flushes, whatever the preset's
  // B-frame or lookahead settings.
  EXPECT_EQ(EncodeAndDecode(context.get(), 8, identical), 8);
  // The lossless presets ("cqp=0") reproduce the picture exactly.
  if (GetParam().find("lossless") != std::string::npos) {
    EXPECT_TRUE(identical);
  }
}

// Names of the built-in presets in table order, used as the test parameters.
std::vector<std::string> PresetNames() {
  std::vector<std::string> names;
  // The table is static data: it can be read before the libraries load.
  for (const TOptionsPreset& preset : BuiltInPresets())
    names.emplace_back(preset.Name);
  return names;
}

// Test names drop the 8-character "libx264-" prefix and turn '-' into '_', since gtest parameter
// names take only letters, digits and underscores. For example "libx264-lossless_ultrafast"
// becomes "lossless_ultrafast". The generator assumes every table name starts with that prefix.
INSTANTIATE_TEST_SUITE_P(AllForty, BuiltInPreset, ::testing::ValuesIn(PresetNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           std::string name = info.param.substr(std::string("libx264-").size());
                           for (char& c : name) {
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

class Presets : public EngineTest {};

TEST_F(Presets, TableHoldsFortyDistinctEntries) {
  const auto presets = BuiltInPresets();
  ASSERT_EQ(presets.size(), 40u);
  for (const TOptionsPreset& preset : presets) {
    const std::string text = preset.Options;
    // Every entry's text ends in a newline.
    EXPECT_EQ(text.back(), '\n') << preset.Name;
    // Lookup must return the address of this very entry, which also shows that no other entry has
    // the same name.
    EXPECT_EQ(FindBuiltInPreset(preset.Name), &preset);
  }
  // Spot checks of the exact lines.
  EXPECT_STREQ(FindBuiltInPreset("libx264-main")->Options, "flags2=-dct8x8\n");
  EXPECT_STREQ(FindBuiltInPreset("libx264-baseline")->Options,
               "coder=0\nbf=0\nflags2=-wpred-dct8x8\nwpredp=0\n");
  EXPECT_STREQ(FindBuiltInPreset("libx264-placebo_firstpass")->Options,
               FindBuiltInPreset("libx264-placebo")->Options);
  const std::string ipod = FindBuiltInPreset("libx264-ipod")->Options;
  EXPECT_EQ(ipod.find("bf="), std::string::npos);
  EXPECT_NE(ipod.find("b=1000000\nmaxrate=1250000\nbufsize=4000000\nbt=256000\nsc_threshold=40\n"),
            std::string::npos);
  // The first 28 characters are exactly "coder=0\n" (8), "flags=+loop\n" (12) and "level=30" (8).
  EXPECT_EQ(ipod.substr(0, 28), "coder=0\nflags=+loop\nlevel=30");
  const std::string ultrafast = FindBuiltInPreset("libx264-lossless_ultrafast")->Options;
  const std::string ending = "directpred=1\nflags2=+fastpskip\ncqp=0\n";
  // Compares only the tail of the text, the last three lines.
  EXPECT_EQ(ultrafast.substr(ultrafast.size() - ending.size()), ending);
}

// The table is generated from data/presets at build time: every entry holds
// its file's bytes, and every file in the folder is in the table.
TEST_F(Presets, TableHoldsTheDataFilesLineForLine) {
  const std::filesystem::path folder = TARVEX_PRESET_DIR;
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // Only .ffpreset files count, so presets.list and anything else in the folder are skipped.
    if (entry.path().extension() != ".ffpreset") continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    // The whole file is read in binary mode, so line endings are compared byte for byte with the
    // table text.
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // The file's stem is the preset name; libx264-main.ffpreset names libx264-main.
    const std::string name = entry.path().stem().string();
    const TOptionsPreset* preset = FindBuiltInPreset(name);
    ASSERT_NE(preset, nullptr) << name;
    EXPECT_EQ(preset->Name, name);
    EXPECT_EQ(preset->Options, text) << name;
  }
  EXPECT_EQ(files, 40u);
  EXPECT_EQ(BuiltInPresets().size(), files);
  // Table order is the order of the list file.
  std::ifstream list(folder / "presets.list");
  std::vector<std::string> order;
  for (std::string line; std::getline(list, line);) {
    // Blank lines and lines starting with '#' in presets.list are skipped; the rest must match the
    // table order one to one.
    if (!line.empty() && line[0] != '#') order.push_back(line);
  }
  ASSERT_EQ(order.size(), BuiltInPresets().size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(BuiltInPresets()[i].Name, order[i]);
  }
  EXPECT_EQ(order.front(), "libx264-baseline");
  EXPECT_EQ(order.back(), "libx264-mp4");
}

TEST_F(Presets, CodecPrefixedNameAndLetterCase) {
  TTestTask fast;
  fast.SetOption("vcodec", "libx264");
  fast.SetOption("vpre", "fast");
  media::CodecContextPtr context = OpenX264(fast);
  ASSERT_TRUE(context);
  // The short name "fast" with vcodec libx264 set resolves to the libx264 fast preset, whose
  // settings land both in the context fields and in the encoder's private options.
  EXPECT_EQ(context->me_subpel_quality, 6);
  EXPECT_EQ(context->refs, 2);
  EXPECT_EQ(PrivateText(context->priv_data, "partitions"), "i4x4,i8x8,p8x8,b8x8");
  EXPECT_EQ(PrivateInt(context->priv_data, "b-pyramid"), 2);  // normal
  EXPECT_EQ(PrivateInt(context->priv_data, "weightp"), 2);

  TTestTask hq;
  // No vcodec is set here, so the value carries the prefix itself; the upper-case name still finds
  // the hq preset. OpenX264 picks libx264 on its own.
  hq.SetOption("vpre", "LIBX264-HQ");
  context = OpenX264(hq);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->me_subpel_quality, 8);
  EXPECT_EQ(context->refs, 4);
  EXPECT_EQ(context->qmin, 10);
  EXPECT_EQ(context->qmax, 51);
  EXPECT_EQ(context->gop_size, 250);
  EXPECT_EQ(context->keyint_min, 25);
  EXPECT_EQ(context->me_range, 16);
  EXPECT_EQ(context->max_b_frames, 3);
  EXPECT_EQ(context->trellis, 1);
  EXPECT_NE(context->flags & AV_CODEC_FLAG_LOOP_FILTER, 0);
  EXPECT_EQ(context->me_cmp, 256);                             // +chroma
  EXPECT_EQ(PrivateInt(context->priv_data, "motion-est"), 2);  // umh
  EXPECT_EQ(PrivateInt(context->priv_data, "coder"), 1);
  EXPECT_EQ(PrivateInt(context->priv_data, "b_strategy"), 2);
  EXPECT_EQ(PrivateInt(context->priv_data, "sc_threshold"), 40);
  EXPECT_EQ(PrivateInt(context->priv_data, "direct-pred"), 3);  // auto
  EXPECT_EQ(PrivateInt(context->priv_data, "mixed-refs"), 1);
  EXPECT_EQ(PrivateInt(context->priv_data, "weightb"), 1);
  EXPECT_EQ(PrivateInt(context->priv_data, "8x8dct"), 1);
  EXPECT_EQ(PrivateInt(context->priv_data, "fast-pskip"), 1);

  TTestTask ultrafast;
  ultrafast.SetOption("vcodec", "libx264");
  ultrafast.SetOption("vpre", "ultrafast");
  context = OpenX264(ultrafast);
  ASSERT_TRUE(context);
  // The ultrafast preset clears the loop filter flag that hq sets.
  EXPECT_EQ(context->flags & AV_CODEC_FLAG_LOOP_FILTER, 0);
  EXPECT_EQ(PrivateText(context->priv_data, "partitions"), "none");
  EXPECT_EQ(PrivateInt(context->priv_data, "mbtree"), 0);
  EXPECT_EQ(PrivateInt(context->priv_data, "b-pyramid"), 0);
  EXPECT_EQ(PrivateInt(context->priv_data, "8x8dct"), 0);

  TTestTask lossless;
  lossless.SetOption("vcodec", "libx264");
  lossless.SetOption("vpre", "lossless_max");
  context = OpenX264(lossless);
  ASSERT_TRUE(context);
  // lossless_max gives qp 0, the lossless setting the parameterised test relies on.
  EXPECT_EQ(PrivateInt(context->priv_data, "qp"), 0);
  EXPECT_EQ(PrivateInt(context->priv_data, "motion-est"), 3);  // esa
}

class PresetFile : public EngineTest {
 protected:
  // Writes text under the shared temp folder, replacing any earlier file of that name, and returns
  // the path. The temporary stream is closed at the end of the statement, so the file is complete
  // before the path is used.
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = testsupport::TempFolder() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
};

TEST_F(PresetFile, LinesAreTrimmedAndCodecNamesSet) {
  const std::string path =
      write("good.ffpreset", "  \r\nacodec=libmp3lame\r\n\r\n  g=48  \nvcodec=copy\n");
  TTestTask task;
  task.SetOption("fpre", path);
  EXPECT_EQ(task.Settings().AudioCodecName, "libmp3lame");
  EXPECT_TRUE(task.Settings().VideoStreamCopy);
  std::int64_t gop = 0;
  // g from the file lands in the recorded video codec options.
  media::lib::av_opt_get_int(task.CodecOptionContext(skVideo), "g", 0, &gop);
  EXPECT_EQ(gop, 48);
}

TEST_F(PresetFile, BadLinesFailWithThePresetName) {
  struct TCase {
    std::string text;
    std::string message;  // after the preset name
  };
  // Each case starts with a valid g=12 line. The message quotes the offending line, and for an
  // unknown option or bad value it also shows how the line was split at '='.
  const TCase cases[] = {
      {"g=12\nbadline\nqmin=3\n", ": Invalid syntax: \"badline\""},
      {"g=12\n=5\n", ": Invalid syntax: \"=5\""},
      {"g=12\nqmin=\n", ": Invalid syntax: \"qmin=\""},
      {"g=12\nno_such_option=1\n",
       ": Invalid option or argument: \"no_such_option=1\", parsed as \"no_such_option\" = \"1\""},
      {"g=12\nqmin=many\n",
       ": Invalid option or argument: \"qmin=many\", parsed as \"qmin\" = \"many\""},
  };
  const std::string path = testsupport::TempFolder() + "bad.ffpreset";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The same file is rewritten for every case and each case gets a fresh task, so no case sees
    // another's options.
    write("bad.ffpreset", c.text);
    TTestTask task;
    try {
      // A path given to vpre is read as a preset file, and the error text starts with that path.
      task.SetOption("vpre", path);
      ADD_FAILURE() << "accepted";
    } catch (const FFmpegException& e) {
      EXPECT_EQ(e.what(), path + c.message);
    }
    // The lines before the bad one took effect, the ones after did not.
    std::int64_t gop = 0;
    std::int64_t qmin = 0;
    media::lib::av_opt_get_int(task.CodecOptionContext(skVideo), "g", 0, &gop);
    media::lib::av_opt_get_int(task.CodecOptionContext(skVideo), "qmin", 0, &qmin);
    EXPECT_EQ(gop, 12);
    // qmin is only required not to be 3, since its default value is not asserted.
    EXPECT_NE(qmin, 3);
  }
}

TEST_F(PresetFile, WithACodecTheCodecPrefixedKeyNamesThePreset) {
  // With vcodec set, the error names "libx264-" followed by the path. The file is still read,
  // since the error quotes its bad line.
  const std::string path = write("prefixed.ffpreset", "oops\n");
  TTestTask task;
  task.SetOption("vcodec", "libx264");
  try {
    task.SetOption("vpre", path);
    FAIL() << "accepted";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()), "libx264-" + path + ": Invalid syntax: \"oops\"");
  }
  try {
    // A value that is neither a built-in preset nor a file fails with "not found".
    task.SetOption("vpre", "nothing_here");
    FAIL() << "accepted";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()), "Preset \"nothing_here\" not found");
  }
  // 2 << 20 is 2,097,152 bytes of '#', which is refused as too large, with the path in the
  // message.
  const std::string huge = write("huge.ffpreset", std::string(2 << 20, '#'));
  try {
    task.SetOption("fpre", huge);
    FAIL() << "accepted";
  } catch (const FFmpegException& e) {
    EXPECT_EQ(std::string(e.what()), "Preset \"" + huge + "\" is too large");
  }
  // An empty value does nothing; a folder is not a preset file.
  EXPECT_NO_THROW(task.SetOption("vpre", ""));
  // The temp folder itself passed as fpre throws.
  EXPECT_THROW(task.SetOption("fpre", testsupport::TempFolder()), FFmpegException);
}

}  // namespace
