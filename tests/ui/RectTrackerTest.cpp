// The crop editor's rectangle tracker on the offscreen platform: its hit
// regions and mouse shapes, resizing with the minimum size, moving, the
// change report and the control that follows it.

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ui/RectTracker.h"

using ui::TRectTracker;
using THit = TRectTracker::THit;
// Registering THit as a metatype lets it be a QTest data column and be read back by QFETCH.
Q_DECLARE_METATYPE(THit)

namespace {

// A tracker at (20, 30), 100 x 61, in a shown window.
struct Shown {
  // The window is declared before the pointer, so it exists when the initializer builds the
  // tracker as its child; the window deletes the tracker.
  QWidget window;
  TRectTracker* tracker;
  Shown() : tracker(new TRectTracker(&window)) {
    window.resize(300, 200);
    tracker->setGeometry(20, 30, 100, 61);
    window.show();
  }
};

}  // namespace

class RectTrackerTest : public QObject {
  Q_OBJECT

 private slots:
  // The points are in the tracker's own coordinates. A 5x5 corner handle spans 0..4, and the left
  // middle handle spans rows 28..32.
  void hitRegions_data() {
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<THit>("hit");
    QTest::addColumn<int>("cursor");
    // 100 x 61: handles 5 x 5; the middles start at ceil(100 / 2) - 3 = 47
    // and ceil(61 / 2) - 3 = 28.
    // (QTest takes a point of (0, 0) for the widget's centre.)
    QTest::newRow("top-left") << QPoint(1, 0) << THit::TopLeft << int(Qt::SizeFDiagCursor);
    QTest::newRow("top-left's far pixel")
        << QPoint(4, 4) << THit::TopLeft << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-right") << QPoint(99, 60) << THit::BottomRight
                                  << int(Qt::SizeFDiagCursor);
    QTest::newRow("bottom-left") << QPoint(2, 57) << THit::BottomLeft << int(Qt::SizeBDiagCursor);
    QTest::newRow("top-right") << QPoint(96, 1) << THit::TopRight << int(Qt::SizeBDiagCursor);
    QTest::newRow("left middle") << QPoint(0, 28) << THit::Left << int(Qt::SizeHorCursor);
    QTest::newRow("left middle's end") << QPoint(4, 32) << THit::Left << int(Qt::SizeHorCursor);
    QTest::newRow("right middle") << QPoint(97, 30) << THit::Right << int(Qt::SizeHorCursor);
    QTest::newRow("top middle") << QPoint(47, 0) << THit::Top << int(Qt::SizeVerCursor);
    QTest::newRow("bottom middle") << QPoint(51, 60) << THit::Bottom << int(Qt::SizeVerCursor);
    QTest::newRow("inside") << QPoint(50, 20) << THit::Inside << int(Qt::SizeAllCursor);
    // These two rows show that the 2-pixel border outside the handles belongs to no region: x = 1
    // is None and x = 2 is already Inside. (98, 45) is the same border on the right.
    QTest::newRow("inside, just within the inset")
        << QPoint(2, 10) << THit::Inside << int(Qt::SizeAllCursor);
    QTest::newRow("on the edge between handles")
        << QPoint(1, 10) << THit::None << int(Qt::ArrowCursor);
    QTest::newRow("just above the left middle")
        << QPoint(0, 27) << THit::None << int(Qt::ArrowCursor);
    QTest::newRow("right edge") << QPoint(98, 45) << THit::None << int(Qt::ArrowCursor);
  }
  void hitRegions() {
    QFETCH(QPoint, at);
    QFETCH(THit, hit);
    QFETCH(int, cursor);
    Shown shown;
    QCOMPARE(shown.tracker->HitAt(at), hit);
    // The static shape mapping is checked on its own, before a real mouse move shows that the
    // widget applies it.
    QCOMPARE(int(TRectTracker::CursorFor(hit)), cursor);
    // Mouse events are sent only once the window is exposed, so the move reaches the tracker and
    // sets its cursor.
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QTest::mouseMove(shown.tracker, at);
    QCOMPARE(int(shown.tracker->cursor().shape()), cursor);
  }

  void draggedBounds_data() {
    QTest::addColumn<THit>("grabbed");
    QTest::addColumn<QPoint>("offset");
    QTest::addColumn<QRect>("bounds");
    // DraggedBounds takes the rectangle at press time and the total mouse offset since the press.
    // An edge handle uses only its own axis: Left ignores the 40 of (-10, 40).
    const QRect pressed(20, 30, 100, 61);
    QTest::newRow("move") << THit::Inside << QPoint(-15, 7) << QRect(5, 37, 100, 61);
    QTest::newRow("left edge out") << THit::Left << QPoint(-10, 40) << QRect(10, 30, 110, 61);
    // An offset of 95 would leave a width of 5; the width stops at 10 with the right edge kept at
    // 120, so x = 110.
    QTest::newRow("left edge to the minimum")
        << THit::Left << QPoint(95, 0) << QRect(110, 30, 10, 61);
    QTest::newRow("right edge in") << THit::Right << QPoint(-30, 0) << QRect(20, 30, 70, 61);
    QTest::newRow("right edge past the left")
        << THit::Right << QPoint(-200, 0) << QRect(20, 30, 10, 61);
    QTest::newRow("top edge") << THit::Top << QPoint(3, -5) << QRect(20, 25, 100, 66);
    QTest::newRow("bottom edge to the minimum")
        << THit::Bottom << QPoint(0, -60) << QRect(20, 30, 100, 10);
    QTest::newRow("top-left corner") << THit::TopLeft << QPoint(10, 20) << QRect(30, 50, 90, 41);
    QTest::newRow("bottom-right corner")
        << THit::BottomRight << QPoint(5, -5) << QRect(20, 30, 105, 56);
    QTest::newRow("bottom-left corner")
        << THit::BottomLeft << QPoint(-5, 5) << QRect(15, 30, 105, 66);
    // The width stops at 10 with the left edge fixed at 20. The top moves down until the height is
    // 10, with the bottom kept at 91, so y = 81.
    QTest::newRow("top-right corner, both to the minimum")
        << THit::TopRight << QPoint(-300, 300) << QRect(20, 81, 10, 10);
    QTest::newRow("nothing grabbed") << THit::None << QPoint(5, 5) << pressed;
  }
  void draggedBounds() {
    QFETCH(THit, grabbed);
    QFETCH(QPoint, offset);
    QFETCH(QRect, bounds);
    QCOMPARE(TRectTracker::DraggedBounds(grabbed, QRect(20, 30, 100, 61), offset), bounds);
  }

  // The minimum is 10 or the side at press, whichever is smaller. A rectangle 8 wide cannot shrink
  // but can still grow, from 8 to 13.
  void aSmallSideDoesNotShrinkFurther() {
    // 8 pixels wide already: a resize keeps at least that.
    QCOMPARE(TRectTracker::DraggedBounds(THit::Right, QRect(0, 0, 8, 50), QPoint(-5, 0)),
             QRect(0, 0, 8, 50));
    QCOMPARE(TRectTracker::DraggedBounds(THit::Right, QRect(0, 0, 8, 50), QPoint(5, 0)),
             QRect(0, 0, 13, 50));
  }

  void dragWithTheMouse() {
    Shown shown;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QSignalSpy dragged(shown.tracker, &TRectTracker::Dragged);
    QSignalSpy changed(shown.tracker, &TRectTracker::Changed);
    // The right middle handle 30 pixels to the right, in two moves.
    QTest::mousePress(shown.tracker, Qt::LeftButton, Qt::NoModifier, QPoint(98, 30));
    QCOMPARE(shown.tracker->Grabbed(), THit::Right);
    QTest::mouseMove(shown.tracker, QPoint(110, 30));
    QTest::mouseMove(shown.tracker, QPoint(128, 31));
    QCOMPARE(shown.tracker->geometry(), QRect(20, 30, 130, 61));
    // Dragged comes once per move; Changed waits for the release.
    QCOMPARE(dragged.count(), 2);
    QCOMPARE(changed.count(), 0);
    QTest::mouseRelease(shown.tracker, Qt::LeftButton, Qt::NoModifier, QPoint(128, 31));
    QCOMPARE(changed.count(), 1);
    // Changed reports the inner rectangle, 2 pixels inside the final geometry (20, 30, 130, 61).
    QCOMPARE(changed.at(0).at(0).toRect(), QRect(22, 32, 126, 57));
    QCOMPARE(shown.tracker->Grabbed(), THit::None);
    // Moved by the inside and back: no change to report.
    QTest::mousePress(shown.tracker, Qt::LeftButton, Qt::NoModifier, QPoint(60, 30));
    QTest::mouseMove(shown.tracker, QPoint(70, 40));
    QCOMPARE(shown.tracker->geometry(), QRect(30, 40, 130, 61));
    // The tracker has moved by (10, 10), so its local (50, 20) is the window point of the press.
    // The offset is zero and the bounds return to those at press.
    QTest::mouseMove(shown.tracker, QPoint(50, 20));
    QTest::mouseRelease(shown.tracker, Qt::LeftButton, Qt::NoModifier, QPoint(50, 20));
    QCOMPARE(shown.tracker->geometry(), QRect(20, 30, 130, 61));
    // The release ends with the same bounds as at the press, so no further Changed is emitted.
    QCOMPARE(changed.count(), 1);
    // The right button grabs nothing.
    QTest::mousePress(shown.tracker, Qt::RightButton, Qt::NoModifier, QPoint(60, 30));
    QCOMPARE(shown.tracker->Grabbed(), THit::None);
  }

  void associateFollowsFiveInside() {
    Shown shown;
    QWidget label(&shown.window);
    shown.tracker->SetAssociate(&label);
    // The associate sits 5 pixels inside each side: (20 + 5, 30 + 5, 100 - 10, 61 - 10). It also
    // follows the later setGeometry.
    QCOMPARE(label.geometry(), QRect(25, 35, 90, 51));
    shown.tracker->setGeometry(0, 0, 40, 30);
    QCOMPARE(label.geometry(), QRect(5, 5, 30, 20));
    QCOMPARE(shown.tracker->InnerRect(), QRect(2, 2, 36, 26));
  }
};

// QTEST_MAIN creates the application the widgets need. The .moc include is needed because the
// Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(RectTrackerTest)
#include "RectTrackerTest.moc"
