/*
 * Test helpers that tie a change to an object's life: a unique temporary folder that is deleted
 * with its contents, and an environment variable that is set and later restored or unset. Two
 * functions also write and read a whole file as raw bytes. Both classes forbid copying, so exactly
 * one object undoes each change.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace profiles_test {

// A fresh folder below the system's temporary folder, removed with the object.
class TempFolder {
 public:
  // mkdtemp fills in the trailing X's in place and creates the folder with owner-only access;
  // string::data() is writable since C++17. If creation fails, the whole test run aborts rather
  // than leaving path_ empty.
  TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tarvex-profiles-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    // Errors go into ec and are ignored, so the destructor never throws. Owner permissions are
    // added back to the top folder only, so a test that made that folder read-only does not stop
    // its removal.
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // Only joins the path with a slash; no file is created.
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Sets an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    // The old value is copied into old_ at once, because the setenv below may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv(name)) {
      hadOld_ = true;
      old_ = old;
    }
    ::setenv(name, value.c_str(), 1);
  }
  // An old value that was set but empty counts as present and is restored, not unset.
  ~ScopedEnv() {
    if (hadOld_)
      ::setenv(name_, old_.c_str(), 1);
    else
      ::unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name passed in must outlive the object.
  const char* name_;
  bool hadOld_ = false;
  std::string old_;
};

// Creates the file or truncates it; a failure to open or write is silent.
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A missing file reads as an empty string, just like an empty file.
inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

}  // namespace profiles_test
