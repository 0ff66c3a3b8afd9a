// Flattening a long timeline can be stopped: a cancelled pass returns nothing.
#include "FlattenFixture.h"
#include "assembly/uExportCommand.h"

TEST_F(FlattenTest, CancelledFlatteningGivesNothing) {
  TMediaItem* item = Media("/m/a.mp4");
  for (int i = 0; i < 5000; ++i) Clip(i % 2 ? "V2" : "V1", item, 0, i * 0.5, 0.75);
  int asked = 0;
  EXPECT_FALSE(FlattenTimeline(project, video, audio, requests, [&asked] {
    ++asked;
    return asked > 2;
  }));
  EXPECT_GT(asked, 2);
  EXPECT_TRUE(video.empty());
  EXPECT_TRUE(audio.empty());
  EXPECT_TRUE(requests.empty());
  const TAssemblyPlan plan = PlanAssembly(project, [] { return true; });
  EXPECT_FALSE(plan.Ok);
  EXPECT_EQ(plan.Refusal, kNothingToAssemble);
  // Not cancelled, the same timeline gives its segments.
  EXPECT_TRUE(FlattenTimeline(project, video, audio, requests, [] { return false; }));
  EXPECT_GE(video.size(), 5000u);
}
