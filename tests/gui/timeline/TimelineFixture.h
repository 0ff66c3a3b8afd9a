// Shared set-up of the timeline tests: a hand-built project shown in a real control of a known
// size, synthetic mouse, wheel and key input, and the checks every edit test makes (undo and
// redo give back the exact states, the project stays consistent).
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <memory>
#include <string>

#include "model/uProject.h"
#include "support/ProjectChecks.h"
#include "timeline/uTimelineCtrl.h"

class TimelineTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // A pool item: a video file (with or without sound), a picture or a sound-only file.
  TMediaItem* AddVideo(const std::string& path, double duration, bool sound = false);
  TMediaItem* AddPicture(const std::string& path);
  TClip* Place(int track, TMediaItem* item, double tl_start, double duration, double src_in = 0);
  // A linked video clip on track and its sound clip on the matching audio track.
  TClip* PlaceLinked(int track, TMediaItem* item, double tl_start, double duration);
  TTrack& Track(int index) { return *project.tracks[index]; }
  TClip* FindClip(const std::string& id) const;

  // Row geometry of the control for a track.
  int Top(int track) const { return tl->TrackTop(track); }
  int Mid(int track) const { return tl->TrackTop(track) + tl->TrackHeight / 2; }
  // A row of the clip body below the fade handles and above the level handle's grab zone.
  int BodyY(int track) const { return tl->TrackTop(track) + 18; }

  void Press(int x, int y, Qt::MouseButton button = Qt::LeftButton,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Move(int x, int y, Qt::MouseButtons held = Qt::LeftButton,
            Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Release(int x, int y, Qt::MouseButton button = Qt::LeftButton,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  // Press, a few intermediate moves, release.
  void Drag(int x0, int y0, int x1, int y1, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Wheel(int x, int y, int angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);

  QRgb Pixel(int x, int y);

  // Undo gives back `before` exactly and redo gives back `after`.
  void ExpectUndoRedo(const std::string& before, const std::string& after);

  TProject project;
  std::unique_ptr<TTimelineControl> tl;
  int edits = 0;
  int cursor_changes = 0;
  int selection_changes = 0;
  int track_changes = 0;
  int track_selects = 0;
  TClip* transform_clicked = nullptr;
};
