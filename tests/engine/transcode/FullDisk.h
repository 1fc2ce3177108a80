// Full disks for the tests: a small file system of their own and the write
// errors met at each stage of a run.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TestMedia.h"

namespace enginetest {

// A tmpfs of the given size ("64k") mounted on a fresh folder of the test's
// temporary folder for the life of the object; unavailable (mounted() false)
// without the right to mount.
class SmallFileSystem {
 public:
  SmallFileSystem(const std::string& name, const std::string& size)
      : folder_(testsupport::TempFolder() + name + "/") {
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                       ("size=" + size + ",mode=0777").c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& folder() const { return folder_; }

  // Fills every byte that is left.
  void fill() {
    std::ofstream filler(folder_ + "filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (filler.write(block.data(), block.size()))
      filler.flush();
  }

 private:
  std::string folder_;
  bool mounted_ = false;
};

struct WriteErrorCase {
  const char* stage;
  const char* size;
  bool fill;  // fill the file system before the run
  std::string (*source)();
  const char* output;
  const char* options;
  // The message: begins with the first part, ends with the reason.
  const char* messageStart;
};

// One run per stage of the output that fails on a full disk.
inline const WriteErrorCase kWriteErrors[] = {
    // Nothing fits: the header is pushed out at once and fails.
    {"header", "64k", true, testsupport::VideoAudioMp4, "out.mp4", "vcodec=mpeg4",
     "Could not write header for output file #0 (incorrect codec parameters ?): "},
    // Raw pictures (28.8 kB each, 1.4 MB in all) overflow 64 KiB during
    // the run.
    {"run", "64k", false, testsupport::VideoOnlyMp4, "out.avi", "vcodec=rawvideo",
     "av_interleaved_write_frame(): "},
    // About 16 KB of sound stay in the 32 KiB write buffer until the
    // trailer pushes them into 8 KiB.
    {"trailer", "8k", false, testsupport::AudioWav, "out.mp3", "acodec=libmp3lame\r\nab=64000",
     nullptr},
};

}  // namespace enginetest
