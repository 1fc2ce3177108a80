#pragma once

// Burns a job's picture effects and watermark items into decoded frames
// while the job is converted (the encoder component's custom hook).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editors/PictureEffects.h"
#include "editors/WaterMark.h"
#include "platform/Bitmap24.h"
#include "platform/BitmapWork.h"

namespace editors {

// One renderer serves one conversion task and is called on that task's
// worker thread, once per decoded picture; the caller holds the frame (its
// canvas lock) for the call. Renderers of different tasks may run at the same
// time on different threads.
//
// What the caller must provide: a QGuiApplication in the process before the
// first text item is drawn (text is laid out and drawn with Qt Gui; on a
// machine without a display, QT_QPA_PLATFORM=offscreen serves). Without one,
// text items are left out with one warning. Effects and image items need
// none.
//
// Text is drawn with the item's font (size in points at 96 dpi, see TWmFont)
// from the top-left corner of a box of TextWidth x TextHeight pixels, which
// is filled with BackColor when BackOn and otherwise holds the frame's own
// pixels; the box is then blended onto the frame with TextOpacity. Image
// items are BMP files (any of the format's pixel layouts) or PNG files, whose
// alpha channel is kept, blended at their own size with ImageOpacity (times
// a PNG pixel's own alpha). Blends are clipped at every edge of the frame.
//
// The renderer keeps the effect tables, each text box's drawing and each
// picture between calls; a picture is read again when its file's size or
// modification time changes. An image file that is missing, unreadable or
// not a BMP or PNG picture skips its item; warn is called once per such file for
// the renderer's life, naming the file and the reason.
class TWatermarkRenderer {
 public:
  explicit TWatermarkRenderer(std::function<void(const std::string&)> warn = {});
  ~TWatermarkRenderer();
  TWatermarkRenderer(const TWatermarkRenderer&) = delete;
  TWatermarkRenderer& operator=(const TWatermarkRenderer&) = delete;

  // One frame at ptsMicroseconds on the source's time line: the colour
  // adjustment when brightness, contrast or saturation differ from 255, 0,
  // 255; then the exposure when it is not 0; then every item whose seconds
  // hold t = ptsMicroseconds / 1000000 (rounded toward zero), in list order,
  // so that later items lie over earlier ones.
  void Render(platform::Bitmap24& frame, std::int64_t ptsMicroseconds,
              const TPictureEffects& effects, const std::vector<TWmRec>& items);

  // The same frame's work described in advance for a caller that fills a
  // frame of width x height pixels band by band (the encoder component's
  // OnCustomHookWork): the effects as work.Rows, the items as work.Whole
  // with the rows they may cover. work refers to this renderer and to items:
  // it is run before either changes, and before the next Describe or Render.
  void Describe(platform::BitmapWork& work, int width, int height, std::int64_t ptsMicroseconds,
                const TPictureEffects& effects, const std::vector<TWmRec>& items);

  // Whether a job needs the custom hook at all: effects that differ from the
  // neutral values, or a first item with a text or an image file name (only
  // the first item decides).
  static bool NeedsHook(const TPictureEffects& effects, const std::vector<TWmRec>& items);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
};

}  // namespace editors
