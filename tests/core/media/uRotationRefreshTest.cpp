// A project written before rotations were kept: its phone clip is asked again for its
// rotation, and so is the project that took its parameters from it.
#include <gtest/gtest.h>

#include "media/uMediaProbe.h"
#include "media/uRotationRefresh.h"
#include "model/uProject.h"
#include "support/TempDir.h"
#include "support/TurnedPictures.h"

namespace {

TEST(RefreshRotations, AnOlderProjectLearnsItsFilesRotations) {
  TempDir dir("ruko-rotation-refresh");
  std::string error;
  const std::string phone = dir.File("phone.mp4");
  const std::string camera = dir.File("camera.mp4");
  ASSERT_TRUE(MakeTurnedSource(phone, {180, 320}, 90, error)) << error;
  ASSERT_TRUE(MakeTurnedSource(camera, {320, 180}, 0, error)) << error;
  TProject project;
  project.InitNew();
  TMediaInfo phone_info, camera_info;
  ASSERT_TRUE(ProbeMedia(phone, phone_info, error)) << error;
  ASSERT_TRUE(ProbeMedia(camera, camera_info, error)) << error;
  ASSERT_EQ(phone_info.rotation, 90);
  project.SetMaster(phone_info);
  project.AddMedia(phone, phone_info);
  project.AddMedia(camera, camera_info);
  project.AddMedia(dir.File("gone.mp4"), phone_info);

  // What an older version wrote: the same, without any rotation.
  std::string text = project.ToJson();
  for (size_t at; (at = text.find("\"rotation\":")) != std::string::npos;)
    text.erase(at, text.find(',', at) - at + 1);
  TProject older;
  ASSERT_TRUE(older.FromJson(text, error)) << error;
  ASSERT_TRUE(older.rotations_unknown);
  ASSERT_EQ(older.master.rotation, 0);

  EXPECT_EQ(RefreshRotations(older), 2);  // the phone clip and the master
  EXPECT_FALSE(older.rotations_unknown);
  EXPECT_TRUE(older.Modified);
  EXPECT_EQ(older.master.rotation, 90);
  EXPECT_EQ(older.pool[0]->info.rotation, 90);
  EXPECT_EQ(older.pool[1]->info.rotation, 0);
  EXPECT_EQ(older.pool[2]->info.rotation, 0);  // its file is missing
  EXPECT_EQ(RefreshRotations(older), 0);       // asked once
}

}  // namespace
