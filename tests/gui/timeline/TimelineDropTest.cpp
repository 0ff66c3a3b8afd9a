// Drops of pool items onto the timeline.
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include "TimelineFixture.h"

using Drops = TimelineTest;

namespace {

struct TDropResult {
  bool entered = false;
  bool dropped = false;
};

// Sends the enter, move and drop events of one drag straight to the widget, all at the same point
// and sharing the mime data, which lives until the last event is handled. The answer to the enter
// event is only recorded; it does not stop the sequence.
TDropResult DropAt(QWidget* widget, QPoint point, bool files) {
  QMimeData data;
  if (files)
    data.setUrls({QUrl::fromLocalFile("/m/new.mp4")});
  else
    data.setData("application/x-qabstractitemmodeldatalist", QByteArray("x"));
  TDropResult result;
  QDragEnterEvent enter(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &enter);
  result.entered = enter.isAccepted();
  QDragMoveEvent move(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
  // As in a real Qt drag, a refused move means no drop is sent, so dropped stays false while
  // entered may still be true.
  if (!move.isAccepted()) return result;
  QDropEvent drop(point, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &drop);
  result.dropped = drop.isAccepted();
  return result;
}

}  // namespace

TEST_F(Drops, PoolItemsDropOnTheTimeAreaOnly) {
  // The start values differ from every expected result, so a handler that is not called cannot
  // pass for one that reported track -1 or time 0.
  int calls = 0, track = -2;
  double time = -1;
  tl->OnMediaDrop = [&](TTimelineControl* sender, QObject*, int at_track, double at_time) {
    EXPECT_EQ(sender, tl.get());
    ++calls;
    track = at_track;
    time = at_time;
  };
  // Column 350 is 200 pixels into the time area, which starts at 150; at 20 pixels per second that
  // is 10 s.
  EXPECT_TRUE(DropAt(tl.get(), QPoint(350, Mid(1)), false).dropped);
  EXPECT_EQ(track, 1);
  EXPECT_DOUBLE_EQ(time, 10);
  EXPECT_TRUE(DropAt(tl.get(), QPoint(150, 350), false).dropped);  // below the tracks
  EXPECT_EQ(track, -1);
  EXPECT_DOUBLE_EQ(time, 0);
  EXPECT_FALSE(DropAt(tl.get(), QPoint(100, Mid(1)), false).dropped);  // the header
  EXPECT_FALSE(DropAt(tl.get(), QPoint(350, 10), false).dropped);      // the ruler
  // Files from outside go to the main window, which adds them to the pool first.
  EXPECT_FALSE(DropAt(tl.get(), QPoint(350, Mid(1)), true).entered);
  // Only the two accepted drops reached the handler.
  EXPECT_EQ(calls, 2);
  tl->OnMediaDrop = nullptr;
  EXPECT_FALSE(DropAt(tl.get(), QPoint(350, Mid(1)), false).entered);
}
