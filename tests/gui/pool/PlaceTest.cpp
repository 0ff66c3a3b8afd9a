// Placing pool items from the window: the occupied-place rule, a drop below the last track,
// pictures, the pool menu's commands, and one undo step for each.
#include <QAction>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "PoolFixture.h"
#include "app/uPoolList.h"
#include "support/InfoFixtures.h"
#include "timeline/uTimelineCtrl.h"
#include "timeline/uTimelineStyle.h"

namespace {

// Places pool items on tracks through the main form and the pool controller, then checks the
// project, the log and the status line. Nearly every case gets its two files from StartWith, which
// writes them straight into the model: pool item 0 is the ten-second file with sound, item 1 the
// silent one already on V1. Where undo is checked, the project's JSON is kept before the command
// and compared after a single undo, so equal text means one step took back everything. Tracks are
// addressed by index: V1, V2, A1, A2 are 0 to 3 until a command adds one.
TMediaInfo Info(double duration, bool sound = true) { return H264Info(160, 90, duration, sound); }

class PlaceTest : public PoolTest {
 protected:
  // A project with one 10-second file and a second file already on V1 at [from, to).
  void StartWith(double from, double to) {
    // The window has to exist first, because Project() reads the project through the form.
    Start();
    TProject& p = Project();
    p.SetMaster(Info(10));
    p.AddMedia(home->File("ten.mp4"), Info(10));
    TMediaItem* other = p.AddMedia(home->File("other.mp4"), Info(60, false));
    // The clip takes its seconds from the start of other.mp4: StartWith(12, 20) lays 8 seconds at
    // 12, leaving V1 free before 12 and after 20.
    p.AddClip(p.tracks[0].get(), other, 0, to - from, from);
    // Setting up must not count as an edit, or the check that an empty removal leaves Modified
    // false would fail.
    p.Modified = false;
    // The items went into the model without the form, so the list is refreshed before a row is
    // chosen in it.
    form->RefreshPool();
  }
};

}  // namespace

TEST_F(PlaceTest, TakenPlaceSendsTheClipToTheTrackEnd) {
  StartWith(12, 20);
  std::string before = Project().ToJson();
  // Ten seconds from 4 would cover [4, 14) and run into the clip at [12, 20), so the new clip
  // starts at 20, where the track ends.
  ASSERT_TRUE(form->PlacePoolItem(0, 0, 4));
  const TTrack& v1 = *Project().tracks[0];
  ASSERT_EQ(v1.Count(), 2);
  EXPECT_DOUBLE_EQ(v1.clips[1]->tl_start, 20);
  EXPECT_DOUBLE_EQ(v1.clips[1]->duration, 10);
  EXPECT_TRUE(Logged("На дорожке V1 в этом месте занято — поставил в конец."));
  EXPECT_EQ(form->lblStatus->text(), "Добавлен клип на дорожку V1");
  EXPECT_EQ(Project().tracks[2]->Count(), 1);  // linked sound on A1
  ExpectConsistent(Project());
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);
}

TEST_F(PlaceTest, FreeStartAndEndStayWhereAsked) {
  StartWith(2, 3);
  std::string before = Project().ToJson();
  // The new clip covers [0, 10) with the short clip [2, 3) wholly inside it, yet it stays at 0:
  // both of its ends fall on free places. In the case above the end, 14, fell inside a clip.
  ASSERT_TRUE(form->PlacePoolItem(0, 0, 0));
  EXPECT_DOUBLE_EQ(Project().tracks[0]->clips[0]->tl_start, 0);
  EXPECT_FALSE(Logged("На дорожке V1 в этом месте занято — поставил в конец."));
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);
}

TEST_F(PlaceTest, DropOfAPoolItemBelowTheLastTrackMakesV3) {
  StartWith(30, 31);
  std::string before = Project().ToJson();
  form->lstPool->setCurrentRow(0);
  // Track -1 stands for the space below the last track, and the dragged item is the list's current
  // row, so the row is set first.
  form->timeline->OnMediaDrop(form->timeline, form->lstPool, -1, 1.5);
  std::vector<std::string> names;
  for (const auto& t : Project().tracks) names.push_back(t->name);
  EXPECT_EQ(names, (std::vector<std::string>{"V1", "V2", "V3", "A1", "A2", "A3"}));
  // V3 goes in after V2 and pushes the sound tracks down, so index 2 is now V3 and no longer A1.
  ASSERT_EQ(Project().tracks[2]->Count(), 1);
  EXPECT_DOUBLE_EQ(Project().tracks[2]->clips[0]->tl_start, 1.5);
  EXPECT_TRUE(Logged("Заведена дорожка V3"));
  // A drag from anywhere else is not a pool item.
  form->timeline->OnMediaDrop(form->timeline, form->timeline, 0, 0);
  // The one clip on V1 is the one StartWith put there; the drop whose source was the timeline
  // added nothing.
  EXPECT_EQ(Project().tracks[0]->Count(), 1);
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);  // one step takes back the track and the clip
}

TEST_F(PlaceTest, PictureGetsFiveSecondsAndNoSoundClip) {
  std::string picture = Picture("photo.png");
  Start();
  Add({picture});
  // Taken after Add, so the undo below has to take back the placing alone and leave the picture in
  // the pool.
  std::string before = Project().ToJson();
  ASSERT_TRUE(form->PlacePoolItem(0, 1, 2));
  const TClip& clip = *Project().tracks[1]->clips[0];
  EXPECT_EQ(clip.kind, TClipKind::Image);
  EXPECT_DOUBLE_EQ(clip.duration, 5);
  // With no sound clip to be linked to, the picture belongs to no group.
  EXPECT_TRUE(clip.group.empty());
  EXPECT_EQ(Project().tracks[2]->Count() + Project().tracks[3]->Count(), 0);
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);
}

TEST_F(PlaceTest, WithoutASelectionNothingIsPlaced) {
  StartWith(2, 3);
  // -1 is what a list without a current row gives, and 5 lies past the two items of the pool; both
  // are refused before a clip is made.
  EXPECT_FALSE(form->PlacePoolItem(-1, 0, 0));
  EXPECT_FALSE(form->PlacePoolItem(5, 0, 0));
  EXPECT_EQ(form->lblStatus->text(), "Сначала выберите файл в списке.");
}

TEST_F(PlaceTest, PoolMenuTracksAndEnabling) {
  StartWith(2, 3);
  form->lstPool->setCurrentRow(-1);
  // The menu is never opened here, so its update is called by hand after each change of the
  // current row.
  Pool().UpdatePoolMenu();
  EXPECT_FALSE(Pool().actPoolCrop->isEnabled());
  EXPECT_FALSE(Pool().mnuPoolTracks->menuAction()->isEnabled());
  form->lstPool->setCurrentRow(0);
  Pool().UpdatePoolMenu();
  QStringList tracks;
  for (QAction* a : Pool().mnuPoolTracks->actions()) tracks << a->text();
  EXPECT_EQ(tracks, (QStringList{"V1", "V2", "A1", "A2"}));
  EXPECT_TRUE(Pool().actPoolDelete->isEnabled());
  form->timeline->SetCursorTime(7);
  // Action 1 is V2, in the order just checked. The track is empty, so the clip stays at the
  // cursor's 7 seconds.
  Pool().mnuPoolTracks->actions()[1]->trigger();
  ASSERT_EQ(Project().tracks[1]->Count(), 1);
  EXPECT_DOUBLE_EQ(Project().tracks[1]->clips[0]->tl_start, 7);
}

TEST_F(PlaceTest, RemovingClipsFromAllTracksIsOneStepAndNothingToRemoveRecordsNothing) {
  StartWith(2, 3);
  form->lstPool->setCurrentRow(0);
  // Item 0 has no clips yet: the command only reports that, leaving the undo stack empty and the
  // project unmodified.
  Pool().actPoolRemoveClips->trigger();
  EXPECT_EQ(form->lblStatus->text(), "Клипов этого файла на монтаже нет.");
  EXPECT_TRUE(Project().undo_stack.empty());
  EXPECT_FALSE(Project().Modified);
  form->PlacePoolItem(0, 0, 5);
  form->PlacePoolItem(0, 1, 0);
  std::string before = Project().ToJson();
  Pool().actPoolRemoveClips->trigger();
  // Two placings of a file with sound make a picture clip and a sound clip each, 2 x 2 = 4.
  EXPECT_EQ(form->lblStatus->text(), "Убрано 4 клипа");
  EXPECT_EQ(Project().tracks[0]->Count(), 1);  // the other file's clip stays
  EXPECT_EQ(Project().pool.size(), 2u);
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);
}

TEST_F(PlaceTest, RemovingAnItemWithClipsComesBackInOneUndo) {
  StartWith(2, 3);
  form->PlacePoolItem(0, 0, 5);
  form->PlacePoolItem(0, 1, 0);
  std::string before = Project().ToJson();
  form->lstPool->setCurrentRow(0);
  // An answer is the index of the button to press. After this refusal the pool must still hold
  // both items.
  answers = {1};  // "Нет"
  Pool().actPoolDelete->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Удалить ten.mp4 из проекта? Его клипы пропадут со всех дорожек.");
  EXPECT_EQ(Project().pool.size(), 2u);
  answers = {0};  // "Да"
  Pool().actPoolDelete->trigger();
  EXPECT_EQ(Project().pool.size(), 1u);
  EXPECT_EQ(form->lstPool->count(), 1);
  EXPECT_EQ(Project().tracks[0]->Count(), 1);
  // Would catch a clip left behind whose media is no longer in the pool.
  ExpectConsistent(Project());
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);
  EXPECT_EQ(form->lstPool->count(), 2);
}

TEST_F(PlaceTest, ClickAndRowDrawing) {
  StartWith(2, 3);
  form->lstPool->setCurrentRow(0);
  Pool().lstPoolClick();
  EXPECT_EQ(form->lblStatus->text(),
            "ten.mp4 — h264 160x90 25.000 к/с, aac 48000 Гц 2 кан., 10.000000 с");
  QImage row(420, 100, QImage::Format_RGB32);
  QPainter painter(&row);
  auto* list = static_cast<TPoolList*>(form->lstPool);
  // Draws row 0 as selected straight into an image, so neither scrolling nor focus can change the
  // pixels read below.
  list->lstPoolDrawItem(painter, row.rect(), 0, true);
  painter.end();
  EXPECT_EQ(row.pixelColor(300, 95), QColor(0x34, 0x54, 0x78));  // selected background
  // The point (10, 10) lies inside the thumbnail's box, which starts at (4, 5) and is 160x90.
  EXPECT_EQ(row.pixelColor(10, 10), QColor(Qt::black));          // no thumbnail yet
}

TEST_F(PlaceTest, AMissingFileIsDrawnOffline) {
  StartWith(2, 3);
  auto* list = static_cast<TPoolList*>(form->lstPool);
  auto count_offline = [list](bool missing) {
    // Sets the flag directly, so each call draws the state it was asked for, whatever was drawn
    // before.
    list->project->pool[0]->missing = missing;
    QImage row(420, 100, QImage::Format_RGB32);
    QPainter painter(&row);
    list->lstPoolDrawItem(painter, row.rect(), 0, false);
    painter.end();
    int hatched = 0;
    for (int y = 5; y < 95; ++y)
      for (int x = 4; x < 164; ++x) hatched += row.pixelColor(x, y) == TTimelineColors::Offline;
    return hatched;
  };
  EXPECT_EQ(count_offline(false), 0);
  // The box has 160 x 90 = 14400 pixels; 500 is low enough not to depend on the exact hatching,
  // while the present file must show none.
  EXPECT_GT(count_offline(true), 500);  // the hatching over the thumbnail's place
}
