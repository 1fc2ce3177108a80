// Checks the shipped catalogue and settings file against the installed codec
// libraries: every profile section is complete, every choice it offers opens
// its encoder, and every encoder pair is accepted by the profile's container.

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "engine/options/LegacyNames.h"
#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "media/LibPointers.h"
#include "platform/Paths.h"
#include "profiles/ChoiceList.h"
#include "profiles/EncoderLabels.h"
#include "profiles/IniFile.h"
#include "profiles/ProfileCatalogue.h"
#include "profiles/ProfileList.h"

namespace {

using profiles::IniFile;
using profiles::SplitChoiceList;

// The engine takes the old library generation's encoder names.
std::string InstalledEncoderName(const std::string& name) {
  // Every encoder the fixture opens passes through here, so a catalogue label is opened under the
  // name engine::CurrentEncoderName gives it.
  return engine::CurrentEncoderName(name);
}

using media::CodecContextPtr;

// An output context with its file: the file is closed before the context is freed.
struct FormatContextDeleter {
  // A context whose file was never opened has no pb, and then only the context itself is freed.
  void operator()(AVFormatContext* context) const {
    if (context->pb) media::lib::avio_closep(&context->pb);
    media::lib::avformat_free_context(context);
  }
};
using FormatContextPtr = std::unique_ptr<AVFormatContext, FormatContextDeleter>;

std::string ErrorText(int code) {
  // The buffer is zero-filled and its size is passed in, so the text stays terminated and is cut
  // at 127 characters.
  char text[128] = {};
  media::lib::av_strerror(code, text, sizeof text);
  return text;
}

class ShippedProfiles : public ::testing::Test {
 protected:
  // Runs once before the suite's tests, loading the encoder libraries whose entries media::lib
  // calls. Logging is silenced so that expected open failures print nothing.
  static void SetUpTestSuite() {
    ASSERT_TRUE(media::FFLoader().LoadLibs(media::EncoderLibraries))
        << media::FFLoader().LastErrorMessage();
    media::lib::av_log_set_level(AV_LOG_QUIET);
  }

  // Both shipped files are read from the program folder: the catalogue of lists, and the settings
  // file that holds each profile's defaults.
  ShippedProfiles()
      : catalogue_(platform::programFolder() + "tarvexformat.ini"),
        settings_(platform::programFolder() + "tarvex.ini") {}

  std::string Cat(int code, const char* key) const {
    // A missing key reads as "null", the same word a catalogue uses for a list that offers
    // nothing, so Entries treats both alike.
    return catalogue_.ReadString(profiles::ProfileSection(code), key, "null");
  }
  std::vector<std::string> Entries(int code, const char* key) const {
    const std::string text = Cat(code, key);
    // A list that offers nothing yields an empty vector rather than one "null" entry.
    if (!profiles::ChoiceListOffered(text, false)) return {};
    return SplitChoiceList(text);
  }
  std::string DefaultEntry(int code, const char* key) const {
    std::vector<std::string> entries = Entries(code, key);
    // The position comes from the key's "i" twin, for example iVideoSize for VideoSize, and a
    // missing position reads as 0.
    const int position =
        catalogue_.ReadInteger(profiles::ProfileSection(code), (std::string("i") + key).c_str(), 0);
    // at() throws if the position lies beyond the list or the list is empty, which fails the
    // calling test. For example, "as source,320x240" with position 1 gives "320x240".
    return entries.at(static_cast<size_t>(position));
  }
  // A profile counts as video when its VideoEncoder list offers at least one entry.
  bool IsVideoProfile(int code) const { return !Entries(code, "VideoEncoder").empty(); }
  // The profiles that put the source's streams into their container as they
  // are: they open no encoder and change neither picture nor sound, which
  // RemuxProfiles.* checks by converting with them.
  bool CopiesStreams(int code) const {
    // Only a list made of the single stream-copy label counts; a copy label beside other encoders
    // does not.
    return Entries(code, "VideoEncoder") == std::vector<std::string>{profiles::kStreamCopyLabel};
  }

  // Entries other than "as source".
  std::vector<std::string> Values(int code, const char* key) const {
    std::vector<std::string> values;
    // "as source" has no concrete value to open an encoder with, so it is dropped. For example,
    // "as source,320x240" gives {"320x240"}.
    for (const std::string& e : Entries(code, key))
      if (e != profiles::kAsSource) values.push_back(e);
    return values;
  }

  std::string VideoEncoder(const std::string& label) const {
    // An unknown label becomes "?", which OpenVideo then reports as "no encoder ?".
    return InstalledEncoderName(profiles::VideoEncoderForLabel(label).value_or("?"));
  }
  std::string AudioEncoder(const std::string& label) const {
    return InstalledEncoderName(profiles::AudioEncoderForLabel(label).value_or("?"));
  }

  // The muxer the engine ends up with for this profile and video encoder.
  const AVOutputFormat* Muxer(int code, const std::string& videoEncoder) const {
    // The checks run in order: an mpeg2video encoder wins outright, then a Format keyword of the
    // matching kind, and last the muxer guessed from the extension. For example, FileExt mp4 is
    // looked up as "out.mp4".
    const std::string format = profiles::LowerCase(Cat(code, "Format"));
    // An MPEG-2 encoder makes the output a DVD.
    if (videoEncoder == "mpeg2video") return media::lib::av_guess_format("dvd", nullptr, nullptr);
    if ((IsVideoProfile(code) && profiles::ChoosesVideoContainer(format)) ||
        (!IsVideoProfile(code) && profiles::ChoosesAudioContainer(format)))
      return media::lib::av_guess_format(format.c_str(), nullptr, nullptr);
    const std::string name = "out." + Cat(code, "FileExt");
    return media::lib::av_guess_format(nullptr, name.c_str(), nullptr);
  }

  // Opens a video encoder as the engine does: frame rate fitted to the
  // encoder's list, the source's yuv420p when the encoder takes it.
  CodecContextPtr OpenVideo(const std::string& name, const std::string& size,
                            const std::string& rate, int64_t bitRate, bool globalHeader,
                            std::string* error) const {
    // Returns an open context or null, and on failure writes the reason into *error.
    const AVCodec* codec = media::lib::avcodec_find_encoder_by_name(name.c_str());
    if (!codec) {
      *error = "no encoder " + name;
      return nullptr;
    }
    int width = 0, height = 0;
    if (sscanf(size.c_str(), "%dx%d", &width, &height) != 2) {
      *error = "bad size " + size;
      return nullptr;
    }
    // An empty or "as source" rate opens at 25 frames per second.
    AVRational frameRate{25, 1};
    if (!rate.empty() && rate != profiles::kAsSource &&
        media::lib::av_parse_video_rate(&frameRate, rate.c_str()) < 0) {
      *error = "bad frame rate " + rate;
      return nullptr;
    }
    // Encoders with a fixed list of rates must offer one within 0.2 percent of the wanted rate.
    // 29.97 against 30000/1001 differs by about 0.0001 percent and passes; 24 against 25 differs
    // by 4 percent and fails. The exact listed rate is then used.
    if (codec->supported_framerates) {
      int index = media::lib::av_find_nearest_q_idx(frameRate, codec->supported_framerates);
      AVRational nearest = codec->supported_framerates[index];
      double wanted = static_cast<double>(frameRate.num) / frameRate.den;
      double got = static_cast<double>(nearest.num) / nearest.den;
      if (std::fabs(got / wanted - 1.0) > 0.002) {
        *error = "frame rate " + rate + " not supported";
        return nullptr;
      }
      frameRate = nearest;
    }
    std::vector<AVPixelFormat> formats;
    for (const AVPixelFormat* f = codec->pix_fmts; f && *f != AV_PIX_FMT_NONE; ++f)
      formats.push_back(*f);
    // An encoder that lists no pixel formats is opened with yuv420p.
    if (formats.empty()) formats.push_back(AV_PIX_FMT_YUV420P);
    // Swapping each yuv420p match to the front makes it the first attempt whenever the encoder
    // lists it.
    for (size_t i = 0; i < formats.size(); ++i)
      if (formats[i] == AV_PIX_FMT_YUV420P) std::swap(formats[0], formats[i]);
    // DV takes the sampling of its norm (4:1:1 for NTSC); try each format
    // the encoder lists.
    const size_t attempts = name == "dvvideo" ? formats.size() : 1;
    int result = 0;
    for (size_t i = 0; i < attempts; ++i) {
      // Each attempt sets up a fresh context, and a failed one is freed when the iteration ends.
      CodecContextPtr context(media::lib::avcodec_alloc_context3(codec));
      context->width = width;
      context->height = height;
      context->pix_fmt = formats[i];
      // The time base is the inverse of the frame rate, so 25/1 gives 1/25.
      context->time_base = AVRational{frameRate.den, frameRate.num};
      context->framerate = frameRate;
      context->sample_aspect_ratio = AVRational{1, 1};
      // A bit rate of 0, which KiloToBits returns for text that is no number, leaves the encoder's
      // own default in place.
      if (bitRate > 0) context->bit_rate = bitRate;
      // The flag is set when the profile's muxer asks for global headers, so the encoder is opened
      // as it would be for that container.
      if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      {
        std::lock_guard<std::mutex> lock(media::CodecLock());
        result = media::lib::avcodec_open2(context.get(), codec, nullptr);
      }
      if (result >= 0) return context;
    }
    *error =
        name + " " + size + " @" + rate + " " + std::to_string(bitRate) + ": " + ErrorText(result);
    return nullptr;
  }

  CodecContextPtr OpenAudio(const std::string& name, int sampleRate, int channels, int64_t bitRate,
                            bool globalHeader, std::string* error) const {
    const AVCodec* codec = media::lib::avcodec_find_encoder_by_name(name.c_str());
    if (!codec) {
      *error = "no encoder " + name;
      return nullptr;
    }
    CodecContextPtr context(media::lib::avcodec_alloc_context3(codec));
    // The encoder's first listed sample format is used, or s16 when it lists none.
    context->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    context->sample_rate = sampleRate;
    media::lib::av_channel_layout_default(&context->ch_layout, channels);
    // One tick per sample, for example 1/48000 at 48 kHz.
    context->time_base = AVRational{1, sampleRate};
    if (bitRate > 0) context->bit_rate = bitRate;
    if (globalHeader) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int result = 0;
    {
      std::lock_guard<std::mutex> lock(media::CodecLock());
      result = media::lib::avcodec_open2(context.get(), codec, nullptr);
    }
    if (result >= 0) return context;
    *error = name + " " + std::to_string(sampleRate) + " Hz x" + std::to_string(channels) + " " +
             std::to_string(bitRate) + ": " + ErrorText(result);
    return nullptr;
  }

  // Catalogue bit rates are in kilobits: "500" gives 500000. Text that is no number gives 0.
  static int64_t KiloToBits(const std::string& text) {
    auto value = profiles::DecimalNumber(text);
    return value ? static_cast<int64_t>(*value * 1000) : 0;
  }
  int64_t DefaultVideoBitRate(int code) const {
    const std::string entry = DefaultEntry(code, "VideoBitRate");
    // A default of "as source" falls back to paraVideoBitRate. When that fallback is itself "as
    // source", the result is 0.
    return KiloToBits(entry == profiles::kAsSource ? Cat(code, "paraVideoBitRate") : entry);
  }
  int64_t DefaultAudioBitRate(int code) const {
    // A null list returns 0 before DefaultEntry, whose at() would otherwise throw on the empty
    // list.
    if (Entries(code, "AudioBitRate").empty()) return 0;
    const std::string entry = DefaultEntry(code, "AudioBitRate");
    return KiloToBits(entry == profiles::kAsSource ? Cat(code, "paraAudioBitRate") : entry);
  }
  int DefaultSampleRate(int code) const {
    const std::string entry = DefaultEntry(code, "SampleRate");
    // As with bit rates, "as source" falls back to paraSampleRate, and text that is no whole
    // number gives 0.
    return profiles::WholeNumber(entry == profiles::kAsSource ? Cat(code, "paraSampleRate") : entry)
        .value_or(0);
  }
  std::string DefaultSize(int code) const {
    const std::string entry = DefaultEntry(code, "VideoSize");
    // An "as source" default opens the encoder at 320x240.
    return entry == profiles::kAsSource ? "320x240" : entry;
  }
  std::vector<int> ChannelCounts(int code) const {
    std::vector<int> counts;
    for (const std::string& e : Entries(code, "Channel")) {
      const std::string value = profiles::ChannelForLabel(e).value_or("?");
      // "as source" adds both 1 and 2 channels, so each encoder is opened mono and stereo. A label
      // with no mapping gives 0.
      if (value == "as source") {
        counts.push_back(1);
        counts.push_back(2);
      } else {
        counts.push_back(profiles::WholeNumber(value).value_or(0));
      }
    }
    return counts;
  }

  // catalogue_ is tarvexformat.ini and settings_ is tarvex.ini, both read once per test.
  IniFile catalogue_;
  IniFile settings_;
};

// The profile sections of a shipped file, in the order the file has them.
std::vector<std::string> ProfileSectionsOf(const std::string& path) {
  // A file that cannot be opened yields an empty list, which fails the comparison in the caller.
  std::ifstream file(path);
  std::vector<std::string> sections;
  for (std::string line; std::getline(file, line);)
    if (line.rfind("[formatInfo", 0) == 0) sections.push_back(line.substr(1, line.find(']') - 1));
  return sections;
}

// The invariants that make the catalogue one list: each profile once, by a
// code and a name of its own, in a category of the list, with its section in
// both shipped files and no section without a profile.
TEST_F(ShippedProfiles, EveryProfileHasOneCodeOneNameAndBothSections) {
  const auto categories = profiles::CatalogueCategories();
  ASSERT_FALSE(categories.empty());
  for (size_t i = 0; i < categories.size(); ++i) {
    // Each category's Index must equal its position, so the indexes run 0, 1, 2 without a gap.
    EXPECT_EQ(categories[i].Index, static_cast<int32_t>(i));
    EXPECT_FALSE(std::string(categories[i].Caption).empty());
  }
  std::set<int32_t> codes;
  std::set<std::string> names;
  std::vector<std::string> sections;
  std::map<int32_t, int> perCategory;
  int32_t previousCategory = 0;
  for (const profiles::TCatalogueProfile& profile : profiles::CatalogueProfiles()) {
    SCOPED_TRACE("profile " + std::to_string(profile.Code));
    EXPECT_GE(profile.Code, 0);
    // insert reports false when the value is already present, which is how a repeated code or name
    // is caught.
    EXPECT_TRUE(codes.insert(profile.Code).second) << "code used twice";
    EXPECT_TRUE(names.insert(profile.Name).second) << "name used twice: " << profile.Name;
    EXPECT_EQ(profiles::TrimBlanks(profile.Name), profile.Name);
    EXPECT_GE(profile.Category, 0);
    EXPECT_LT(profile.Category, static_cast<int32_t>(categories.size()));
    // Categories may only rise along the list, so each category's profiles sit together.
    EXPECT_GE(profile.Category, previousCategory) << "the list groups profiles by category";
    previousCategory = profile.Category;
    ++perCategory[profile.Category];
    // Pointer equality requires the lookup to return the list's own element, not a copy.
    EXPECT_EQ(profiles::FindCatalogueProfile(profile.Code), &profile);
    sections.push_back(profiles::ProfileSection(profile.Code));
  }
  for (const profiles::TCatalogueCategory& category : categories) {
    EXPECT_GE(perCategory[category.Index], 1) << category.Caption;
    // A category open when the list is built shows this many formats.
    EXPECT_LE(perCategory[category.Index], profiles::kBuildScanCount) << category.Caption;
  }
  // Both files must hold exactly the list's sections, in the list's order: none missing, none
  // extra, none moved.
  EXPECT_EQ(ProfileSectionsOf(catalogue_.path()), sections);
  EXPECT_EQ(ProfileSectionsOf(settings_.path()), sections);
}

// The "Format" keywords that choose a container name muxers of the libraries.
TEST_F(ShippedProfiles, EveryContainerKeywordNamesAMuxer) {
  for (const auto& keywords :
       {profiles::VideoContainerKeywords(), profiles::AudioContainerKeywords()}) {
    EXPECT_FALSE(keywords.empty());
    for (const char* keyword : keywords)
      EXPECT_NE(media::lib::av_guess_format(keyword, nullptr, nullptr), nullptr) << keyword;
  }
  // Matching ignores case, since "IPod" counts. "mp4" is no keyword, and "ipod" is a video keyword
  // only.
  EXPECT_TRUE(profiles::ChoosesVideoContainer("IPod"));
  EXPECT_FALSE(profiles::ChoosesVideoContainer("mp4"));
  EXPECT_TRUE(profiles::ChoosesAudioContainer("AC3"));
  EXPECT_FALSE(profiles::ChoosesAudioContainer("ipod"));
}

TEST_F(ShippedProfiles, EveryCatalogueSectionIsComplete) {
  for (int code : profiles::AllProfileCodes()) {
    SCOPED_TRACE("profile " + std::to_string(code));
    const std::string name = profiles::ProfileSection(code);
    ASSERT_TRUE(catalogue_.SectionExists(name));
    // Because Cat reads a missing key as "null", this one check catches both a missing Format and
    // a null one.
    EXPECT_NE(Cat(code, "Format"), "null");
    EXPECT_FALSE(catalogue_.ReadString(name, "FileExt", "").empty());
    for (const auto& setting : profiles::kChoiceSettings) {
      // Both keys of every choice must be present, even when the list is "null".
      ASSERT_TRUE(catalogue_.ValueExists(name, setting.ListKey)) << setting.ListKey;
      ASSERT_TRUE(catalogue_.ValueExists(name, setting.PositionKey)) << setting.PositionKey;
      const std::vector<std::string> entries = Entries(code, setting.ListKey);
      // -99 stands out from every legal position, so a value that is no integer fails below.
      const int position = catalogue_.ReadInteger(name, setting.PositionKey, -99);
      if (entries.empty()) {
        // An empty list must keep position 0, the same rule the catalogue tool enforces.
        EXPECT_EQ(position, 0) << setting.PositionKey;
        continue;
      }
      EXPECT_GE(position, 0) << setting.PositionKey;
      EXPECT_LT(position, static_cast<int>(entries.size())) << setting.PositionKey;
      for (size_t i = 0; i < entries.size(); ++i) {
        const std::string& e = entries[i];
        EXPECT_FALSE(e.empty()) << setting.ListKey;
        EXPECT_EQ(e, profiles::TrimBlanks(e)) << setting.ListKey;
        if (e == profiles::kAsSource) {
          // "as source" may only stand at index 0.
          EXPECT_EQ(i, 0u) << setting.ListKey << ": \"as source\" stands first only";
          continue;
        }
        const std::string key = setting.ListKey;
        if (key == "VideoSize") {
          int w = 0, h = 0;
          char rest = 0;
          // %c matches only when something follows the height, so a clean "320x240" returns 2 and
          // "320x240p" returns 3. Both sides must be even and above 0.
          ASSERT_EQ(sscanf(e.c_str(), "%dx%d%c", &w, &h, &rest), 2) << e;
          EXPECT_TRUE(w > 0 && h > 0 && w % 2 == 0 && h % 2 == 0) << e;
        } else if (key == "VideoBitRate" || key == "SampleRate") {
          EXPECT_TRUE(profiles::WholeNumber(e).value_or(0) > 0) << key << " " << e;
        } else if (key == "FrameRate" || key == "AudioBitRate") {
          EXPECT_TRUE(profiles::DecimalNumber(e).value_or(0) > 0) << key << " " << e;
        } else if (key == "VideoEncoder") {
          EXPECT_TRUE(profiles::VideoEncoderForLabel(e)) << e;
        } else if (key == "AudioEncoder") {
          EXPECT_TRUE(profiles::AudioEncoderForLabel(e)) << e;
        } else if (key == "Channel") {
          EXPECT_TRUE(profiles::ChannelForLabel(e)) << e;
        } else if (key == "Volume") {
          EXPECT_TRUE(profiles::VolumeFactorForEntry(e)) << e;
        }
      }
      // Numeric lists that offer a choice have a range for "as source".
      const std::string key = setting.ListKey;
      if ((key == "VideoBitRate" || key == "SampleRate" || key == "AudioBitRate") &&
          entries.size() > 1) {
        // A numeric list that offers more than one entry must also yield a ChoiceListRange.
        EXPECT_TRUE(profiles::ChoiceListRange(Cat(code, setting.ListKey))) << key;
      }
    }
    // Every profile, video or not, offers at least one audio encoder.
    EXPECT_FALSE(Entries(code, "AudioEncoder").empty());
    // Fallbacks: "as source" or a number, as the option builder reads them.
    for (const char* key : {"paraVideoBitRate", "paraSampleRate", "paraAudioBitRate"}) {
      // "default" is neither "as source" nor a number, so a missing key fails the check.
      const std::string value = catalogue_.ReadString(name, key, "default");
      // Profiles without video skip paraVideoBitRate.
      if (!IsVideoProfile(code) && std::string(key) == "paraVideoBitRate") continue;
      // paraAudioBitRate may be a decimal number, while the other two must be whole numbers.
      EXPECT_TRUE(profiles::SameTextIgnoringCase(value, "as source") ||
                  (std::string(key) == "paraAudioBitRate"
                       ? profiles::DecimalNumber(value).has_value()
                       : profiles::WholeNumber(value).has_value()))
          << key << "=" << value;
    }
    // Each key in kH264ExtraKeys must be present in every section, including profiles that do not
    // use H.264.
    for (const char* key : profiles::kH264ExtraKeys)
      EXPECT_TRUE(catalogue_.ValueExists(name, key)) << key;
  }
}

TEST_F(ShippedProfiles, EveryOfferedVideoChoiceOpensItsEncoder) {
  for (int code : profiles::AllProfileCodes()) {
    // Stream-copy profiles open no encoder, so only real video encoders are tried.
    if (!IsVideoProfile(code) || CopiesStreams(code)) continue;
    SCOPED_TRACE("profile " + std::to_string(code));
    const std::string defaultRate = DefaultEntry(code, "FrameRate");
    const int64_t defaultBitRate = DefaultVideoBitRate(code);
    for (const std::string& label : Entries(code, "VideoEncoder")) {
      const std::string encoder = VideoEncoder(label);
      // The header flag comes from the muxer this encoder leads to, so an MPEG-2 encoder is opened
      // for DVD.
      const bool global = Muxer(code, encoder)->flags & AVFMT_GLOBALHEADER;
      std::string error;
      // One choice varies at a time while the others stay at their defaults, so the number of
      // opens is a sum over the lists rather than a product.
      for (const std::string& size : Values(code, "VideoSize"))
        EXPECT_TRUE(OpenVideo(encoder, size, defaultRate, defaultBitRate, global, &error)) << error;
      for (const std::string& rate : Values(code, "FrameRate"))
        EXPECT_TRUE(OpenVideo(encoder, DefaultSize(code), rate, defaultBitRate, global, &error))
            << error;
      for (const std::string& rate : Values(code, "VideoBitRate"))
        EXPECT_TRUE(
            OpenVideo(encoder, DefaultSize(code), defaultRate, KiloToBits(rate), global, &error))
            << error;
    }
  }
}

// Every profile except stream copies is covered here, video ones included.
TEST_F(ShippedProfiles, EveryOfferedAudioChoiceOpensItsEncoder) {
  for (int code : profiles::AllProfileCodes()) {
    if (CopiesStreams(code)) continue;
    SCOPED_TRACE("profile " + std::to_string(code));
    const int64_t defaultBitRate = DefaultAudioBitRate(code);
    const int defaultRate = DefaultSampleRate(code);
    for (const std::string& label : Entries(code, "AudioEncoder")) {
      const std::string encoder = AudioEncoder(label);
      // With an empty video encoder, the mpeg2video rule in Muxer never applies here.
      const bool global = Muxer(code, "")->flags & AVFMT_GLOBALHEADER;
      std::string error;
      // Each sample rate is tried with every channel count, at the default bit rate.
      for (const std::string& rate : Values(code, "SampleRate"))
        for (int channels : ChannelCounts(code))
          EXPECT_TRUE(OpenAudio(encoder, profiles::WholeNumber(rate).value_or(0), channels,
                                defaultBitRate, global, &error))
              << error;
      // Each bit rate is tried with every channel count, at the default sample rate.
      for (const std::string& bitRate : Values(code, "AudioBitRate"))
        for (int channels : ChannelCounts(code))
          EXPECT_TRUE(
              OpenAudio(encoder, defaultRate, channels, KiloToBits(bitRate), global, &error))
              << error;
    }
  }
}

TEST_F(ShippedProfiles, EveryEncoderPairIsAcceptedByTheProfilesContainer) {
  // The temporary folder receives the files written below.
  profiles_test::TempFolder dir;
  for (int code : profiles::AllProfileCodes()) {
    SCOPED_TRACE("profile " + std::to_string(code));
    if (CopiesStreams(code)) continue;
    std::vector<std::string> videoEncoders;
    for (const std::string& label : Entries(code, "VideoEncoder"))
      videoEncoders.push_back(VideoEncoder(label));
    // Audio-only profiles get one empty video entry, so the audio loop still runs once, without a
    // video stream.
    if (videoEncoders.empty()) videoEncoders.push_back("");
    for (const std::string& videoEncoder : videoEncoders) {
      for (const std::string& label : Entries(code, "AudioEncoder")) {
        const std::string audioEncoder = AudioEncoder(label);
        SCOPED_TRACE(videoEncoder + " + " + audioEncoder);
        // The muxer is chosen per video encoder, so an MPEG-2 pair is written as DVD.
        const AVOutputFormat* muxer = Muxer(code, videoEncoder);
        ASSERT_NE(muxer, nullptr);
        const bool global = muxer->flags & AVFMT_GLOBALHEADER;
        std::string error;
        CodecContextPtr video;
        if (!videoEncoder.empty()) {
          video = OpenVideo(videoEncoder, DefaultSize(code), DefaultEntry(code, "FrameRate"),
                            DefaultVideoBitRate(code), global, &error);
          ASSERT_TRUE(video) << error;
        }
        // Each pair is opened as stereo at the profile's default audio settings.
        CodecContextPtr audio = OpenAudio(audioEncoder, DefaultSampleRate(code), 2,
                                          DefaultAudioBitRate(code), global, &error);
        ASSERT_TRUE(audio) << error;

        AVFormatContext* raw = nullptr;
        // The muxer is passed in directly, so the output context takes no format from the file
        // name.
        ASSERT_GE(media::lib::avformat_alloc_output_context2(&raw, muxer, nullptr, nullptr), 0);
        FormatContextPtr output(raw);
        // Video is added first, then audio, and a null context (no video) is skipped.
        for (AVCodecContext* context : {video.get(), audio.get()}) {
          if (!context) continue;
          AVStream* stream = media::lib::avformat_new_stream(output.get(), nullptr);
          ASSERT_GE(media::lib::avcodec_parameters_from_context(stream->codecpar, context), 0);
          stream->time_base = context->time_base;
        }
        // The file name depends only on the code, so each pair of a profile overwrites the same
        // file.
        const std::string file =
            dir.file("out" + std::to_string(code) + "." + Cat(code, "FileExt"));
        ASSERT_GE(media::lib::avio_open(&output->pb, file.c_str(), AVIO_FLAG_WRITE), 0);
        // Writing the header is where a container rejects codecs it cannot hold.
        const int header = media::lib::avformat_write_header(output.get(), nullptr);
        EXPECT_GE(header, 0) << muxer->name << ": " << ErrorText(header);
        // The trailer is only written after a header succeeded. The output context then closes the
        // file and frees itself at the end of the iteration.
        if (header >= 0) {
          EXPECT_GE(media::lib::av_write_trailer(output.get()), 0);
        }
      }
    }
  }
}

TEST_F(ShippedProfiles, SettingsFileHoldsTheCatalogueDefaultsOfEveryProfile) {
  // The profile selected at first start must exist in the list and carry its built-in name.
  const profiles::TProfileChoice current = profiles::ReadCurrentProfile(settings_);
  const auto codes = profiles::AllProfileCodes();
  ASSERT_NE(std::find(codes.begin(), codes.end(), current.Code), codes.end());
  EXPECT_EQ(current.Name, profiles::BuiltInFormatName(current.Code));

  for (int code : codes) {
    SCOPED_TRACE("profile " + std::to_string(code));
    const std::string section = profiles::ProfileSection(code);
    ASSERT_TRUE(settings_.SectionExists(section));
    EXPECT_EQ(settings_.ReadString(section, "Description", ""), profiles::BuiltInFormatName(code));
    for (const auto& setting : profiles::kChoiceSettings) {
      const std::vector<std::string> entries = Entries(code, setting.ListKey);
      const int position = settings_.ReadInteger(section, setting.PositionKey, -99);
      if (entries.empty()) {
        // The settings file uses -1 for a list that offers nothing, where the catalogue keeps 0.
        EXPECT_EQ(position, -1) << setting.PositionKey;
        continue;
      }
      // Otherwise the position must equal the catalogue's own; -99 and -98 differ, so two missing
      // values still fail.
      EXPECT_EQ(position, catalogue_.ReadInteger(section, setting.PositionKey, -98))
          << setting.PositionKey;
      const std::string entry = DefaultEntry(code, setting.ListKey);
      const std::string key = setting.ListKey;
      // Size, bit rate, frame rate and sample rate entries are stored verbatim. Labels are stored
      // as what they map to, for example an encoder name or a volume factor.
      std::string expected = entry;
      if (key == "VideoEncoder") expected = profiles::VideoEncoderForLabel(entry).value_or("?");
      if (key == "AudioEncoder") expected = profiles::AudioEncoderForLabel(entry).value_or("?");
      if (key == "Channel") expected = profiles::ChannelForLabel(entry).value_or("?");
      if (key == "Volume") expected = profiles::VolumeFactorForEntry(entry).value_or("?");
      EXPECT_EQ(settings_.ReadString(section, setting.ValueKey, "absent"), expected)
          << setting.ValueKey;
    }
    // The video checks are skipped for stream copies.
    if (CopiesStreams(code)) {
      // Nothing is decoded: no size, no volume, and both encoders copy.
      EXPECT_EQ(settings_.ReadString(section, "paraVideoEncoder", ""), "copy");
      EXPECT_EQ(settings_.ReadString(section, "paraAudioEncoder", ""), "copy");
      continue;
    }
    if (IsVideoProfile(code)) {
      const std::string zoom = settings_.ReadString(section, "paraZoom", "");
      EXPECT_TRUE(zoom == "full" || zoom == "lbox" || zoom == "pan") << zoom;
      // The frame size never leads to a question.
      const std::string size = settings_.ReadString(section, "paraVideoSize", "null");
      const size_t x = size.find('x');
      // Only an 'x' with text on both sides is required; the digits themselves are not checked.
      EXPECT_TRUE(size == "as source" || (x != std::string::npos && x > 0 && x + 1 < size.size()))
          << size;
    } else {
      // A missing key also reads as "", so this holds whether the key is absent or empty.
      EXPECT_EQ(settings_.ReadString(section, "paraVideoEncoder", ""), "");
    }
    // Every profile stores its volume as a whole number, for example 256 for 100%.
    EXPECT_TRUE(profiles::WholeNumber(settings_.ReadString(section, "paraVolume", "")));
  }
}

}  // namespace
