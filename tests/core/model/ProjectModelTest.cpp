/*
 * Builds projects in memory from made-up media descriptions and checks how tracks, pool, clips,
 * master parameters and undo history change together. A test usually starts with InitNew, which
 * lays out V1, V2, A1 and A2, and then reaches tracks by index 0 to 3. AddMedia returns the pool
 * item that AddClip and AddClipLinked need, so media comes before clips. The undo tests call
 * PushUndo before an edit and compare whole states through ToJson. The media paths need not exist,
 * since the descriptions are passed in ready-made.
 */
#include <gtest/gtest.h>

#include "model/uProject.h"
#include "platform/uPaths.h"
#include "support/MediaInfos.h"

namespace {

// Names come in stored order, so comparing the list checks the placement of tracks as well as
// their presence.
std::vector<std::string> TrackNames(const TProject& p) {
  std::vector<std::string> names;
  for (const auto& t : p.tracks) names.push_back(t->name);
  return names;
}

}  // namespace

TEST(ProjectModel, NewProjectHasFourTracksAndSharedIds) {
  TProject p;
  p.InitNew();
  ASSERT_EQ(TrackNames(p), (std::vector<std::string>{"V1", "V2", "A1", "A2"}));
  EXPECT_EQ(p.tracks[0]->id, "t1");
  EXPECT_EQ(p.tracks[3]->id, "t4");
  // One counter numbers tracks, media, clips and groups alike. The four tracks used 1 to 4, so the
  // media item below becomes m5 and the clip c6; the letter only tells the kind.
  EXPECT_EQ(p.next_id, 5);
  // Laying out the default tracks does not count as an edit; adding a clip does.
  EXPECT_FALSE(p.Modified);
  TMediaItem* item = p.AddMedia("/x/a.mp4", SilentVideoInfo(10, 160, 90));
  EXPECT_EQ(item->id, "m5");
  TClip* clip = p.AddClip(p.tracks[0].get(), item, 0, 1, 0);
  EXPECT_EQ(clip->id, "c6");
  EXPECT_TRUE(p.Modified);
}

TEST(ProjectModel, VideoTracksGoBeforeAudioTracks) {
  TProject p;
  p.InitNew();
  // A new video track goes after the last video track rather than at the end: V3 lands at index 2
  // and pushes A1 to index 3. Code that holds a track index across AddTrack would then point at
  // another track.
  p.AddTrack("V3", TTrackKind::Video);
  p.AddTrack("A3", TTrackKind::Audio);
  EXPECT_EQ(TrackNames(p), (std::vector<std::string>{"V1", "V2", "V3", "A1", "A2", "A3"}));
  // IndexInKind counts only tracks of the same kind. V3 is third among the video tracks (2), while
  // A1, fourth overall, is first among the audio tracks (0).
  EXPECT_EQ(p.IndexInKind(p.tracks[2].get()), 2);
  EXPECT_EQ(p.IndexInKind(p.tracks[3].get()), 0);
  // There are only three audio tracks, so position 5 gives null and not a new track.
  EXPECT_EQ(p.TrackOfKind(TTrackKind::Audio, 5), nullptr);
  p.DeleteTrack(99);  // ignored
  EXPECT_EQ(p.tracks.size(), 6u);
}

TEST(ProjectModel, FirstVideoFileBecomesTheMasterWithoutDuration) {
  TProject p;
  p.InitNew();
  TMediaInfo picture;
  picture.valid = true;
  picture.kind = TMediaKind::Image;
  // A still picture is not a source of master parameters, even when it is the first file in the
  // pool.
  p.AddMedia("/x/p.png", picture);
  EXPECT_FALSE(p.HasMaster());
  p.AddMedia("/x/a.mp4", VideoInfo(10, 160, 90));
  EXPECT_TRUE(p.HasMaster());
  // The master holds the format of the project, not its length, so the file's duration is reset
  // while its width is kept.
  EXPECT_EQ(p.master.duration, 0);
  EXPECT_EQ(p.master.width, 160);
}

// A sound file gives the project its sound only; the first file with a picture then gives
// it everything (a silent one keeps the sound that came before). One row per order of adding.
TEST(ProjectModel, PictureParametersComeFromTheFirstFileWithAPicture) {
  // The kind is Video although no picture size is set, so the kind alone cannot tell a sound file
  // from a film.
  TMediaInfo mp3;
  mp3.valid = true;
  mp3.kind = TMediaKind::Video;
  mp3.has_audio = true;
  mp3.audio_codec = "mp3";
  mp3.sample_rate = 44100;
  mp3.channels = 1;
  mp3.duration = 30;
  const TMediaInfo video = VideoInfo(10, 160, 90), silent = SilentVideoInfo(10, 96, 54);
  // Adds the files in the given order to a new project and returns a copy of the master, which
  // outlives the local project.
  auto master_of = [](const std::vector<TMediaInfo>& added) {
    TProject p;
    p.InitNew();
    for (const TMediaInfo& info : added) p.AddMedia("/x/f", info);
    return p.master;
  };
  // Takes the description by value, so the caller's original keeps its duration for the next
  // comparison.
  auto without_duration = [](TMediaInfo info) {
    info.duration = 0;
    return info;
  };
  EXPECT_EQ(master_of({mp3}), without_duration(mp3));
  EXPECT_EQ(master_of({mp3, video}), without_duration(video));
  // The still picture in between does not end the wait for a file with a picture: the video after
  // it still replaces the mp3's parameters.
  EXPECT_EQ(master_of({mp3, PictureInfo(), video}), without_duration(video));
  EXPECT_EQ(master_of({video, mp3}), without_duration(video));
  EXPECT_EQ(master_of({video, VideoInfo(5, 320, 180)}), without_duration(video));
  // The silent file supplies the picture (width 96) and leaves the mp3's sound in place. The
  // picture is then settled, so the last video changes neither, although it has sound of its own.
  const TMediaInfo kept = master_of({mp3, silent, video});
  EXPECT_EQ(kept.width, 96);
  EXPECT_EQ(kept.audio_codec, "mp3");
  EXPECT_EQ(kept.sample_rate, 44100);
  EXPECT_EQ(kept.channels, 1);
  EXPECT_TRUE(kept.has_audio);
}

TEST(ProjectModel, LinkedClipOnV2AddsA2AndSharesAGroup) {
  TProject p;
  // Clear leaves no tracks, which allows a layout with two video tracks and a single audio track.
  p.Clear();
  p.AddTrack("V1", TTrackKind::Video);
  p.AddTrack("V2", TTrackKind::Video);
  p.AddTrack("A1", TTrackKind::Audio);
  TMediaItem* item = p.AddMedia("/x/a.mp4", VideoInfo(10, 160, 90));
  // The sound goes to the audio track with the same position within its kind. V2 has position 1,
  // and only position 0 (A1) exists, so A2 is created to receive it. The sound clip repeats the
  // source start 1 and the timeline start 3.
  TClip* video = p.AddClipLinked(p.tracks[1].get(), item, 1, 2, 3);
  ASSERT_EQ(TrackNames(p), (std::vector<std::string>{"V1", "V2", "A1", "A2"}));
  TTrack* a2 = p.tracks[3].get();
  ASSERT_EQ(a2->clips.size(), 1u);
  const TClip& sound = *a2->clips[0];
  EXPECT_EQ(video->group, sound.group);
  EXPECT_EQ(video->group[0], 'g');
  EXPECT_EQ(sound.kind, TClipKind::Audio);
  EXPECT_EQ(sound.src_in, 1);
  EXPECT_EQ(sound.tl_start, 3);
  // The group id is issued before the sound clip's own id.
  EXPECT_LT(std::stoi(video->group.substr(1)), std::stoi(sound.id.substr(1)));
}

TEST(ProjectModel, UnlinkedWhenNoSoundOrOnAnAudioTrack) {
  TProject p;
  p.InitNew();
  TMediaItem* silent = p.AddMedia("/x/s.mp4", SilentVideoInfo(10, 160, 90));
  TClip* a = p.AddClipLinked(p.tracks[0].get(), silent, 0, 1, 0);
  EXPECT_TRUE(a->group.empty());
  TMediaItem* loud = p.AddMedia("/x/l.mp4", VideoInfo(10, 160, 90));
  // The file has sound, but the clip already lies on an audio track, so there is no second half to
  // link and no group.
  TClip* b = p.AddClipLinked(p.tracks[2].get(), loud, 0, 1, 5);
  EXPECT_TRUE(b->group.empty());
  // Counting over all tracks shows that neither call left an extra sound clip somewhere else.
  int clips = 0;
  for (const auto& t : p.tracks) clips += t->Count();
  EXPECT_EQ(clips, 2);
}

TEST(ProjectModel, AudibilityFollowsMuteAndSolo) {
  TProject p;
  p.InitNew();
  TTrack* a1 = p.tracks[2].get();
  TTrack* a2 = p.tracks[3].get();
  EXPECT_TRUE(p.IsTrackAudible(a2));
  // One soloed track silences the other audio tracks that are not soloed, though they are not
  // muted themselves.
  a1->solo = true;
  EXPECT_TRUE(p.IsTrackAudible(a1));
  EXPECT_FALSE(p.IsTrackAudible(a2));
  // Mute wins over solo on the same track.
  a1->muted = true;
  EXPECT_FALSE(p.IsTrackAudible(a1));
  EXPECT_FALSE(p.IsTrackAudible(nullptr));
}

TEST(ProjectModel, RemovingMediaRemovesItsClips) {
  TProject p;
  p.InitNew();
  TMediaItem* a = p.AddMedia("/x/a.mp4", VideoInfo(10, 160, 90));
  TMediaItem* b = p.AddMedia("/x/b.mp4", SilentVideoInfo(10, 160, 90));
  // The linked call puts clips of the first file on both V1 and A1, so RemoveMedia has to search
  // every track and not just the one the clip was added to.
  p.AddClipLinked(p.tracks[0].get(), a, 0, 1, 0);
  p.AddClip(p.tracks[0].get(), b, 0, 1, 1);
  p.RemoveMedia(a);
  ASSERT_EQ(p.pool.size(), 1u);
  EXPECT_EQ(p.tracks[0]->Count(), 1);
  EXPECT_EQ(p.tracks[2]->Count(), 0);
  EXPECT_EQ(p.FindMediaByPath("/x/a.mp4"), nullptr);
}

TEST(ProjectModel, ClipLookupsAndDuration) {
  TProject p;
  p.InitNew();
  TMediaItem* a = p.AddMedia("/x/a.mp4", SilentVideoInfo(10, 160, 90));
  // The later clip is added first on purpose: AddClip must keep the track ordered by timeline
  // start, whatever the order of calls.
  p.AddClip(p.tracks[0].get(), a, 0, 2, 5);
  p.AddClip(p.tracks[0].get(), a, 0, 1, 1);
  TTrack& v1 = *p.tracks[0];
  EXPECT_EQ(v1.clips[0]->tl_start, 1);  // sorted
  // The start of a clip belongs to it. The clips cover 1 to 2 and 5 to 7, so 1.0 finds the first,
  // 2.0 nothing and 6.999 the second.
  EXPECT_EQ(v1.ClipAt(1.0), v1.clips[0].get());
  EXPECT_EQ(v1.ClipAt(2.0), nullptr);  // end is exclusive
  EXPECT_EQ(v1.ClipAt(6.999), v1.clips[1].get());
  // The duration is the end of the last clip, 5 + 2, with the gaps counted in.
  EXPECT_EQ(p.Duration(), 7);
}

TEST(ProjectModel, UndoKeepsTheLatestHundredSnapshots) {
  TProject p;
  p.InitNew();
  TMediaItem* a = p.AddMedia("/x/a.mp4", SilentVideoInfo(10, 160, 90));
  for (int i = 0; i < 101; ++i) {
    // The snapshot is taken before the edit, so snapshot i holds i clips. The 101st push drops
    // snapshot 0, the empty timeline, and a hundred undos end at snapshot 1 with one clip.
    p.PushUndo();
    p.AddClip(p.tracks[0].get(), a, 0, 1, i);
  }
  EXPECT_EQ(p.undo_stack.size(), 100u);
  int undone = 0;
  while (p.Undo()) ++undone;
  EXPECT_EQ(undone, 100);
  EXPECT_FALSE(p.CanUndo());
  EXPECT_EQ(p.tracks[0]->Count(), 1);  // the first edit's snapshot was dropped
}

TEST(ProjectModel, UndoRedoRestoreStatesAndANewEditEmptiesRedo) {
  TProject p;
  p.InitNew();
  TMediaItem* a = p.AddMedia("/x/a.mp4", SilentVideoInfo(10, 160, 90));
  std::string before = p.ToJson();
  p.PushUndo();
  p.AddClip(p.tracks[0].get(), a, 0, 1, 0);
  p.ripple_enabled = true;
  std::string after = p.ToJson();
  // Set after the snapshot was taken: the file name is not part of the undoable state, so Undo
  // must leave it alone.
  p.FileName = "/x/p.ruko";
  ASSERT_TRUE(p.Undo());
  EXPECT_EQ(p.ToJson(), before);
  EXPECT_EQ(p.FileName, "/x/p.ruko");
  ASSERT_TRUE(p.Redo());
  EXPECT_EQ(p.ToJson(), after);
  ASSERT_TRUE(p.Undo());
  // The second Undo refilled the redo stack; a new snapshot starts another branch, so the undone
  // states are discarded.
  p.PushUndo();
  EXPECT_FALSE(p.CanRedo());
  p.Modified = false;
  p.DropLastUndo();
  EXPECT_FALSE(p.Modified);
}

// A snapshot that does not read back (damaged in memory) must not be dropped or half applied:
// the project, both stacks and the modified flag stay as they were, and the caller gets why.
TEST(ProjectModel, UndoAndRedoOfAnUnreadableSnapshotChangeNothing) {
  TProject p;
  p.InitNew();
  TMediaItem* a = p.AddMedia("/x/a.mp4", SilentVideoInfo(10, 160, 90));
  p.PushUndo();
  p.AddClip(p.tracks[0].get(), a, 0, 1, 0);
  p.PushUndo();
  p.AddClip(p.tracks[0].get(), a, 0, 1, 2);
  // Two pushes and one undo leave one snapshot on each stack, so both directions have something to
  // damage.
  ASSERT_TRUE(p.Undo());
  p.undo_stack.back() = "{\"tracks\": [";
  p.redo_stack.back() = "not json";
  // Cleared so that a failed step which marks the project as changed would be noticed.
  p.Modified = false;
  const std::string state = p.ToJson();
  const auto undo = p.undo_stack, redo = p.redo_stack;

  std::string error;
  EXPECT_FALSE(p.Undo(error));
  // rfind with position 0 is a "starts with" test; the parser's own words after the prefix are
  // left open.
  EXPECT_EQ(error.rfind("Не удалось отменить: ", 0), 0u) << error;
  EXPECT_FALSE(p.Redo(error));
  EXPECT_EQ(error.rfind("Не удалось повторить: ", 0), 0u) << error;
  EXPECT_EQ(p.ToJson(), state);
  EXPECT_EQ(p.undo_stack, undo);
  EXPECT_EQ(p.redo_stack, redo);
  EXPECT_FALSE(p.Modified);

  // Nothing to step to is no failure: false with no message.
  TProject empty;
  // The string still holds the message of the failed Redo, so this also checks that the call
  // empties it.
  EXPECT_FALSE(empty.Undo(error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(empty.Redo(error));
  EXPECT_EQ(error, "");
}

TEST(ProjectModel, CacheFolderBesideTheProjectOrTheProgram) {
  TProject p;
  p.FileName = "/films/trip.ruko";
  EXPECT_EQ(p.CacheDir(), "/films/trip.ruko-cache/");
  // An empty file name means the project has not been saved yet; the cache then gets a fixed name.
  p.FileName.clear();
  std::string unsaved = p.CacheDir();
  EXPECT_EQ(ExtractFileName(ExcludeTrailingDelimiter(unsaved)), "unsaved.ruko-cache");
  EXPECT_EQ(unsaved.back(), '/');
}

TEST(ProjectModel, NormalizedPathChangeDropsCachedKeyframes) {
  TMediaItem item;
  item.path = "/x/a.mp4";
  item.keyframes.Times = {0, 2};
  item.keyframes_loaded = true;
  // Keyframe times belong to the file they were read from. The flag must fall together with the
  // list, or an empty list would pass for a loaded one.
  item.SetNormalizedPath("/x/norm/a.mp4");
  EXPECT_EQ(item.EffectivePath(), "/x/norm/a.mp4");
  EXPECT_FALSE(item.keyframes_loaded);
  EXPECT_TRUE(item.keyframes.Times.empty());
}
