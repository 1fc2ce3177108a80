/*
 * Tests the process-wide library loader, FFLoader: the file name of each library kind, which kinds
 * each library set holds, and loading a set and binding its entry points. It also covers the
 * all-or-nothing rule, under which one failing file or symbol unloads every library, even those
 * loaded earlier by another set, and clears their entries. Other tests check the error texts, the
 * library folder with its fallback to the system, the folder's dependencies, NeededLibraries, the
 * codec lock and LoadCodecLibraries. Because every test shares the one loader, the fixture unloads
 * everything and clears the folder before and after each test. loadedObjects asks the dynamic
 * linker which files are mapped, so a test can tell where a library came from.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "media/FFmpegLoader.h"
#include "media/LibEntries.h"
#include "media/LibraryFile.h"

namespace {

namespace fs = std::filesystem;
using media::FFLoader;
using media::TLibraryKind;

// Nine kinds; the tests loop over them to check each kind against a set or against LibLoaded.
const TLibraryKind kAllKinds[] = {
    TLibraryKind::LibAVCodec,    TLibraryKind::LibAVDevice, TLibraryKind::LibAVFilter,
    TLibraryKind::LibAVFormat,   TLibraryKind::LibAVUtil,   TLibraryKind::LibSwScale,
    TLibraryKind::LibSwResample, TLibraryKind::LibC,        TLibraryKind::LibSDL};

// 0x1FF sets the nine lowest bits; the fixture passes this set to UnloadLibs so a test never
// inherits libraries loaded by another.
const media::TLibrarySet kEverything = media::TLibrarySet::fromBits(0x1FF);

// Each test starts from nothing loaded and no folder, in a temporary folder.
class Loader : public ::testing::Test {
 protected:
  // The loader outlives each test, so state left by an earlier test (loaded libraries, a folder)
  // is undone before anything else.
  void SetUp() override {
    FFLoader().UnloadLibs(kEverything);
    FFLoader().SetLibraryPath("");
    // The process id and test name keep the folders of concurrent test processes and of each test
    // apart.
    folder_ = fs::temp_directory_path() /
              ("tarvex-loader-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Old files from an interrupted run are removed first, so that no stale library can be loaded
    // from the folder.
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  // Libraries are unloaded before the folder is deleted, because some may have been loaded from
  // it.
  void TearDown() override {
    FFLoader().UnloadLibs(kEverything);
    FFLoader().SetLibraryPath("");
    fs::remove_all(folder_);
  }

  // dlopen rejects such a file, which makes loading fail at exactly that library.
  void writeGarbage(const std::string& name) {
    std::ofstream(folder_ / name) << "this is not a shared library";
  }

  fs::path folder_;
};

// Paths of every object the dynamic linker has loaded into the process.
std::set<std::string> loadedObjects() {
  std::set<std::string> names;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        // The main program is reported with an empty name, so it is skipped; returning 0 keeps the
        // iteration going over every object.
        if (info->dlpi_name && *info->dlpi_name)
          static_cast<std::set<std::string>*>(data)->insert(info->dlpi_name);
        return 0;
      },
      &names);
  return names;
}

// For example, the suffix "/libavcodec.so.59" matches
// "/usr/lib/x86_64-linux-gnu/libavcodec.so.59".
bool anyLoadedEndsWith(const std::string& suffix) {
  for (const std::string& name : loadedObjects())
    if (name.size() >= suffix.size() &&
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      return true;
  return false;
}

TEST(LoaderNames, FileNamesFollowTheInstalledMajorVersions) {
  using media::TFFmpegLoader;
  EXPECT_EQ(TFFmpegLoader::LibraryFileName(TLibraryKind::LibAVCodec), "libavcodec.so.59");
  EXPECT_EQ(TFFmpegLoader::LibraryFileName(TLibraryKind::LibAVDevice), "libavdevice.so.59");
  EXPECT_EQ(TFFmpegLoader::LibraryFileName(TLibraryKind::LibAVFilter), "libavfilter.so.8");
  EXPECT_EQ(TFFmpegLoader::LibraryFileName(TLibraryKind::LibAVFormat), "libavformat.so.59");
  EXPECT_EQ(TFFmpegLoader::LibraryFileName(TLibraryKind::LibAVUtil), "libavutil.so.57");
  EXPECT_EQ(TFFmpegLoader::LibraryFileName(TLibraryKind::LibSwScale), "libswscale.so.6");
  EXPECT_EQ(TFFmpegLoader::LibraryFileName(TLibraryKind::LibSwResample), "libswresample.so.4");
  EXPECT_EQ(TFFmpegLoader::LibraryFileName(TLibraryKind::LibC), "libc.so.6");
  EXPECT_EQ(TFFmpegLoader::LibraryFileName(TLibraryKind::LibSDL), "libSDL2-2.0.so.0");
}

TEST(LoaderNames, SetsHoldTheirKinds) {
  for (TLibraryKind kind : kAllKinds) {
    // The encoder set lacks avdevice and SDL; the player set lacks only avdevice.
    const bool inEncoder = kind != TLibraryKind::LibAVDevice && kind != TLibraryKind::LibSDL;
    EXPECT_EQ(media::EncoderLibraries.contains(kind), inEncoder) << static_cast<int>(kind);
    EXPECT_EQ(media::PlayerLibraries.contains(kind), kind != TLibraryKind::LibAVDevice);
  }
}

TEST_F(Loader, EncoderSetLoadsAndBindsEveryEntryPoint) {
  ASSERT_TRUE(FFLoader().LoadLibs(media::EncoderLibraries)) << FFLoader().LastErrorMessage();
  EXPECT_TRUE(FFLoader().LibsLoaded(media::EncoderLibraries));
  EXPECT_FALSE(FFLoader().LibLoaded(TLibraryKind::LibSDL));
  EXPECT_FALSE(FFLoader().LibLoaded(TLibraryKind::LibAVDevice));
  for (TLibraryKind kind : kAllKinds) {
    if (!media::EncoderLibraries.contains(kind)) continue;
    for (const media::TEntryPoint& entry : media::LibraryItem(kind).EntryPoints)
      EXPECT_NE(*entry.slot, nullptr) << entry.name;
  }
  // These three calls go through the bound pointers, so they show that the function and variable
  // entries point into the real library.
  EXPECT_EQ(AV_VERSION_MAJOR(media::lib::avcodec_version()), LIBAVCODEC_VERSION_MAJOR);
  EXPECT_EQ(std::string(media::lib::av_codec_ffversion).rfind("FFmpeg version", 0), 0u);
  EXPECT_NE(media::lib::avcodec_find_decoder(AV_CODEC_ID_H264), nullptr);
}

// With no entries, loading these two only checks that their files open; avdevice loads on its own,
// although neither set holds it.
TEST_F(Loader, CLibraryAndSdlLoadWithoutEntriesOfTheirOwnHere) {
  // The program calls nothing of the C library through the table, and this
  // test program has no player to register SDL's entries.
  EXPECT_TRUE(media::LibraryItem(TLibraryKind::LibC).EntryPoints.empty());
  EXPECT_TRUE(media::LibraryItem(TLibraryKind::LibSDL).EntryPoints.empty());
  ASSERT_TRUE(FFLoader().LoadLibs(media::PlayerLibraries)) << FFLoader().LastErrorMessage();
  EXPECT_TRUE(FFLoader().LibLoaded(TLibraryKind::LibC));
  EXPECT_TRUE(FFLoader().LibLoaded(TLibraryKind::LibSDL));
  EXPECT_TRUE(FFLoader().LoadLib(TLibraryKind::LibAVDevice)) << FFLoader().LastErrorMessage();
}

TEST_F(Loader, RegisteredEntryPointsAreBoundAllOrNothing) {
  void* slot = nullptr;
  const media::TEntryPoint entries[] = {{"SDL_Init", &slot, false},
                                        {"tarvex_no_such_function", &slot, false}};
  // The second name does not exist, so binding SDL must fail after SDL_Init was already resolved
  // into the same slot.
  media::RegisterEntryPoints(TLibraryKind::LibSDL, entries);
  EXPECT_FALSE(FFLoader().LoadLibs(media::PlayerLibraries));
  EXPECT_EQ(FFLoader().LastErrorMessage().rfind(
                "Load function tarvex_no_such_function@libSDL2-2.0.so.0 error: ", 0),
            0u)
      << FFLoader().LastErrorMessage();
  // Failure undoes the whole set: the slot that was bound is reset, and libraries loaded before
  // SDL, such as avcodec, are unloaded.
  EXPECT_EQ(slot, nullptr);  // the set is unloaded and unbound again
  EXPECT_FALSE(FFLoader().LibLoaded(TLibraryKind::LibAVCodec));

  media::RegisterEntryPoints(TLibraryKind::LibSDL, std::span<const media::TEntryPoint>(entries, 1));
  ASSERT_TRUE(FFLoader().LoadLibs(media::PlayerLibraries)) << FFLoader().LastErrorMessage();
  EXPECT_NE(slot, nullptr);
  // Registering entries for SDL while it is loaded throws; after the unload below, the same call
  // succeeds.
  EXPECT_THROW(media::RegisterEntryPoints(TLibraryKind::LibSDL, {}), std::logic_error);
  FFLoader().UnloadLibs(media::PlayerLibraries);
  EXPECT_EQ(slot, nullptr);
  // Restores SDL's empty table so that later tests load SDL without these entries.
  media::RegisterEntryPoints(TLibraryKind::LibSDL, {});
}

TEST_F(Loader, RepeatedLoadsKeepTheLibrariesAndUnloadClearsTheTable) {
  ASSERT_TRUE(FFLoader().LoadLibs(media::EncoderLibraries));
  // A repeated load of a loaded set leaves the library and its bound pointers as they are.
  auto* const versionEntry = media::lib::avcodec_version;
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(FFLoader().LoadLibs(media::EncoderLibraries));
  EXPECT_EQ(media::lib::avcodec_version, versionEntry);
  // Unloading one library clears both its function and its variable entries but leaves the rest of
  // the set loaded; the next LoadLibs reloads only what is missing.
  FFLoader().UnloadLib(TLibraryKind::LibAVCodec);
  EXPECT_FALSE(FFLoader().LibLoaded(TLibraryKind::LibAVCodec));
  EXPECT_EQ(media::lib::avcodec_version, nullptr);
  EXPECT_EQ(media::lib::av_codec_ffversion, nullptr);
  EXPECT_TRUE(FFLoader().LibLoaded(TLibraryKind::LibAVFormat));
  ASSERT_TRUE(FFLoader().LoadLibs(media::EncoderLibraries));
  EXPECT_NE(media::lib::avcodec_version, nullptr);
}

TEST_F(Loader, EmptySetIsACallerError) {
  // An empty set is rejected by each of the three calls rather than treated as trivially done.
  EXPECT_THROW(FFLoader().LoadLibs({}), std::logic_error);
  EXPECT_THROW(FFLoader().UnloadLibs({}), std::logic_error);
  EXPECT_THROW(FFLoader().LibsLoaded({}), std::logic_error);
}

TEST_F(Loader, BrokenFileInTheFolderFailsTheWholeSet) {
  // avutil is loaded alone first, so the test shows that a failing set also unloads what was
  // loaded before it.
  ASSERT_TRUE(FFLoader().LoadLib(TLibraryKind::LibAVUtil));
  writeGarbage("libavformat.so.59");
  FFLoader().SetLibraryPath(folder_.string());
  EXPECT_FALSE(FFLoader().LoadLibs(media::EncoderLibraries));
  const std::string expected =
      "Load library " + (folder_ / "libavformat.so.59").string() + " error: ";
  EXPECT_EQ(FFLoader().LastErrorMessage().rfind(expected, 0), 0u) << FFLoader().LastErrorMessage();
  for (TLibraryKind kind : kAllKinds)
    EXPECT_FALSE(FFLoader().LibLoaded(kind)) << static_cast<int>(kind);
  // av_malloc belongs to avutil, so its entry must be cleared as well.
  EXPECT_EQ(media::lib::av_malloc, nullptr);
}

TEST_F(Loader, FailingSdlUnloadsLibrariesLoadedEarlierByAnotherSet) {
  ASSERT_TRUE(FFLoader().LoadLibs(media::EncoderLibraries));
  writeGarbage("libSDL2-2.0.so.0");
  // The trailing slash is accepted; the check below uses find, so it does not depend on how the
  // folder and the name are joined.
  FFLoader().SetLibraryPath(folder_.string() + "/");
  EXPECT_FALSE(FFLoader().LoadLibs(media::PlayerLibraries));
  EXPECT_NE(FFLoader().LastErrorMessage().find("libSDL2-2.0.so.0 error: "), std::string::npos)
      << FFLoader().LastErrorMessage();
  for (TLibraryKind kind : kAllKinds)
    EXPECT_FALSE(FFLoader().LibLoaded(kind));

  // The text stays after a later success.
  const std::string failure = FFLoader().LastErrorMessage();
  FFLoader().SetLibraryPath("");
  ASSERT_TRUE(FFLoader().LoadLibs(media::PlayerLibraries));
  EXPECT_EQ(FFLoader().LastErrorMessage(), failure);
}

TEST_F(Loader, LibraryWithoutTheEntryPointsIsUnloadedWithTheFunctionText) {
  // The stub opens as a library but lacks swscale's symbols, so the failure comes from binding,
  // and its text carries dlerror's "undefined symbol".
  fs::copy_file(TARVEX_STUB_LIBRARY, folder_ / "libswscale.so.6");
  FFLoader().SetLibraryPath(folder_.string());
  EXPECT_FALSE(FFLoader().LoadLibs(media::EncoderLibraries));
  const std::string text = FFLoader().LastErrorMessage();
  EXPECT_EQ(text.rfind("Load function swscale_version@libswscale.so.6 error: ", 0), 0u) << text;
  EXPECT_NE(text.find("undefined symbol"), std::string::npos) << text;
  for (TLibraryKind kind : kAllKinds)
    EXPECT_FALSE(FFLoader().LibLoaded(kind));
  // The file from the folder is no longer mapped after the failure.
  EXPECT_FALSE(anyLoadedEndsWith(folder_.string() + "/libswscale.so.6"));
}

TEST_F(Loader, MissingVariableGivesTheVariableText) {
  void* handle = ::dlopen(TARVEX_STUB_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr);
  void* function = nullptr;
  void* variable = nullptr;
  const media::TEntryPoint entries[] = {{"tarvex_stub_function", &function, false},
                                        {"tarvex_stub_table", &variable, true}};
  try {
    // The name is used only in the error text; the flag true in the second entry selects the "Load
    // variable" wording.
    media::BindEntryPoints(handle, "stub.so", entries);
    ADD_FAILURE() << "binding succeeded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Load variable tarvex_stub_table@stub.so error: ", 0), 0u)
        << e.what();
  }
  // BindEntryPoints itself does not reset slots it has already bound; the undoing seen in other
  // tests is done by the loader.
  EXPECT_NE(function, nullptr);  // entries before the missing one were resolved
  ::dlclose(handle);
}

TEST_F(Loader, FolderWithoutTheFileFallsBackToTheSystem) {
  FFLoader().SetLibraryPath(folder_.string());
  ASSERT_TRUE(FFLoader().LoadLibs(media::EncoderLibraries)) << FFLoader().LastErrorMessage();
  // The folder lacks the file, so the system's copy is loaded under the plain name.
  EXPECT_TRUE(anyLoadedEndsWith("/libavcodec.so.59"));
}

TEST_F(Loader, FolderCopiesAndTheirDependenciesAreLoadedFromTheFolder) {
  // A private copy of swscale and of the avutil it needs.
  const fs::path system = "/usr/lib/x86_64-linux-gnu";
  // An avutil already mapped into the process would be reused for swscale's dependency, and the
  // folder's copy would then never load.
  if (anyLoadedEndsWith("libavutil.so.57")) GTEST_SKIP() << "needs a process without avutil";
  fs::copy_file(system / "libswscale.so.6", folder_ / "libswscale.so.6");
  fs::copy_file(system / "libavutil.so.57", folder_ / "libavutil.so.57");
  // NeededLibraries lists the names the file declares as needed; avutil must be among them, or the
  // test would prove nothing.
  const auto needed = media::NeededLibraries((folder_ / "libswscale.so.6").string());
  ASSERT_NE(std::find(needed.begin(), needed.end(), "libavutil.so.57"), needed.end());

  FFLoader().SetLibraryPath(folder_.string());
  ASSERT_TRUE(FFLoader().LoadLib(TLibraryKind::LibSwScale)) << FFLoader().LastErrorMessage();
  const auto objects = loadedObjects();
  EXPECT_TRUE(objects.count((folder_ / "libswscale.so.6").string()));
  EXPECT_TRUE(objects.count((folder_ / "libavutil.so.57").string()));
  // The dependency was taken from the folder, not from the system directory.
  EXPECT_FALSE(objects.count((system / "libavutil.so.57").string()));
  EXPECT_GT(media::lib::swscale_version(), 0u);
}

TEST(LibraryFile, NeededLibrariesOfGarbageIsEmpty) {
  // A missing file, or one that is no shared library, gives an empty list instead of an error.
  EXPECT_TRUE(media::NeededLibraries("/nonexistent/file.so").empty());
  EXPECT_TRUE(media::NeededLibraries("/proc/self/status").empty());
  const auto needed = media::NeededLibraries("/usr/lib/x86_64-linux-gnu/libavcodec.so.59");
  EXPECT_NE(std::find(needed.begin(), needed.end(), "libavutil.so.57"), needed.end());
}

TEST(CodecLock, IsOneProcessWideLock) {
  // Every call returns the same mutex.
  EXPECT_EQ(&media::CodecLock(), &media::CodecLock());
  std::lock_guard lock(media::CodecLock());
  EXPECT_FALSE(media::CodecLock().try_lock());
}

TEST_F(Loader, LoadCodecLibrariesCopiesTheFailureText) {
  writeGarbage("libavcodec.so.59");
  std::string componentText;
  // On failure, LoadCodecLibraries copies the loader's text and leaves the folder set as the
  // library path.
  EXPECT_FALSE(media::LoadCodecLibraries(folder_.string(), media::EncoderLibraries, componentText));
  EXPECT_EQ(componentText, FFLoader().LastErrorMessage());
  EXPECT_EQ(FFLoader().LibraryPath(), folder_.string());
  // The text is cleared here, so the check below shows that success adds nothing to it.
  componentText.clear();
  fs::remove(folder_ / "libavcodec.so.59");
  EXPECT_TRUE(media::LoadCodecLibraries(folder_.string(), media::EncoderLibraries, componentText));
  EXPECT_TRUE(componentText.empty());
}

}  // namespace
