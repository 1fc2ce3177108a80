// The watermark editor's responsiveness on a 720p30 clip with the five items
// of BenchEditorWatermarks (two texts, the BMP logo twice, the PNG logo with
// alpha): how often the layered view is redrawn with a new frame and what
// the editor's process spends on the CPU per second of preview (decoding,
// the hook's copy, the timer's crop outline and base picture, the layers
// composed over it); and how long a drag of a layer takes per mouse move,
// from the move event to the view repainted (200 moves, to and fro, with the
// preview playing meanwhile).
//
// Usage: watermark_bench [SECONDS]   (default 10)
// Runs on the platform Qt takes (offscreen when QT_QPA_PLATFORM says so, else
// the X server of $DISPLAY); SDL's video driver as the environment says.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "BenchWatermarks.h"
#include "app/windows/TarvexApplication.h"
#include "editors/dialogs/WaterMark.h"
#include "tests/support/TestMedia.h"
#include "ui/LayeredView.h"
#include "ui/Skin.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  app::windows::TTarvexApplication application(argc, argv);
  app::windows::InstallQtMainThread();
  ui::ApplySkin(application);
  const int seconds = argc > 1 ? std::max(2, std::atoi(argv[1])) : 10;

  testsupport::MediaRecipe recipe;
  recipe.width = 1280;
  recipe.height = 720;
  recipe.frameRateNum = 30;
  recipe.seconds = 60;
  const std::string clip = testsupport::MakeMedia(recipe, "bench-trim-720p30-60s.mp4");
  const std::string folder = testsupport::FreshFolder("watermark-bench");
  const std::string logo = folder + "logo.bmp";
  const std::string pngLogo = folder + "logo.png";
  if (!WriteBenchLogo(logo) || !WriteBenchPngLogo(pngLogo)) {
    std::fprintf(stderr, "watermark_bench: cannot write the logos in %s\n", folder.c_str());
    return 1;
  }

  editors::dialogs::TfrmWaterMark form;
  editors::dialogs::TWaterMarkSubject subject;
  subject.SourceFile = clip;
  subject.Mute = true;
  subject.Items = BenchEditorWatermarks(logo, pngLogo);
  form.SetSubject(subject);
  form.show();
  QElapsedTimer wait;
  wait.start();
  while ((!form.Ready() || (form.DurationUS() <= 0 && form.PreviewProblem().isEmpty())) &&
         wait.elapsed() < 30000)
    QTest::qWait(10);
  if (!form.PreviewProblem().isEmpty()) {
    std::fprintf(stderr, "watermark_bench: %s\n", qPrintable(form.PreviewProblem()));
    return 1;
  }
  while (form.Refreshes() == 0 && wait.elapsed() < 30000)
    QTest::qWait(10);

  // The preview with five layers.
  const int refreshes = form.Refreshes();
  const double cpuBefore = CpuSeconds();
  QElapsedTimer playing;
  playing.start();
  while (playing.elapsed() < seconds * 1000)
    QTest::qWait(20);
  const double elapsed = playing.elapsed() / 1000.0;
  const double refreshesPerSecond = (form.Refreshes() - refreshes) / elapsed;
  const double cpuPerSecond = (CpuSeconds() - cpuBefore) / elapsed;
  const media::TPlayStatistics played = form.Player().Statistics();

  // 200 moves of the boxed text's layer, to and fro, each repainted at once.
  ui::TLayeredView* view = form.View();
  const int layer = form.LayerOf(2);
  const QPointF from = view->ToView(view->Location(layer).center());
  QMouseEvent press(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(view, &press);
  std::vector<double> moves;
  for (int i = 0; i < 200; ++i) {
    const int step = i % 100 < 50 ? i % 50 : 50 - i % 50;
    const QPointF at = from + QPointF(step * 3, -step * 2);
    QElapsedTimer move;
    move.start();
    QMouseEvent event(QEvent::MouseMove, at, view->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(view, &event);
    view->repaint();
    moves.push_back(move.nsecsElapsed() / 1e6);
    QApplication::processEvents();
  }
  QMouseEvent release(QEvent::MouseButtonRelease, from, view->mapToGlobal(from), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(view, &release);
  std::sort(moves.begin(), moves.end());
  const double mean = std::accumulate(moves.begin(), moves.end(), 0.0) / moves.size();

  std::printf("clip 1280x720 30 fps, five layers, %d s of preview on %s (view %dx%d)\n", seconds,
              qPrintable(QApplication::platformName()), view->width(), view->height());
  std::printf("pictures shown %d, dropped %d, skipped %d\n", played.ShownPictures,
              played.DroppedPictures, played.SkippedPictures);
  std::printf("preview: %.1f view refreshes per second, CPU %.2f s per second\n",
              refreshesPerSecond, cpuPerSecond);
  std::printf("layer drag, 200 moves: mean %.3f ms, median %.3f ms, 95th %.3f ms, max %.3f ms\n",
              mean, moves[moves.size() / 2], moves[moves.size() * 95 / 100], moves.back());
  form.reject();
  return 0;
}
