// The trim editor's responsiveness on a 720p30 clip: whether its preview
// follows playback (pictures shown and dropped, positions reported, over
// SECONDS of playing) and how long a drag of the end thumb takes per mouse
// move, from the move event to the range bar repainted (200 moves, with the
// preview playing meanwhile), plus the user and system CPU time of the
// process per second of preview.
//
// Usage: trim_bench [SECONDS]   (default 10)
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

#include "app/windows/TarvexApplication.h"
#include "editors/dialogs/Trim.h"
#include "tests/support/TestMedia.h"
#include "ui/RangeBar.h"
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

  editors::dialogs::TfrmTrim form;
  editors::dialogs::TTrimSubject subject;
  subject.SourceFile = clip;
  subject.Mute = true;
  form.SetSubject(subject);
  form.show();
  QElapsedTimer wait;
  wait.start();
  while (form.lblPTS()->text().isEmpty() && form.PreviewProblem().isEmpty() &&
         wait.elapsed() < 30000)
    QTest::qWait(10);
  if (!form.PreviewProblem().isEmpty()) {
    std::fprintf(stderr, "trim_bench: %s\n", qPrintable(form.PreviewProblem()));
    return 1;
  }

  // Playing: the pictures shown and dropped, and the CPU time.
  int positions = 0;
  const double cpuBefore = CpuSeconds();
  QElapsedTimer playing;
  playing.start();
  QString lastTime;
  while (playing.elapsed() < seconds * 1000) {
    QTest::qWait(20);
    if (form.lblTime()->text() != lastTime) {
      lastTime = form.lblTime()->text();
      ++positions;
    }
  }
  const double cpu = CpuSeconds() - cpuBefore;
  const media::TPlayStatistics played = form.Player().Statistics();

  // 200 moves of the end thumb, to and fro, each repainted at once.
  ui::TRangeBar* bar = form.trcPosition();
  const int y = bar->height() / 2;
  const int from = bar->UsableWidth() - 1;
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(from, y), bar->mapToGlobal(QPointF(from, y)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &press);
  std::vector<double> moves;
  for (int i = 0; i < 200; ++i) {
    const int x = from - (i % 100 < 50 ? i % 50 : 50 - i % 50) * (from / 2) / 50;
    QElapsedTimer move;
    move.start();
    QMouseEvent event(QEvent::MouseMove, QPointF(x, y), bar->mapToGlobal(QPointF(x, y)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &event);
    bar->repaint();
    moves.push_back(move.nsecsElapsed() / 1e6);
    QApplication::processEvents();
  }
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(from, y),
                      bar->mapToGlobal(QPointF(from, y)), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(bar, &release);
  std::sort(moves.begin(), moves.end());
  const double mean = std::accumulate(moves.begin(), moves.end(), 0.0) / moves.size();

  std::printf("clip 1280x720 30 fps, %d s of preview on %s\n", seconds,
              qPrintable(QApplication::platformName()));
  std::printf("pictures shown %d, dropped %d, skipped %d (%.1f shown per second)\n",
              played.ShownPictures, played.DroppedPictures, played.SkippedPictures,
              played.ShownPictures / double(seconds));
  std::printf("position label changes %d\n", positions);
  std::printf("CPU %.2f s per second of preview\n", cpu / seconds);
  std::printf("thumb drag, 200 moves: mean %.3f ms, median %.3f ms, 95th %.3f ms, max %.3f ms\n",
              mean, moves[moves.size() / 2], moves[moves.size() * 95 / 100], moves.back());
  form.reject();
  return 0;
}
