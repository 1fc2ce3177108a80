/*
 * Lets the media libraries open files whose UTF-8 names the locale's character set cannot carry.
 * ToLibraryName either converts a name to the locale encoding or prefixes it with "unicode:utf8:",
 * and FromLibraryName undoes either. A prefixed name opens through the "unicode" protocol, whose
 * callbacks work on a POSIX descriptor kept in priv_data. Protocols sit in a mutex-guarded
 * registry walked by ProtocolNext.
 */
#include "media/UnicodeProtocol.h"

#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

#include "media/LibEntries.h"

namespace media {
namespace {

constexpr char kUnicodePrefix[] = "unicode:utf8:";
constexpr std::size_t kUnicodePrefixLength = sizeof(kUnicodePrefix) - 1;

// Converts between encodings; nullopt when a character cannot be converted.
std::optional<std::string> convert(const std::string& text, const char* to, const char* from) {
  iconv_t cd = ::iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  // Four output bytes per input byte plus a margin usually fit in one pass. When the buffer fills,
  // iconv reports E2BIG; the part produced so far is kept and the loop runs again with the buffer
  // emptied.
  std::vector<char> buffer(text.size() * 4 + 16);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = buffer.data();
    std::size_t outLeft = buffer.size();
    const std::size_t r = ::iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out.append(buffer.data(), buffer.size() - outLeft);
    // Any error other than a full buffer, such as an invalid or incomplete sequence, drops the
    // whole result.
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  ::iconv_close(cd);
  if (!ok) return std::nullopt;
  return out;
}

const char* localeCodeset() {
  return ::nl_langinfo(CODESET);
}

bool isProtocolAddress(const std::string& name) {
  const auto colon = name.find(':');
  if (colon == std::string::npos) return false;
  static const std::string kKnown = ":unicode:stream:gopher:http:pipe:rtp:tcp:udp:";
  return kKnown.find(":" + name.substr(0, colon) + ":") != std::string::npos;
}

// ---- the "unicode" protocol -------------------------------------------

int unicodeOpen(TProtocolContext* context, const char* address, int flags) {
  std::string name(address);
  // Drop "unicode:" and "utf8:".
  for (int i = 0; i < 2; ++i) {
    const auto colon = name.find(':');
    // Only the first two colons are removed, so the path itself may hold further colons; an
    // address with fewer than two gives -2.
    if (colon == std::string::npos) return -2;
    name.erase(0, colon + 1);
  }
  int mode = O_RDONLY;
  // Read-write is checked before write-only. Both create and truncate the file, and the process's
  // umask narrows the 0666 mode.
  if (flags & kProtocolReadWrite)
    mode = O_RDWR | O_CREAT | O_TRUNC;
  else if (flags & kProtocolWriteOnly)
    mode = O_WRONLY | O_CREAT | O_TRUNC;
  const int fd = ::open(name.c_str(), mode | O_CLOEXEC, 0666);
  if (fd < 0) return -2;
  // The descriptor lives in the pointer field itself, and descriptor() casts it back for each
  // later call.
  context->priv_data = reinterpret_cast<void*>(static_cast<std::intptr_t>(fd));
  return 0;
}

int descriptor(TProtocolContext* context) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(context->priv_data));
}

int unicodeRead(TProtocolContext* context, std::uint8_t* buffer, int size) {
  ssize_t n;
  do
    n = ::read(descriptor(context), buffer, static_cast<std::size_t>(size));
  while (n < 0 && errno == EINTR);
  // Interrupted reads are retried; 0 means end of file, and any other failure becomes -1.
  return n < 0 ? -1 : static_cast<int>(n);
}

int unicodeWrite(TProtocolContext* context, const std::uint8_t* buffer, int size) {
  int written = 0;
  // Short writes continue from where they stopped, so for a positive size the result is either -1
  // or the full size.
  while (written < size) {
    const ssize_t n =
        ::write(descriptor(context), buffer + written, static_cast<std::size_t>(size - written));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    written += static_cast<int>(n);
  }
  return written;
}

std::int64_t unicodeSeek(TProtocolContext* context, std::int64_t position, int whence) {
  const int fd = descriptor(context);
  // The size query answers from fstat without moving the file position.
  if (whence == kProtocolSeekSize) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::int64_t>(st.st_size) : -1;
  }
  int origin;
  switch (whence) {
    case 0:
      origin = SEEK_SET;
      break;
    case 1:
      origin = SEEK_CUR;
      break;
    case 2:
      origin = SEEK_END;
      break;
    default:
      return -1;
  }
  const off_t result = ::lseek(fd, static_cast<off_t>(position), origin);
  return result < 0 ? -1 : static_cast<std::int64_t>(result);
}

int unicodeClose(TProtocolContext* context) {
  const int result = ::close(descriptor(context));
  context->priv_data = nullptr;
  return result;
}

const TCustomProtocol kUnicodeProtocol = {"unicode",    unicodeOpen, unicodeRead,
                                          unicodeWrite, unicodeSeek, unicodeClose};

struct Registry {
  std::mutex mutex;
  std::vector<const TCustomProtocol*> protocols;
};

Registry& registry() {
  static Registry r;
  return r;
}

}  // namespace

bool NeedsUnicodeName(const std::string& name) {
  if (isProtocolAddress(name)) return false;
  auto local = convert(name, localeCodeset(), "UTF-8");
  // A name the locale cannot encode, or a codeset conversion that cannot be opened, needs the
  // prefix. Otherwise the trip back to UTF-8 must give the same bytes.
  if (!local) return true;
  auto back = convert(*local, "UTF-8", localeCodeset());
  return !back || *back != name;
}

std::string ToLibraryName(const std::string& name) {
  std::string result;
  if (NeedsUnicodeName(name)) {
    result = kUnicodePrefix + name;
  } else {
    result = convert(name, localeCodeset(), "UTF-8").value_or(name);
  }
  // The limit applies to the name as handed to the libraries, prefix included; only the first 64
  // bytes of the name go into the message.
  if (result.size() > kMaxLibraryNameBytes)
    throw std::length_error("File name too long (more than 2047 bytes): " + name.substr(0, 64) +
                            "...");
  return result;
}

std::string FromLibraryName(const std::string& libraryName) {
  // The prefix is stripped only when something follows it. Any other name is converted from the
  // locale encoding, or returned unchanged when that fails.
  if (libraryName.size() > kUnicodePrefixLength &&
      libraryName.compare(0, kUnicodePrefixLength, kUnicodePrefix) == 0)
    return libraryName.substr(kUnicodePrefixLength);
  return convert(libraryName, "UTF-8", localeCodeset()).value_or(libraryName);
}

const TCustomProtocol* ProtocolNext(const TCustomProtocol* previous) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  // Null starts the walk; otherwise the entry after the first one equal to previous is returned.
  // The last entry, or an unregistered pointer, ends the walk with nullptr. Each call locks on its
  // own.
  if (!previous) return r.protocols.empty() ? nullptr : r.protocols.front();
  for (std::size_t i = 0; i + 1 < r.protocols.size(); ++i)
    if (r.protocols[i] == previous) return r.protocols[i + 1];
  return nullptr;
}

void RegisterProtocol(const TCustomProtocol* protocol) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.protocols.push_back(protocol);
}

const TCustomProtocol* FindProtocolFor(const std::string& address) {
  const auto colon = address.find(':');
  if (colon == std::string::npos) return nullptr;
  // Matching is exact and case-sensitive on the text before the first colon, so "unicode:utf8:/a"
  // finds the "unicode" entry.
  const std::string prefix = address.substr(0, colon);
  for (const TCustomProtocol* p = ProtocolNext(nullptr); p; p = ProtocolNext(p))
    if (prefix == p->name) return p;
  return nullptr;
}

void RegisterUnicodeProtocol() {
  // Registration needs the format library's entries bound. Once a protocol named "unicode" is
  // registered, calling again does nothing.
  if (!lib::avio_alloc_context)
    throw std::logic_error("RegisterUnicodeProtocol: LibAVFormat is not bound");
  for (const TCustomProtocol* p = ProtocolNext(nullptr); p; p = ProtocolNext(p))
    if (std::strcmp(p->name, "unicode") == 0) return;
  RegisterProtocol(&kUnicodeProtocol);
}

const TCustomProtocol& UnicodeProtocol() {
  return kUnicodeProtocol;
}

}  // namespace media
