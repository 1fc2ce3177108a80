/*
 * Loads frame hook modules as shared libraries and binds their Configure, Process and Release
 * entry points to one configured instance per "vhook" value. Create splits the value into
 * arguments, loads the library through a process-wide cache keyed by path, looks up the entry
 * points, and hands the arguments to Configure. Process then wraps each picture's planes for the
 * module, and the destructor calls Release. Library handles are never closed, so entry points stay
 * valid after any instance is destroyed.
 */
#include "engine/hooks/VideoHookModule.h"

#include <dlfcn.h>

#include <map>
#include <mutex>

#include "media/LibEntries.h"

namespace engine {
namespace {

// Modules stay loaded for the life of the process, remembered by path.
struct TLoadedModules {
  std::mutex Mutex;
  std::map<std::string, void*> Handles;
};

TLoadedModules& loadedModules() {
  static TLoadedModules modules;
  return modules;
}

// Handles are cached by the exact path text, so two spellings of one file get two entries. A
// failed load is not cached and is retried by the next call.
void* loadModule(const std::string& path) {
  TLoadedModules& modules = loadedModules();
  std::lock_guard lock(modules.Mutex);
  auto it = modules.Handles.find(path);
  if (it != modules.Handles.end()) return it->second;
  // RTLD_NOW resolves every symbol at load time, so a module with unresolved symbols fails here
  // rather than during a frame. RTLD_LOCAL keeps its symbols from serving other modules.
  void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = ::dlerror();
    media::lib::av_log(nullptr, AV_LOG_ERROR, "%s\n", error ? error : "cannot load module");
    return nullptr;
  }
  modules.Handles.emplace(path, handle);
  return handle;
}

}  // namespace

std::vector<std::string> SplitVideoHookArguments(const std::string& value) {
  const char separator = value.find('|') != std::string::npos ? '|' : ' ';
  std::vector<std::string> parts;
  std::string::size_type pos = 0;
  // Once kMaxVideoHookArguments parts are collected the rest of the value is dropped.
  while (pos < value.size() && static_cast<int>(parts.size()) < kMaxVideoHookArguments) {
    const std::string::size_type end = value.find(separator, pos);
    const std::string::size_type stop = end == std::string::npos ? value.size() : end;
    // An empty stretch is skipped: for "a||b", "a" is taken, the stretch between the two bars is
    // empty, then "b" is taken, giving two parts.
    if (stop > pos) parts.push_back(value.substr(pos, stop - pos));
    pos = stop + 1;
  }
  return parts;
}

int TVideoHookModule::Create(const std::string& value, std::unique_ptr<TVideoHookModule>& module) {
  std::unique_ptr<TVideoHookModule> created(new TVideoHookModule);
  created->arguments_ = SplitVideoHookArguments(value);
  if (created->arguments_.empty()) return -2;
  const std::string& path = created->arguments_.front();

  void* handle = loadModule(path);
  if (handle == nullptr) return -1;

  auto configure = reinterpret_cast<TVideoHookConfigure>(::dlsym(handle, "Configure"));
  created->process_ = reinterpret_cast<TVideoHookProcess>(::dlsym(handle, "Process"));
  created->release_ = reinterpret_cast<TVideoHookRelease>(::dlsym(handle, "Release"));
  if (created->process_ == nullptr) {
    media::lib::av_log(nullptr, AV_LOG_ERROR, "Failed to find Process entrypoint in %s\n",
                       path.c_str());
    return -2;
  }
  const int argc = static_cast<int>(created->arguments_.size());
  // Arguments after the path are only accepted when the module can take them through Configure.
  if (configure == nullptr && argc > 1) {
    media::lib::av_log(nullptr, AV_LOG_ERROR, "Failed to find Configure entrypoint in %s\n",
                       path.c_str());
    return -2;
  }
  // argv_ is built only after arguments_ is final, since the pointers into each string would
  // dangle if the vector grew later. Moving the unique_ptr does not move the object.
  for (std::string& argument : created->arguments_)
    created->argv_.push_back(argument.data());
  created->argv_.push_back(nullptr);
  // argc counts the path as argv[0]; argv ends with a null entry, so for "hook.so|x" Configure
  // gets argc 2 and argv {"hook.so", "x", null}.
  if (configure != nullptr && configure(&created->context_, argc, created->argv_.data()) != 0) {
    media::lib::av_log(nullptr, AV_LOG_ERROR, "Failed to Configure %s\n", path.c_str());
    created->release_ = nullptr;  // nothing was configured
    return -22;
  }
  module = std::move(created);
  return 0;
}

TVideoHookModule::~TVideoHookModule() {
  if (release_ != nullptr) release_(context_);
}

void TVideoHookModule::Process(std::uint8_t* const data[4], const int linesize[4], int pixelFormat,
                               int width, int height, std::int64_t pts) {
  TVideoHookPicture picture{};
  for (int i = 0; i < 4; ++i) {
    picture.data[i] = data[i];
    picture.linesize[i] = linesize[i];
  }
  process_(context_, &picture, pixelFormat, width, height, pts);
}

}  // namespace engine
