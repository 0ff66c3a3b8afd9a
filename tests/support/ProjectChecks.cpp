/*
 * Compares a project's JSON text around undo and redo and walks its pool, tracks and clips for
 * broken rules. ExpectUndoRedoTexts ends by calling ExpectConsistent on the redone project.
 */
#include "support/ProjectChecks.h"

#include <gtest/gtest.h>

#include <set>

#include "model/uProject.h"

void ExpectConsistent(const TProject& project) {
  // One set serves media, tracks and clips, so an id may not repeat even across kinds.
  std::set<std::string> ids;
  for (const auto& item : project.pool) EXPECT_TRUE(ids.insert(item->id).second) << item->id;
  for (const auto& track : project.tracks) {
    EXPECT_TRUE(ids.insert(track->id).second) << track->id;
    for (size_t i = 0; i < track->clips.size(); ++i) {
      const TClip& clip = *track->clips[i];
      EXPECT_TRUE(ids.insert(clip.id).second) << "duplicate id " << clip.id;
      EXPECT_NE(project.FindMediaById(clip.media), nullptr) << clip.id;
      EXPECT_GE(clip.tl_start, 0) << clip.id;
      EXPECT_GT(clip.duration, 0) << clip.id;
      if (i > 0) {
        // Equal starts pass; overlapping clips are not looked for here.
        EXPECT_LE(track->clips[i - 1]->tl_start, clip.tl_start) << track->name;
      }
    }
  }
}

void ExpectUndoRedoTexts(TProject& project, const std::string& before, const std::string& after) {
  // Equal texts would let the checks below pass without proving anything.
  ASSERT_NE(before, after) << "the edit changed nothing";
  ASSERT_TRUE(project.Undo());
  EXPECT_EQ(project.ToJson(), before);
  ASSERT_TRUE(project.Redo());
  EXPECT_EQ(project.ToJson(), after);
  ExpectConsistent(project);
}
