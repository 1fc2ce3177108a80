// PackedOptions: option records kept as the fields that differ from a fresh record.
#pragma once

// A queued task keeps its option records until its run begins; a list of
// thousands of files would hold a thousand-byte record per file, most of it
// empty strings and unset numbers. Packed, a record is the fields that differ
// from a fresh one (InitInputOptions / InitOutputOptions), one after another
// in a byte string; its FileName is left out when it is the name of the file
// the record belongs to. The tasks of one run mostly carry the same options
// (one profile, one job), so that their packed records are equal and can be
// shared (TPackedOptionsShare).
//
// A callback (TOutputOptions::NextFreeName) is no data and is not packed: the
// caller keeps it beside the packed record and gives it back on unpacking.

#include <memory>
#include <string>

#include "engine/options/FFmpegOptions.h"

namespace engine {

std::string PackOptions(const TInputOptions& options, const std::string& fileName);
std::string PackOptions(const TOutputOptions& options, const std::string& fileName);

// The records back, field for field as they were packed (NextFreeName left
// empty). Throws std::invalid_argument for a string that PackOptions did not
// make.
TInputOptions UnpackInputOptions(const std::string& packed, const std::string& fileName);
TOutputOptions UnpackOutputOptions(const std::string& packed, const std::string& fileName);

// Hands out one shared string for equal packed records that follow each
// other: a run of files with one profile and one job keeps its options once.
class TPackedOptionsShare {
 public:
  std::shared_ptr<const std::string> Share(std::string packed);
  void Clear() { last_.reset(); }

 private:
  std::shared_ptr<const std::string> last_;
};

}  // namespace engine
