// The crop editor's responsiveness on a 720p30 clip: how often its output
// preview is redrawn and what the editor's process spends on the CPU per
// second of preview (decoding, the hook's copies, the timer's fitting,
// cropping and effects), first with neutral effects and then with all four
// changed; and how long a drag of the rectangle's bottom-right handle takes
// per mouse move, from the move event to the rectangle and the still under
// it repainted (200 moves, with the preview playing meanwhile).
//
// Usage: crop_bench [SECONDS]   (default 10, per phase)
// Runs on the platform Qt takes (offscreen when QT_QPA_PLATFORM says so, else
// the X server of $DISPLAY); SDL's video driver as the environment says.

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <vector>

#include "app/windows/TarvexApplication.h"
#include "editors/dialogs/Crop.h"
#include "tests/support/TestMedia.h"
#include "ui/RectTracker.h"
#include "ui/Skin.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Phase {
  double refreshesPerSecond = 0;
  double cpuPerSecond = 0;
};

Phase Play(editors::dialogs::TfrmCrop& form, int seconds) {
  const int refreshes = form.Refreshes();
  const double cpuBefore = CpuSeconds();
  QElapsedTimer playing;
  playing.start();
  while (playing.elapsed() < seconds * 1000)
    QTest::qWait(20);
  const double elapsed = playing.elapsed() / 1000.0;
  return {(form.Refreshes() - refreshes) / elapsed, (CpuSeconds() - cpuBefore) / elapsed};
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

  editors::dialogs::TfrmCrop form;
  editors::dialogs::TCropSubject subject;
  subject.SourceFile = clip;
  subject.Mute = true;
  subject.Values.ViewCropTop = 10;
  subject.Values.ViewCropLeft = 20;
  form.SetSubject(subject);
  form.show();
  QElapsedTimer wait;
  wait.start();
  while (form.lblPTS()->text().isEmpty() && form.PreviewProblem().isEmpty() &&
         wait.elapsed() < 30000)
    QTest::qWait(10);
  if (!form.PreviewProblem().isEmpty()) {
    std::fprintf(stderr, "crop_bench: %s\n", qPrintable(form.PreviewProblem()));
    return 1;
  }

  const Phase neutral = Play(form, seconds);
  form.spedtBrightness()->setValue(300);
  form.spedtContrast()->setValue(20);
  form.spedtSaturation()->setValue(320);
  form.spedtExposure()->setValue(40);
  const Phase effects = Play(form, seconds);
  const media::TPlayStatistics played = form.Player().Statistics();

  // 200 moves of the bottom-right handle, to and fro, each repainted at once.
  ui::TRectTracker* tracker = form.RectTracker();
  QWidget* pane = form.PicturePane();
  const QPoint from(tracker->width() - 3, tracker->height() - 3);
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(from), tracker->mapToGlobal(QPointF(from)),
                    Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(tracker, &press);
  std::vector<double> moves;
  for (int i = 0; i < 200; ++i) {
    const int step = i % 100 < 50 ? i % 50 : 50 - i % 50;
    // Positions relative to the press (the tracker moves under the mouse).
    const QPointF at = tracker->mapFromParent(
        QPointF(tracker->PressedBounds().topLeft() + from - QPoint(step * 3, step * 2)));
    QElapsedTimer move;
    move.start();
    QMouseEvent event(QEvent::MouseMove, at, tracker->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(tracker, &event);
    pane->repaint();
    moves.push_back(move.nsecsElapsed() / 1e6);
    QApplication::processEvents();
  }
  const QPointF end = tracker->mapFromParent(QPointF(tracker->PressedBounds().topLeft() + from));
  QMouseEvent release(QEvent::MouseButtonRelease, end, tracker->mapToGlobal(end), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(tracker, &release);
  std::sort(moves.begin(), moves.end());
  const double mean = std::accumulate(moves.begin(), moves.end(), 0.0) / moves.size();

  std::printf("clip 1280x720 30 fps, %d s of preview per phase on %s\n", seconds,
              qPrintable(QApplication::platformName()));
  std::printf("pictures shown %d, dropped %d, skipped %d\n", played.ShownPictures,
              played.DroppedPictures, played.SkippedPictures);
  std::printf("neutral effects: %.1f output refreshes per second, CPU %.2f s per second\n",
              neutral.refreshesPerSecond, neutral.cpuPerSecond);
  std::printf("all four effects: %.1f output refreshes per second, CPU %.2f s per second\n",
              effects.refreshesPerSecond, effects.cpuPerSecond);
  std::printf("handle drag, 200 moves: mean %.3f ms, median %.3f ms, 95th %.3f ms, max %.3f ms\n",
              mean, moves[moves.size() / 2], moves[moves.size() * 95 / 100], moves.back());
  std::printf("margins after the drag: %d %d %d %d\n", form.spedUp()->value(),
              form.spedLeft()->value(), form.spedRight()->value(), form.spedDown()->value());
  form.reject();
  return 0;
}
