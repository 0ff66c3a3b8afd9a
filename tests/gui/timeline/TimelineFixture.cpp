/*
 * Drives the timeline control the way a user would and gives tests a small project to edit. Set-up
 * shows a fresh project in a control of fixed size and hooks its callbacks to counters, so a test
 * can tell which notifications an action caused. Clips go directly into the project, while mouse
 * and wheel input is built as Qt events in the control's own coordinates and delivered
 * synchronously, so results can be checked right after each call.
 */
#include "TimelineFixture.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWheelEvent>

#include "gui/GuiTestApp.h"
#include "support/MediaInfos.h"

namespace {

void Send(QWidget* widget, QEvent& event) { QApplication::sendEvent(widget, &event); }

}  // namespace

void TimelineTest::SetUp() {
  // A QWidget may only be created once a QApplication exists, so this has to stay ahead of the
  // control.
  GuiTestApp();
  project.InitNew();
  tl = std::make_unique<TTimelineControl>();
  // Pixel expectations in the tests rest on this size: 1600 less the 150 pixel header leaves 1450
  // columns of time.
  tl->resize(1600, 400);
  tl->SetProject(&project);
  // The counters are hooked up after SetProject, so they start from zero with the project already
  // shown.
  tl->OnEdit = [this](TTimelineControl*) { ++edits; };
  tl->OnCursorChange = [this](TTimelineControl*) { ++cursor_changes; };
  tl->OnSelectionChange = [this](TTimelineControl*) { ++selection_changes; };
  tl->OnTracksChange = [this](TTimelineControl*) { ++track_changes; };
  tl->OnTrackSelect = [this](TTimelineControl*) { ++track_selects; };
  tl->OnTransformClick = [this](TTimelineControl*, TClip* clip) { transform_clicked = clip; };
  // The control refuses drags while no drop handler is set, so an empty one keeps drops possible
  // by default.
  tl->OnMediaDrop = [](TTimelineControl*, QObject*, int, double) {};
}

TMediaItem* TimelineTest::AddVideo(const std::string& path, double duration, bool sound) {
  TMediaInfo info = sound ? VideoInfo(duration, 160, 90) : SilentVideoInfo(duration, 160, 90);
  // No frame rate: these tests measure edits in pixels, off any frame grid (the grid has
  // tests of its own).
  info.fps_num = info.fps_den = 0;
  return project.AddMedia(path, info);
}

TMediaItem* TimelineTest::AddPicture(const std::string& path) {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Image;
  info.has_video = true;
  info.width = 160;
  info.height = 90;
  return project.AddMedia(path, info);
}

TClip* TimelineTest::Place(int track, TMediaItem* item, double tl_start, double duration,
                           double src_in) {
  // AddClip takes the source start and duration before the timeline position, unlike the
  // parameters of Place; all are doubles, so the compiler would not notice a swap.
  TClip* clip = project.AddClip(&Track(track), item, src_in, duration, tl_start);
  if (Track(track).kind == TTrackKind::Audio) clip->kind = TClipKind::Audio;
  return clip;
}

TClip* TimelineTest::PlaceLinked(int track, TMediaItem* item, double tl_start, double duration) {
  return project.AddClipLinked(&Track(track), item, 0, duration, tl_start);
}

// Searches by id so that a test can find a clip again after an undo without relying on a pointer
// taken earlier. The project keeps ownership of the result, which is null when no track holds the
// id.
TClip* TimelineTest::FindClip(const std::string& id) const {
  for (const auto& track : project.tracks)
    for (const auto& clip : track->clips)
      if (clip->id == id) return clip.get();
  return nullptr;
}

void TimelineTest::Press(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QPointF point(x, y);
  // The button is passed twice: as the one that caused the event and as the one now held.
  QMouseEvent event(QEvent::MouseButtonPress, point, tl->mapToGlobal(point), button, button,
                    modifiers);
  Send(tl.get(), event);
}

void TimelineTest::Move(int x, int y, Qt::MouseButtons held, Qt::KeyboardModifiers modifiers) {
  QPointF point(x, y);
  // A move is caused by no button; a drag shows only in the held buttons.
  QMouseEvent event(QEvent::MouseMove, point, tl->mapToGlobal(point), Qt::NoButton, held,
                    modifiers);
  Send(tl.get(), event);
}

void TimelineTest::Release(int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers modifiers) {
  QPointF point(x, y);
  // No button is held any more once the release is delivered.
  QMouseEvent event(QEvent::MouseButtonRelease, point, tl->mapToGlobal(point), button, Qt::NoButton,
                    modifiers);
  Send(tl.get(), event);
}

// Moves in quarters of the way, multiplying before the integer division so the last move lands
// exactly on the end point: 152 to 160 gives 154, 156, 158, 160.
void TimelineTest::Drag(int x0, int y0, int x1, int y1, Qt::KeyboardModifiers modifiers) {
  Press(x0, y0, Qt::LeftButton, modifiers);
  for (int step = 1; step <= 4; ++step)
    Move(x0 + (x1 - x0) * step / 4, y0 + (y1 - y0) * step / 4, Qt::LeftButton, modifiers);
  Release(x1, y1, Qt::LeftButton, modifiers);
}

void TimelineTest::Wheel(int x, int y, int angle, Qt::KeyboardModifiers modifiers) {
  QPointF point(x, y);
  // The pixel delta is left empty, so only the angle counts; Qt measures it in eighths of a
  // degree, and 120 is one notch of a usual wheel.
  QWheelEvent event(point, tl->mapToGlobal(point), QPoint(), QPoint(0, angle), Qt::NoButton,
                    modifiers, Qt::NoScrollPhase, false);
  Send(tl.get(), event);
}

void TimelineTest::Key(int key, Qt::KeyboardModifiers modifiers) {
  QTest::keyClick(tl.get(), static_cast<Qt::Key>(key), modifiers);
}

// Masks out the alpha byte so that results compare with plain RGB values.
QRgb TimelineTest::Pixel(int x, int y) { return tl->RenderBitmap().pixel(x, y) & 0xFFFFFF; }

void TimelineTest::ExpectUndoRedo(const std::string& before, const std::string& after) {
  // Ends any drag still in progress before undo and redo replace the project's state.
  tl->CancelDrag();
  ExpectUndoRedoTexts(project, before, after);
}
