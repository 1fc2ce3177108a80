/*
 * Tests that SaveSnapshots writes the full and small pictures as BMP and JPEG files, chosen by
 * settings and in a fixed order, into the snapshot folder, and how it handles a bad folder, an
 * empty picture and a failed write. The files are read back independently: ParseBmp checks the BMP
 * header fields and gives pixel access, and DecodeJpeg decodes through libjpeg into RGB. Each test
 * gets a fresh folder, with HOME pointed into it and an ini file whose SnapOutPutDir is its
 * "snaps" subfolder. Set writes a setting before a SaveSnapshots call to steer which files it
 * writes.
 */
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Snapshots.h"
#include "profiles/ProfileList.h"
#include "tests/support/TestMedia.h"

namespace {

namespace fs = std::filesystem;

std::vector<unsigned char> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads four bytes at `at` as a little-endian unsigned 32-bit value, as BMP headers store them.
// The top byte is cast before its shift by 24 so the shift is not done in int. For example, bytes
// 36 00 00 00 give 54.
std::uint32_t LE32(const std::vector<unsigned char>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A picture with a left half red, a right half blue and noise in a band in
// the middle, so that the JPEG quality shows in the file size.
platform::Bitmap24 TestPicture(int width, int height) {
  // Bytes per pixel are blue, green, red, matching the order BmpRead::Pixel and the BMP format
  // use.
  platform::Bitmap24 picture(width, height);
  unsigned seed = 12345;
  for (int y = 0; y < height; ++y) {
    std::uint8_t* row = picture.scanLine(y);
    for (int x = 0; x < width; ++x) {
      const bool left = x < width / 2;
      row[3 * x + 0] = left ? 0 : 255;  // blue
      row[3 * x + 1] = 0;
      row[3 * x + 2] = left ? 255 : 0;  // red
      // For 321x181 the noise band covers rows 60 to 119 and columns 80 to 239, while the red half
      // is columns 0 to 159.
      if (y >= height / 3 && y < 2 * height / 3 && x >= width / 4 && x < 3 * width / 4) {
        // A fixed seed and a linear congruential step make every call yield the same noise, so two
        // encodings of one size compare byte for byte.
        seed = seed * 1103515245 + 12345;
        row[3 * x + 1] = static_cast<std::uint8_t>(seed >> 16);
      }
    }
  }
  return picture;
}

struct BmpRead {
  int width = 0, height = 0, bits = 0;
  std::vector<unsigned char> bytes;
  // The pixel (x, y) counted from the top, as blue, green, red.
  const unsigned char* Pixel(int x, int y) const {
    // BMP rows are padded to a multiple of 4 bytes: width 321 gives 963 bytes, rounded up to 964.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t(3);
    // The pixel data starts at the offset stored at byte 10, and BMP rows run bottom-up, so row y
    // from the top is stored at height - 1 - y.
    return bytes.data() + LE32(bytes, 10) + stride * (height - 1 - y) + 3 * x;
  }
};

BmpRead ParseBmp(const std::string& path) {
  BmpRead bmp;
  bmp.bytes = ReadAll(path);
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function returning a value. A
  // short file is returned with zero width, so callers' size checks fail before any Pixel read.
  EXPECT_GE(bmp.bytes.size(), 54u);
  if (bmp.bytes.size() < 54) return bmp;
  EXPECT_EQ(bmp.bytes[0], 'B');
  EXPECT_EQ(bmp.bytes[1], 'M');
  // The size field at byte 2 must equal the real file length, and compression at byte 30 must be 0
  // (BI_RGB).
  EXPECT_EQ(LE32(bmp.bytes, 2), bmp.bytes.size()) << "file size field";
  bmp.width = static_cast<int>(LE32(bmp.bytes, 18));
  bmp.height = static_cast<int>(LE32(bmp.bytes, 22));
  bmp.bits = bmp.bytes[28] | (bmp.bytes[29] << 8);
  EXPECT_EQ(LE32(bmp.bytes, 30), 0u) << "uncompressed";
  return bmp;
}

struct JpegRead {
  int width = 0, height = 0, components = 0;
  std::vector<unsigned char> rgb;  // red, green, blue per pixel
};

// The manager is the first member, so the err pointer libjpeg hands back can be cast to the whole
// DecodeError to reach the jump buffer.
struct DecodeError {
  jpeg_error_mgr manager;
  std::jmp_buf back;
};

// Replaces libjpeg's error exit, which would end the program, with a jump back into DecodeJpeg.
void DecodeErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<DecodeError*>(info->err)->back, 1);
}

bool DecodeJpeg(const std::vector<unsigned char>& bytes, JpegRead& out) {
  jpeg_decompress_struct info{};
  DecodeError error{};
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = DecodeErrorExit;
  // setjmp returns nonzero only when DecodeErrorExit jumps back; the decoder is then destroyed and
  // the decode reported as failed.
  if (setjmp(error.back)) {
    jpeg_destroy_decompress(&info);
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, bytes.data(), bytes.size());
  jpeg_read_header(&info, TRUE);
  // Asks for RGB output regardless of the file's colour space, so each pixel is three bytes in
  // red, green, blue order.
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = static_cast<int>(info.output_width);
  out.height = static_cast<int>(info.output_height);
  out.components = info.output_components;
  out.rgb.resize(static_cast<std::size_t>(out.width) * out.height * 3);
  // Each call decodes one scanline straight into its place in out.rgb; output_scanline advances
  // until every row is read.
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgb.data() + static_cast<std::size_t>(info.output_scanline) * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

class SnapshotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Per-test folder named after the test; removing it first keeps files from an earlier run out
    // of FilesIn.
    folder_ = testsupport::TempFolder() + "snapshots-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
    fs::remove_all(folder_);
    fs::create_directories(folder_ + "home");
    ::setenv("HOME", (folder_ + "home").c_str(), 1);
    settings_ = profiles::IniFile(folder_ + "tarvex.ini");
    settings_.WriteString("settings", "SnapOutPutDir", folder_ + "snaps");
  }
  void Set(const char* key, int value) { settings_.WriteInteger("settings", key, value); }

  std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string folder_;
  profiles::IniFile settings_;
  profiles::TFixedAnswerPrompts prompts_{true};
  // Width 321 makes 963-byte rows that need one padding byte, exercising the BMP stride.
  platform::Bitmap24 full_ = TestPicture(321, 181);  // odd sizes: padded BMP rows
  platform::Bitmap24 small_ = TestPicture(370, 240);
};

TEST_F(SnapshotsTest, SettingsChooseTheFilesAndTheirOrder) {
  struct Case {
    int full, small, bmp, jpg;
    // Expected order: BMPs before JPEGs, full before small within each format.
    std::vector<std::string> written;  // in writing order
  } cases[] = {
      {1,
       1,
       1,
       1,
       {"Snapshot_full.bmp", "Snapshot_small.bmp", "Snapshot_full.jpg", "Snapshot_small.jpg"}},
      {1, 0, 1, 0, {"Snapshot_full.bmp"}},
      {0, 1, 1, 1, {"Snapshot_small.bmp", "Snapshot_small.jpg"}},
      {1, 1, 0, 1, {"Snapshot_full.jpg", "Snapshot_small.jpg"}},
      {1, 1, 0, 0, {}},
      {0, 0, 1, 1, {}},
      // Only the value 1 counts as on.
      {2, 1, 1, 1, {"Snapshot_small.bmp", "Snapshot_small.jpg"}},
      {1, 1, 1, -1, {"Snapshot_full.bmp", "Snapshot_small.bmp"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.full << c.small << c.bmp << c.jpg);
    // Cleared each round so the folder holds only what this call wrote.
    fs::remove_all(folder_ + "snaps");
    Set("snapFullSize", c.full);
    Set("snapSmallSize", c.small);
    Set("snapBmp", c.bmp);
    Set("snapJpg", c.jpg);
    const app::TSnapshotResult result = app::SaveSnapshots(settings_, full_, small_, prompts_);
    EXPECT_EQ(result.Folder, folder_ + "snaps/");
    std::vector<std::string> expectedPaths;
    for (const auto& name : c.written)
      expectedPaths.push_back(folder_ + "snaps/" + name);
    EXPECT_EQ(result.Files, expectedPaths);
    std::vector<std::string> sorted = c.written;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(FilesIn(folder_ + "snaps"), sorted) << "no other file, no temporary left";
  }
  EXPECT_TRUE(prompts_.Messages.empty());
}

TEST_F(SnapshotsTest, FilesReadBackAsThePictures) {
  // Defaults: every file; quality 30.
  const app::TSnapshotResult result = app::SaveSnapshots(settings_, full_, small_, prompts_);
  ASSERT_EQ(result.Files.size(), 4u);
  struct Case {
    const char* name;
    const platform::Bitmap24* picture;
  } cases[] = {{"Snapshot_full", &full_}, {"Snapshot_small", &small_}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int w = c.picture->width(), h = c.picture->height();
    const BmpRead bmp = ParseBmp(folder_ + "snaps/" + c.name + ".bmp");
    EXPECT_EQ(bmp.width, w);
    EXPECT_EQ(bmp.height, h);
    EXPECT_EQ(bmp.bits, 24);
    if (bmp.width == w && bmp.height == h) {
      // Row h/2 and column w/2-1 fall inside the noise band for both sizes, which checks that BMP
      // keeps the noisy green bytes exactly; w/2-1 is the last red column.
      for (int y : {0, h / 2, h - 1}) {
        for (int x : {0, w / 2 - 1, w - 1}) {
          const unsigned char* expected = c.picture->scanLine(y) + 3 * x;
          const unsigned char* got = bmp.Pixel(x, y);
          EXPECT_TRUE(got[0] == expected[0] && got[1] == expected[1] && got[2] == expected[2])
              << "pixel " << x << "," << y;
        }
      }
    }
    JpegRead jpeg;
    ASSERT_TRUE(DecodeJpeg(ReadAll(folder_ + "snaps/" + c.name + ".jpg"), jpeg));
    EXPECT_EQ(jpeg.width, w);
    EXPECT_EQ(jpeg.height, h);
    EXPECT_EQ(jpeg.components, 3);
    // Far from the noise and the edge, the colours come back: red on the left,
    // blue on the right (channels in decoded RGB order).
    const unsigned char* left = jpeg.rgb.data() + (static_cast<std::size_t>(4) * w + 4) * 3;
    const unsigned char* right = jpeg.rgb.data() + (static_cast<std::size_t>(4) * w + w - 5) * 3;
    EXPECT_GT(left[0], 200);
    EXPECT_LT(left[2], 60);
    EXPECT_LT(right[0], 60);
    EXPECT_GT(right[2], 200);
  }
}

TEST_F(SnapshotsTest, JpegQualityShowsInTheFileSize) {
  Set("snapBmp", 0);
  Set("snapSmallSize", 0);
  struct Case {
    int setting;
    int effective;  // the quality the file must match
  } cases[] = {{5, 5}, {30, 30}, {90, 90}, {0, 1}, {250, 100}};
  std::vector<std::size_t> sizes;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    Set("jpgCmp", c.setting);
    app::SaveSnapshots(settings_, full_, small_, prompts_);
    const auto bytes = ReadAll(folder_ + "snaps/Snapshot_full.jpg");
    JpegRead decoded;
    EXPECT_TRUE(DecodeJpeg(bytes, decoded));
    // The same picture encoded here directly at the effective quality gives
    // the same bytes.
    EXPECT_EQ(bytes, app::EncodeJpeg(full_, c.effective));
    sizes.push_back(bytes.size());
  }
  EXPECT_LT(sizes[0], sizes[1]);
  EXPECT_LT(sizes[1], sizes[2]);
  // sizes[3] is the setting 0 (quality 1), and sizes[4] is the setting 250 (quality 100).
  EXPECT_LT(sizes[3], sizes[0]) << "0 is taken as the lowest quality";
  EXPECT_GT(sizes[4], sizes[2]) << "above 100 is taken as 100";
}

TEST_F(SnapshotsTest, FolderThatCannotBeMadeFallsBackWithTheMessage) {
  // A folder below a regular file can never be created.
  std::ofstream(folder_ + "plainfile") << "x";
  const std::string bad = folder_ + "plainfile/snaps";
  settings_.WriteString("settings", "SnapOutPutDir", bad);
  // JPEG off, so exactly the two BMPs are expected in the fallback folder.
  Set("snapJpg", 0);
  const app::TSnapshotResult result = app::SaveSnapshots(settings_, full_, small_, prompts_);
  // The fallback is HOME, set in SetUp, joined with "morvane"; it is also written back to the
  // settings.
  const std::string fallback = folder_ + "home/morvane";
  ASSERT_EQ(prompts_.Messages.size(), 1u);
  EXPECT_EQ(prompts_.Messages[0].Caption, "Warning");
  EXPECT_EQ(prompts_.Messages[0].Text, "Cannot create output directory:" + bad +
                                           ".It will create default directory " + fallback + "!");
  EXPECT_EQ(settings_.ReadString("settings", "SnapOutPutDir", ""), fallback);
  EXPECT_EQ(result.Folder, fallback + "/");
  EXPECT_EQ(FilesIn(fallback),
            (std::vector<std::string>{"Snapshot_full.bmp", "Snapshot_small.bmp"}));

  // A missing folder that can be made is made, with its parents, silently.
  prompts_.Messages.clear();
  settings_.WriteString("settings", "SnapOutPutDir", folder_ + "new/deeper");
  app::SaveSnapshots(settings_, full_, small_, prompts_);
  EXPECT_TRUE(prompts_.Messages.empty());
  EXPECT_EQ(FilesIn(folder_ + "new/deeper"),
            (std::vector<std::string>{"Snapshot_full.bmp", "Snapshot_small.bmp"}));
}

TEST_F(SnapshotsTest, EmptyPictureWritesNoneOfItsFiles) {
  // A default-constructed picture is empty, so only the full picture's two files are written.
  const platform::Bitmap24 none;
  const app::TSnapshotResult result = app::SaveSnapshots(settings_, full_, none, prompts_);
  EXPECT_EQ(FilesIn(folder_ + "snaps"),
            (std::vector<std::string>{"Snapshot_full.bmp", "Snapshot_full.jpg"}));
  EXPECT_EQ(result.Files.size(), 2u);
}

TEST_F(SnapshotsTest, FailedWriteNamesTheFileAndLeavesTheOthersAlone) {
  // A first save fills the folder with all four files, so later comparisons can show which files
  // the failing save left untouched.
  app::SaveSnapshots(settings_, full_, small_, prompts_);
  const auto smallBefore = ReadAll(folder_ + "snaps/Snapshot_small.bmp");
  // A folder in place of the first file: its new picture cannot be renamed
  // over it.
  fs::remove(folder_ + "snaps/Snapshot_full.bmp");
  // A folder now stands where the first file of the writing order goes, so the second save must
  // fail on it.
  fs::create_directories(folder_ + "snaps/Snapshot_full.bmp/inside");
  try {
    app::SaveSnapshots(settings_, TestPicture(40, 30), TestPicture(30, 40), prompts_);
    ADD_FAILURE() << "the write must fail";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(folder_ + "snaps/Snapshot_full.bmp"),
              std::string::npos)
        << error.what();
  }
  // The small BMP comes after the full BMP in the writing order, so its old bytes must still be
  // there.
  EXPECT_EQ(ReadAll(folder_ + "snaps/Snapshot_small.bmp"), smallBefore)
      << "files after the failed one are not touched";
  EXPECT_EQ(FilesIn(folder_ + "snaps"),
            (std::vector<std::string>{"Snapshot_full.bmp", "Snapshot_full.jpg",
                                      "Snapshot_small.bmp", "Snapshot_small.jpg"}))
      << "no temporary left";
}

}  // namespace
