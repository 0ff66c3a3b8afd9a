// While the user edits, the editor has the ffmpeg children its next assembly's sound will take
// started ahead; with the pool off (as in the command line) it starts none.
#include <gtest/gtest.h>

#include "app/uMainForm.h"
#include "gui/EditorKit.h"
#include "gui/GuiTestApp.h"
#include "tools/uWarmProcesses.h"

namespace {

void PlaceOneClip(TEditorKit& kit) {
  TMediaItem* item = kit.Add(MakeEditSource(kit.dir.File("a.mp4"), 2));
  kit.Place(item, 0, 1.5, 0);
  kit.Edited();
}

TEST(WarmChildrenTest, AnEditStartsTheSoundsChildrenAhead) {
  TEditorKit kit;
  kit.Start();
  TWarmProcesses::Shared().SetEnabled(true);
  PlaceOneClip(kit);
  EXPECT_TRUE(PumpUntil([] {
    TWarmProcesses::Shared().WaitStarted();
    return TWarmProcesses::Shared().WaitingInAll() >= 2;  // a decoder and an encoder at least
  }));
  TWarmProcesses::Shared().SetEnabled(false);
  EXPECT_EQ(TWarmProcesses::Shared().WaitingInAll(), 0u);
}

TEST(WarmChildrenTest, WithThePoolOffNoChildIsStarted) {
  TEditorKit kit;
  kit.Start();
  PlaceOneClip(kit);
  PumpFor(1500);
  TWarmProcesses::Shared().WaitStarted();
  EXPECT_EQ(TWarmProcesses::Shared().WaitingInAll(), 0u);
}

}  // namespace
