/*
 * Packs input and output option records into compact strings and back, storing only the fields
 * that differ from a default-constructed record. Each record kind has a field list visited through
 * member pointers, and a field's place in that list is its number in the packed form, so Pack and
 * Unpack must walk the same list in the same order. A packed string starts with one head byte for
 * FileName, followed by number and value pairs in ascending number order. Strings carry a length
 * prefix, and every other value is copied as raw bytes. TPackedOptionsShare hands out one shared
 * copy for as long as consecutive packed strings are equal.
 */
#include "engine/options/PackedOptions.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace engine {
namespace {

// Every packed field of a record, in a fixed order (the field's number in
// the packed string is its place here). FileName is packed on its own, and
// NextFreeName is no data. A field added to a record is added here too: the
// sizes below catch a record that grew without it.
template <typename Visit>
void InputFields(Visit&& visit) {
  using R = TInputOptions;
  // Numbers run from 0 in list order. Inserting or moving a field renumbers every later one, so
  // strings packed with the old order unpack into the wrong fields or fail.
  visit(&R::FileFormat);
  visit(&R::StartTime);
  visit(&R::ProgramID);
  visit(&R::ExtOptions);
  visit(&R::Reserved1);
  visit(&R::Reserved2);
}
// A new field changes sizeof and stops the build until it is listed and this number is updated.
static_assert(sizeof(TInputOptions) == 120, "a field of TInputOptions is missing in InputFields");

template <typename Visit>
void OutputFields(Visit&& visit) {
  using R = TOutputOptions;
  visit(&R::FileExt);
  visit(&R::FileFormat);
  visit(&R::PacketSize);
  visit(&R::MuxRate);
  visit(&R::MuxDelay);
  visit(&R::MuxPreload);
  visit(&R::AudioCodec);
  visit(&R::AudioPreset);
  visit(&R::DisableAudio);
  visit(&R::AudioVolume);
  visit(&R::AudioChannels);
  visit(&R::AudioSampleRate);
  visit(&R::AudioBitrate);
  visit(&R::AudioBitrateTolerance);
  visit(&R::AudioLanguage);
  visit(&R::AudioSyncMethod);
  visit(&R::AudioTag);
  visit(&R::VideoCodec);
  visit(&R::VideoPreset);
  visit(&R::DisableVideo);
  visit(&R::FrameRate);
  visit(&R::FrameSize);
  visit(&R::FrameAspectRatio);
  visit(&R::CropTop);
  visit(&R::CropBottom);
  visit(&R::CropLeft);
  visit(&R::CropRight);
  visit(&R::GroupPictureSize);
  visit(&R::VideoBitrate);
  visit(&R::VideoMaxRate);
  visit(&R::VideoMinRate);
  visit(&R::VideoBitrateTolerance);
  visit(&R::VideoBufSize);
  visit(&R::VideoSyncMethod);
  visit(&R::VideoTag);
  visit(&R::VideoFilters);
  visit(&R::VideoLanguage);
  visit(&R::SubtitleCodec);
  visit(&R::SubtitlePreset);
  visit(&R::DisableSubtitle);
  visit(&R::SubtitleLanguage);
  visit(&R::InputSync);
  visit(&R::CopyTimestamp);
  visit(&R::StartTime);
  visit(&R::Duration);
  visit(&R::Timestamp);
  visit(&R::Year);
  visit(&R::Track);
  visit(&R::Title);
  visit(&R::Author);
  visit(&R::Copyright);
  visit(&R::Comment);
  visit(&R::Album);
  visit(&R::Genre);
  visit(&R::Target);
  visit(&R::TargetType);
  visit(&R::NormType);
  visit(&R::CustomHook);
  visit(&R::Join);
  visit(&R::ExtOptions);
  visit(&R::Reserved1);
  visit(&R::Reserved2);
  visit(&R::KeepExistingFiles);
}
static_assert(sizeof(TOutputOptions) == 1016,
              "a field of TOutputOptions is missing in OutputFields");

// The first byte of a packed record.
constexpr unsigned char kFileNameIsTheFiles = 1;  // FileName equals the file's name
constexpr unsigned char kFileNameFollows = 2;     // FileName is the next value

// Numbers and flags are packed as their bytes, so that a value is compared
// and restored exactly (a float's every bit included).
template <typename T>
bool SameValue(const T& a, const T& b) {
  // A byte compare treats 0.0 and -0.0 as different and an identical NaN as equal, where == would
  // not.
  if constexpr (std::is_same_v<T, std::string>)
    return a == b;
  else
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// For example, 300 becomes 0xAC 0x02: 300 & 0x7f is 44, which with the high bit gives 0xAC, and
// 300 >> 7 is 2. Lengths under 128 take one byte.
void PutLength(std::string& out, std::size_t length) {
  // Seven bits a byte, the high bit set on every byte but the last.
  while (length >= 0x80) {
    out += static_cast<char>(0x80 | (length & 0x7f));
    length >>= 7;
  }
  out += static_cast<char>(length);
}

template <typename T>
void PutValue(std::string& out, const T& value) {
  if constexpr (std::is_same_v<T, std::string>) {
    PutLength(out, value.size());
    out += value;
  } else {
    static_assert(std::is_trivially_copyable_v<T>);
    // Bytes are written in the machine's own order and size, so they read back correctly only with
    // the same layout.
    out.append(reinterpret_cast<const char*>(&value), sizeof(T));
  }
}

// Reads forward over a borrowed string, which must outlive the reader. Every read checks the
// remaining length first and throws invalid_argument rather than run past the end.
class TReader {
 public:
  explicit TReader(const std::string& packed) : text_(packed) {}
  bool AtEnd() const { return pos_ == text_.size(); }
  unsigned char PeekByte() const {
    Need(1);
    return static_cast<unsigned char>(text_[pos_]);
  }
  unsigned char Byte() {
    const unsigned char byte = PeekByte();
    ++pos_;
    return byte;
  }
  template <typename T>
  void Value(T& value) {
    if constexpr (std::is_same_v<T, std::string>) {
      std::size_t length = 0;
      // Decodes the length written by PutLength. A shift past 56, meaning more than nine length
      // bytes, throws and bounds the loop.
      for (int shift = 0;; shift += 7) {
        if (shift > 56) Fail();
        const unsigned char byte = Byte();
        length |= static_cast<std::size_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) break;
      }
      Need(length);
      value.assign(text_, pos_, length);
      pos_ += length;
    } else {
      Need(sizeof(T));
      std::memcpy(&value, text_.data() + pos_, sizeof(T));
      pos_ += sizeof(T);
    }
  }

 private:
  void Need(std::size_t count) const {
    // The test is written as size minus pos, which cannot overflow for a huge decoded length
    // because pos never exceeds size.
    if (text_.size() - pos_ < count) Fail();
  }
  [[noreturn]] static void Fail() {
    throw std::invalid_argument("a packed option record is damaged");
  }

  const std::string& text_;
  std::size_t pos_ = 0;
};

template <typename Record, typename Fields>
std::string Pack(const Record& options, const std::string& fileName, Fields fields) {
  // A value-initialized record is the reference. Fields equal to it are left out, so an
  // all-default record packs to its head byte alone.
  const Record fresh{};
  std::string packed;
  // Equality with fileName is tested first, so an empty FileName with an empty fileName packs as 1
  // rather than 0.
  if (options.FileName == fileName) {
    packed += static_cast<char>(kFileNameIsTheFiles);
  } else if (options.FileName.empty()) {
    packed += '\0';
  } else {
    packed += static_cast<char>(kFileNameFollows);
    PutValue(packed, options.FileName);
  }
  unsigned number = 0;
  fields([&](auto member) {
    if (!SameValue(options.*member, fresh.*member)) {
      // The field number is written as one byte, followed by its value in the encoding that
      // TReader::Value reads back.
      packed += static_cast<char>(number);
      PutValue(packed, options.*member);
    }
    ++number;
  });
  return packed;
}

template <typename Record, typename Fields>
Record Unpack(const std::string& packed, const std::string& fileName, Fields fields) {
  Record options{};
  TReader reader(packed);
  const unsigned char head = reader.Byte();
  if (head == kFileNameIsTheFiles)
    options.FileName = fileName;
  else if (head == kFileNameFollows)
    reader.Value(options.FileName);
  else if (head != 0)
    throw std::invalid_argument("a packed option record is damaged");
  unsigned number = 0;
  fields([&](auto member) {
    // A pair is taken only when its number equals the field being visited, so pairs must come in
    // ascending order. Absent fields keep their defaults, and a duplicate or unknown number is
    // left unread and throws below.
    if (!reader.AtEnd() && reader.PeekByte() == number) {
      reader.Byte();
      reader.Value(options.*member);
    }
    ++number;
  });
  if (!reader.AtEnd()) throw std::invalid_argument("a packed option record is damaged");
  return options;
}

}  // namespace

std::string PackOptions(const TInputOptions& options, const std::string& fileName) {
  return Pack(options, fileName, [](auto visit) { InputFields(visit); });
}

std::string PackOptions(const TOutputOptions& options, const std::string& fileName) {
  return Pack(options, fileName, [](auto visit) { OutputFields(visit); });
}

TInputOptions UnpackInputOptions(const std::string& packed, const std::string& fileName) {
  return Unpack<TInputOptions>(packed, fileName, [](auto visit) { InputFields(visit); });
}

TOutputOptions UnpackOutputOptions(const std::string& packed, const std::string& fileName) {
  return Unpack<TOutputOptions>(packed, fileName, [](auto visit) { OutputFields(visit); });
}

std::shared_ptr<const std::string> TPackedOptionsShare::Share(std::string packed) {
  // Only the most recent string is remembered: A, A shares one allocation, but A, B, A makes
  // three. Holders of a replaced pointer keep their copy alive.
  if (!last_ || *last_ != packed) last_ = std::make_shared<const std::string>(std::move(packed));
  return last_;
}

}  // namespace engine
