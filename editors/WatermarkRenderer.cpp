/*
 * Burns effects and watermark items into frames in two steps. Describe turns the settings into a
 * BitmapWork: Rows sweeps the effect tables band by band, and Whole draws the showing items in
 * list order. Render describes the work and then runs it on the whole frame. TState keeps what
 * lasts between frames: the effects pass, up to 32 text boxes, pictures by path with the file
 * stamp they were read at, and the warnings already given.
 */
#include "editors/WatermarkRenderer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "editors/BmpPicture.h"
#include "editors/EffectTables.h"
#include "editors/WatermarkText.h"

namespace editors {
namespace {

// Text boxes kept at most; the oldest is dropped first.
constexpr std::size_t kTextBoxesKept = 32;
// The largest text box drawn (pixels of its part up to the frame's right and
// bottom edges).
constexpr std::int64_t kLargestTextBox = std::int64_t{1} << 26;

// The file state a cached picture was read from.
struct TFileStamp {
  // Size -1 matches no stat result, so a new entry, or one reset after an error, always makes the
  // next Picture call read the file.
  off_t Size = -1;
  std::int64_t ModifiedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};

struct TPicture {
  TFileStamp Stamp;
  bool Ok = false;
  std::string Error;
  platform::Bitmap24 Bitmap;
  std::vector<std::uint8_t> Alpha;  // PNG pictures with transparency; else empty
};

// Copies the frame's pixels under a box at (left, top) into box; the parts
// of the box outside the frame are left as they are (the blend skips them).
void copyUnderlay(const platform::Bitmap24& frame, platform::Bitmap24& box, int left, int top) {
  // The box's overlap with the frame in frame coordinates. With left -4, a 10-pixel box and a
  // 100-pixel frame, x runs from 0 to 6 and lands at box column 4.
  const int x0 = std::max(left, 0);
  const int y0 = std::max(top, 0);
  const int x1 = std::min(left + box.width(), frame.width());
  const int y1 = std::min(top + box.height(), frame.height());
  if (x1 <= x0 || y1 <= y0) return;
  const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
  for (int y = y0; y < y1; ++y)
    std::memcpy(box.scanLine(y - top) + (x0 - left) * 3, frame.scanLine(y) + x0 * 3, bytes);
}

// True when the rectangle shares no pixel with the frame; position plus size is summed in 64 bits
// because it can leave the int range.
bool outsideFrame(const platform::Bitmap24& frame, int left, int top, int width, int height) {
  return left >= frame.width() || top >= frame.height() ||
         static_cast<std::int64_t>(left) + width <= 0 ||
         static_cast<std::int64_t>(top) + height <= 0;
}

}  // namespace

struct TWatermarkRenderer::TState {
  std::function<void(const std::string&)> Warn;
  TEffectsPass Effects;
  std::vector<std::unique_ptr<TTextBox>> TextBoxes;  // in the order made
  platform::Bitmap24 Underlay;
  std::map<std::string, TPicture> Pictures;
  // Holds both the image paths that Skip adds and the text keys that start with a newline, so each
  // warning is given at most once for the renderer's life.
  std::set<std::string> Warned;

  // The items of the frame being described, in list order, with the
  // picture of an image item as it was when the frame was described.
  std::vector<std::pair<const TWmRec*, const TPicture*>> Showing;

  void DrawText(platform::Bitmap24& frame, const TWmRec& placed);
  void DrawImage(platform::Bitmap24& frame, const TWmRec& item, const TPicture& picture);
  const TPicture& Picture(const std::string& path);
  void Skip(const std::string& path, const std::string& reason);
};

void TWatermarkRenderer::TState::DrawText(platform::Bitmap24& frame, const TWmRec& placed) {
  if (placed.TextWidth <= 0 || placed.TextHeight <= 0) return;
  if (outsideFrame(frame, placed.TextLeft, placed.TextTop, placed.TextWidth, placed.TextHeight))
    return;
  if (!TextDrawingAvailable()) {
    if (Warned.insert("\ntext").second && Warn)
      Warn("Watermark text \"" + placed.Text +
           "\" is left out: drawing text needs a QGuiApplication in the program.");
    return;
  }
  // The text is laid out from the box's top-left corner, so the part of the
  // box beyond the frame's right and bottom edges can go unmade.
  TWmRec item = placed;
  // Clipping only shrinks the box: with a 640-pixel frame, TextLeft 600 and TextWidth 100 make a
  // box 40 wide, and a negative TextLeft leaves the width as it is.
  item.TextWidth = static_cast<std::int32_t>(
      std::min<std::int64_t>(item.TextWidth, std::int64_t{frame.width()} - item.TextLeft));
  item.TextHeight = static_cast<std::int32_t>(
      std::min<std::int64_t>(item.TextHeight, std::int64_t{frame.height()} - item.TextTop));
  // The limit applies to the clipped area, but the warning names the unclipped size; its key
  // includes the text, so each text warns once.
  if (std::int64_t{item.TextWidth} * item.TextHeight > kLargestTextBox) {
    if (Warned.insert("\nlarge:" + placed.Text).second && Warn)
      Warn("Watermark text \"" + placed.Text + "\" is left out: its box of " +
           std::to_string(placed.TextWidth) + "x" + std::to_string(placed.TextHeight) +
           " pixels is too large.");
    return;
  }
  auto found = std::find_if(TextBoxes.begin(), TextBoxes.end(),
                            [&](const auto& box) { return box->Matches(item); });
  if (found == TextBoxes.end()) {
    // At 32 boxes the front one, the oldest made, is erased before the new box is added; the
    // search above uses the clipped copy of the item.
    if (TextBoxes.size() >= kTextBoxesKept) TextBoxes.erase(TextBoxes.begin());
    TextBoxes.push_back(std::make_unique<TTextBox>(item));
    found = TextBoxes.end() - 1;
  }
  const TTextBox& box = **found;
  // Underlay is shared by every text item. It is resized and refilled from the frame only for
  // boxes without a background, but it is passed to Compose either way.
  if (!item.BackOn) {
    Underlay.setSize(item.TextWidth, item.TextHeight);
    copyUnderlay(frame, Underlay, item.TextLeft, item.TextTop);
  }
  BlendBitmap(frame, box.Compose(Underlay), item.TextLeft, item.TextTop, item.TextOpacity);
}

void TWatermarkRenderer::TState::Skip(const std::string& path, const std::string& reason) {
  if (!Warned.insert(path).second || !Warn) return;
  Warn("Watermark image \"" + path + "\" is left out: the file " + reason + ".");
}

const TPicture& TWatermarkRenderer::TState::Picture(const std::string& path) {
  TPicture& picture = Pictures[path];
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    picture = TPicture{};
    picture.Error = errno == ENOENT ? std::string("does not exist")
                                    : std::string("cannot be read: ") + std::strerror(errno);
    return picture;
  }
  if (S_ISDIR(info.st_mode)) {
    picture = TPicture{};
    picture.Error = "is a folder, not a picture";
    return picture;
  }
  const TFileStamp stamp{info.st_size, static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 +
                                           info.st_mtim.tv_nsec};
  // An unchanged size and time reuse the entry as it is, a failed read included, without opening
  // the file again.
  if (picture.Stamp == stamp) return picture;
  picture.Stamp = stamp;
  picture.Error.clear();
  picture.Ok = ReadWatermarkPicture(path, picture.Bitmap, picture.Alpha, picture.Error);
  if (!picture.Ok) {
    picture.Bitmap = platform::Bitmap24();
    picture.Alpha.clear();
  }
  return picture;
}

void TWatermarkRenderer::TState::DrawImage(platform::Bitmap24& frame, const TWmRec& item,
                                           const TPicture& picture) {
  if (!picture.Ok) {
    Skip(item.ImageFile, picture.Error);
    return;
  }
  if (picture.Alpha.empty())
    BlendBitmap(frame, picture.Bitmap, item.ImageLeft, item.ImageTop, item.ImageOpacity);
  else
    BlendBitmapMasked(frame, picture.Bitmap, picture.Alpha.data(), item.ImageLeft, item.ImageTop,
                      item.ImageOpacity);
}

TWatermarkRenderer::TWatermarkRenderer(std::function<void(const std::string&)> warn)
    : state_(std::make_unique<TState>()) {
  state_->Warn = std::move(warn);
}

TWatermarkRenderer::~TWatermarkRenderer() = default;

// Effects run over every row before any item is drawn, so the items lie over the adjusted pixels
// and are not adjusted themselves.
void TWatermarkRenderer::Render(platform::Bitmap24& frame, std::int64_t ptsMicroseconds,
                                const TPictureEffects& effects, const std::vector<TWmRec>& items) {
  platform::BitmapWork work;
  Describe(work, frame.width(), frame.height(), ptsMicroseconds, effects, items);
  if (work.Rows) work.Rows(frame, 0, frame.height());
  if (work.Whole) work.Whole(frame);
}

void TWatermarkRenderer::Describe(platform::BitmapWork& work, int width, int height,
                                  std::int64_t ptsMicroseconds, const TPictureEffects& effects,
                                  const std::vector<TWmRec>& items) {
  work = platform::BitmapWork();
  TState& state = *state_;
  // Use returns false for neutral effects, which leaves Rows and Colours empty; the lambda holds
  // state by reference, so the renderer must still exist when it runs.
  if (state.Effects.Use(effects)) {
    work.Rows = [&state](platform::Bitmap24& frame, int top, int bottom) {
      return state.Effects.SweepRows(frame, top, bottom);
    };
    work.Colours = &state.Effects.Tables();
  }

  // The rows an item may cover, clipped to the frame.
  const auto cover = [&](std::int64_t top, std::int64_t rows) {
    // Rows are clipped to [0, height) in 64 bits: top -10 with 30 rows on a 100-row frame gives
    // [0, 20), and a span wholly off the frame adds nothing.
    const std::int64_t from = std::max<std::int64_t>(top, 0);
    const std::int64_t to = std::min<std::int64_t>(top + rows, height);
    if (from < to) work.WholeRows.push_back({static_cast<int>(from), static_cast<int>(to)});
  };
  state.Showing.clear();
  // Both ends of an item's range are inclusive; pts 2999999 is second 2, and -500000 is second 0.
  const std::int64_t second = ptsMicroseconds / 1000000;  // toward zero
  for (const TWmRec& item : items) {
    if (second < item.StartSecond || second > item.EndSecond) continue;
    if (item.Kind == kWmText && !item.Text.empty()) {
      state.Showing.emplace_back(&item, nullptr);
      // A text item covers its full TextHeight from TextTop, while an image item covers its
      // picture's own height rather than ImageHeight.
      cover(item.TextTop, item.TextHeight);
    } else if (item.Kind == kWmImage && !item.ImageFile.empty()) {
      // A picture that cannot be read covers nothing; drawing skips it.
      const TPicture& picture = state.Picture(item.ImageFile);
      // Items naming the same file share one map entry, so each later check in this loop changes
      // what the earlier pointers see.
      state.Showing.emplace_back(&item, &picture);
      if (picture.Ok) cover(item.ImageTop, picture.Bitmap.height());
    }
  }
  if (state.Showing.empty() || width <= 0) return;
  // Whole reads Showing when it runs, not when it is made; a null picture marks a text item.
  work.Whole = [&state](platform::Bitmap24& frame) {
    for (const auto& [item, picture] : state.Showing) {
      if (picture == nullptr)
        state.DrawText(frame, *item);
      else
        state.DrawImage(frame, *item, *picture);
    }
  };
}

bool TWatermarkRenderer::NeedsHook(const TPictureEffects& effects,
                                   const std::vector<TWmRec>& items) {
  if (!effects.IsNeutral()) return true;
  // Kind is not checked: a first item of either kind counts when its Text or its ImageFile is
  // non-empty.
  return !items.empty() && (!items.front().Text.empty() || !items.front().ImageFile.empty());
}

}  // namespace editors
