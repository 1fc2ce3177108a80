// Writes the seed corpus of every fuzz target into FOLDER/<target>/: option
// lines, INI files and small media files synthesized by tests/support.
//   fuzz_seed_corpus FOLDER

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

void writeText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Tiny clips: a fuzzer mutates them many times a second.
std::vector<std::string> mediaSeeds() {
  using testsupport::MediaRecipe;
  auto tiny = [](const std::string& container, const std::string& video, const std::string& audio,
                 const std::string& name) {
    MediaRecipe recipe;
    recipe.container = container;
    recipe.videoCodec = video;
    recipe.audioCodec = audio;
    recipe.width = 32;
    recipe.height = 24;
    recipe.seconds = 0.2;
    recipe.sampleRate = 16000;
    recipe.channels = 1;
    return testsupport::MakeMedia(recipe, name);
  };
  MediaRecipe jump;
  jump.container = "matroska";
  jump.width = 32;
  jump.height = 24;
  jump.seconds = 0.4;
  jump.videoJumpAtSeconds = 0.2;
  jump.videoJumpSeconds = 3600;
  return {
      tiny("mp4", "libx264", "aac", "seed.mp4"),     tiny("avi", "mpeg4", "libmp3lame", "seed.avi"),
      tiny("matroska", "mpeg4", "mp2", "seed.mkv"),  tiny("mpegts", "mpeg2video", "mp2", "seed.ts"),
      tiny("wav", "", "pcm_s16le", "seed.wav"),      tiny("mp3", "", "libmp3lame", "seed.mp3"),
      testsupport::MakeMedia(jump, "seed-jump.mkv"),
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: fuzz_seed_corpus FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];
  try {
    fs::create_directories(root / "option_lines");
    const char* lines[] = {
        "vcodec=mpeg4\r\nb=800000\r\ns=320x240\r\nr=29.97",
        "acodec=libmp3lame\r\nab=96000\r\nar=44100\r\nac=2",
        "target=pal-dvd\r\naspect=16:9\r\nthreads=4",
        "croptop=8\r\ncropbottom=8\r\nvf=scale=160:120\r\npass=1",
        "ss=00:00:01.5\r\nt=2\r\nmetadata=title=x\r\nmap=0:0\r\nvsync=1\r\nasync=1",
        "flags2=+mixed_refs+wpred\r\nme_method=umh\r\nsubq=6\r\nqscale=3",
    };
    int n = 0;
    for (const char* text : lines)
      writeText(root / "option_lines" / ("seed" + std::to_string(n++) + ".txt"), text);

    fs::create_directories(root / "ini_file");
    writeText(root / "ini_file" / "seed0.ini",
              "[formatInfo101]\r\nName=MP4 Video\r\nExt=mp4\r\n\r\n[Main]\r\nLast=3\r\n");
    writeText(root / "ini_file" / "seed1.ini",
              "; comment\n[ A ]\n k = v \n[b]\nx=1\n[a]\nk=second\n");
    writeText(root / "ini_file" / "seed2.ini",
              "\xEF\xBB\xBF[Unicode]\r\nKey=\xC3\xA9t\xC3\xA9\r\n");

    // Findings of the INI target, kept so that every run replays them: one
    // damaged file whose section name is NUL bytes, and the same file with a
    // section name that is read back, whose only line ends in a carriage
    // return without a line feed.
    const std::string tail(
        "\x5D\x25\x00\x00\x5D\x00\xFF\xFF\xFF\xFF\xFF\xFF\xC7\x00\x00\x00\x00\xC7\xC7\x0D"
        "\x3C\x20\x00\xFF\xFF\x5D\x25\x00\x00\x5D\x00\xFF\xFF\xFF\xFF\xFF\xFF\x00\xA9\x00"
        "\xA9\xA9\x0D",
        43);
    const std::pair<const char*, std::string> findings[] = {
        {"finding-nul-section.ini",
         std::string("\xEF\xBB\xBF\x5B\x25\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF", 14) + tail},
        {"finding-lone-return.ini",
         std::string("\xEF\xBB\xBF\x5B\x2D\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 14) + tail},
    };
    for (const auto& [name, bytes] : findings)
      writeText(root / "ini_file" / name, bytes);

    for (const char* target : {"probe", "convert"}) {
      fs::create_directories(root / target);
      for (const std::string& media : mediaSeeds())
        fs::copy_file(media, root / target / fs::path(media).filename(),
                      fs::copy_options::overwrite_existing);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "fuzz_seed_corpus: %s\n", e.what());
    return 1;
  }
  return 0;
}
