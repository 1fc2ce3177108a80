#pragma once

// The job record of one source file: what the user decided for that file
// (trim range, crop margins, aspect mode, picture effects, watermark items).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editors {
struct TWmRec;
}

namespace app {

struct TlvFilesRecord {
  std::string SourceFile;         // full path; equals the row's caption
  std::string DestFile;           // destination computed when the file was added (display only)
  std::int32_t SourceLength = 0;  // whole seconds, truncated
  std::int64_t TrimStart = 0;     // µs; 0 = from the beginning
  std::int64_t TrimLength = 0;    // µs; 0 = to the end
  std::string ZoomMode;           // "full", "lbox", "pan" or "center"
  std::int32_t CropTop = 0;       // source pixels, even
  std::int32_t CropLeft = 0;
  std::int32_t CropBottom = 0;
  std::int32_t CropRight = 0;
  std::int32_t ViewCropTop = 0;  // margins as entered in the crop editor's picture
  std::int32_t ViewCropLeft = 0;
  std::int32_t ViewCropBottom = 0;
  std::int32_t ViewCropRight = 0;
  std::vector<std::shared_ptr<editors::TWmRec>> WaterMarks;
  std::int32_t Brightness = 255;  // 255 = unchanged
  std::int32_t Contrast = 0;      // 0 = unchanged
  std::int32_t Saturation = 255;  // 255 = unchanged
  std::int32_t Exposure = 0;      // 0 = none
  bool ProcessText = false;       // kept for the crop editor only
  bool ProcessImage = false;      // kept for the crop editor only
};

}  // namespace app
