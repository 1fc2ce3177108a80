// The "unicode:" addresses for file names the locale cannot carry.
#pragma once

#include <cstdint>
#include <string>

namespace media {

// File names inside the program are UTF-8. A name that the locale's byte
// encoding cannot carry unchanged reaches the codec libraries as the address
// "unicode:utf8:" + name, served by the "unicode" protocol below.

// True when the name must travel as a "unicode:" address. Names that begin
// with a known protocol prefix ("http:", "pipe:", ...) never do.
bool NeedsUnicodeName(const std::string& name);

// The name as handed to the libraries: "unicode:utf8:" + name when needed,
// else the name in the locale's encoding. Names whose result would exceed
// kMaxLibraryNameBytes throw std::length_error.
std::string ToLibraryName(const std::string& name);
inline constexpr std::size_t kMaxLibraryNameBytes = 2047;

// The reverse of ToLibraryName.
std::string FromLibraryName(const std::string& libraryName);

// Open flags of a protocol: the old generation's bits.
inline constexpr int kProtocolReadOnly = 0;
inline constexpr int kProtocolWriteOnly = 1;
inline constexpr int kProtocolReadWrite = 2;
// Seek request for the size of the resource.
inline constexpr int kProtocolSeekSize = 0x10000;

struct TProtocolContext {
  void* priv_data = nullptr;
};

// A protocol served by the program itself: the operations the libraries call
// for every address that begins with the protocol's name and ":".
struct TCustomProtocol {
  const char* name;
  int (*url_open)(TProtocolContext* context, const char* address, int flags);
  int (*url_read)(TProtocolContext* context, std::uint8_t* buffer, int size);
  int (*url_write)(TProtocolContext* context, const std::uint8_t* buffer, int size);
  std::int64_t (*url_seek)(TProtocolContext* context, std::int64_t position, int whence);
  int (*url_close)(TProtocolContext* context);
};

// The registered protocols: iteration from nullptr, registration, lookup of
// the protocol that serves an address (nullptr when none does).
const TCustomProtocol* ProtocolNext(const TCustomProtocol* previous);
void RegisterProtocol(const TCustomProtocol* protocol);
const TCustomProtocol* FindProtocolFor(const std::string& address);

// Registers the "unicode" protocol unless it is registered already.
// Requires avformat to be bound.
void RegisterUnicodeProtocol();

// The "unicode" protocol record.
const TCustomProtocol& UnicodeProtocol();

}  // namespace media
