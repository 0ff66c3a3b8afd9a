// Keyframe lookups, the ffprobe line collector and the JSON cache.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include "media/uKeyframeIndex.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"

namespace {

// Leaves AllFrames at its default of false, so lookups really search the given times. They are
// expected in ascending order.
TKeyframeIndex Index(TDoubleArray times) {
  TKeyframeIndex index;
  index.Times = std::move(times);
  index.Source = ksFfprobe;
  return index;
}

}  // namespace

TEST(NearestKeyframe, PicksTheNearestAndTheEarlierOnATie) {
  TKeyframeIndex index = Index({0, 2, 4});
  // 3.0 is equally far from 2 and 4 and goes to 2, while 3.1 already goes to 4. Times outside the
  // list go to its ends: -1 gives 0 and 9 gives 4.
  struct {
    double t, expected;
  } cases[] = {{3.0, 2}, {3.1, 4}, {-1, 0}, {9, 4}, {0, 0}, {2, 2}, {4, 4}, {0.9, 0}, {1.0, 0}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(NearestKeyframe(index, c.t), c.expected) << c.t;
}

// With nothing to snap to, the time comes back unchanged. An empty index therefore looks the same
// to the caller as one where each frame is a keyframe.
TEST(NearestKeyframe, ReturnsTWhenEveryFrameIsAKeyframeOrNothingIsKnown) {
  TKeyframeIndex all;
  all.AllFrames = true;
  all.Source = ksAllFrames;
  EXPECT_DOUBLE_EQ(NearestKeyframe(all, 3.3), 3.3);
  EXPECT_DOUBLE_EQ(NearestKeyframe(TKeyframeIndex(), 7.25), 7.25);
}

// The result is a position in the list, not a time: 1.99 gives 0 and 2 gives 1. The value -1 means
// no keyframe lies at or before the time, which is also the answer for an empty list, so callers
// must check it before indexing.
TEST(FloorKeyframePos, LargestPositionAtOrBefore) {
  TDoubleArray times = {0, 2, 4};
  EXPECT_EQ(FloorKeyframePos(times, -0.1), -1);
  EXPECT_EQ(FloorKeyframePos(times, 0), 0);
  EXPECT_EQ(FloorKeyframePos(times, 1.99), 0);
  EXPECT_EQ(FloorKeyframePos(times, 2), 1);
  EXPECT_EQ(FloorKeyframePos(times, 100), 2);
  EXPECT_EQ(FloorKeyframePos({}, 1), -1);
}

// A line counts when it has a numeric time and flags that begin with K, whatever follows the K. An
// empty time, "N/A" or a missing comma drops it.
TEST(ProbeCollector, TakesKeyframeLinesOnly) {
  TProbeCollector collector;
  for (const char* line : {"0.000000,K_", "0.040000,__", ",K_", "K_", "N/A,K_", "2.000000,K__",
                           "4.000000,KD", "abc", "-0.080000,K_"})
    collector.AddLine(line);
  // Times keep the order in which the lines came, so -0.08 stays last; the collector does not
  // sort. Take also empties it, as the count below shows.
  EXPECT_EQ(collector.Take(), (TDoubleArray{0.0, 2.0, 4.0, -0.08}));
  EXPECT_EQ(collector.Count(), 0u);
}

TEST(ProbeCollector, GrowsPastItsFirstCapacity) {
  TProbeCollector collector;
  for (int i = 0; i < 1000; ++i) collector.AddLine(SecondsToText(i * 2.0) + ",K_");
  TDoubleArray times = collector.Take();
  ASSERT_EQ(times.size(), 1000u);
  EXPECT_DOUBLE_EQ(times[999], 1998.0);
}

TEST(KeyframeCache, JsonRoundTripAndReadingRules) {
  TKeyframeIndex index = Index({0, 2.5, 5});
  index.Source = ksMp4Header;
  EXPECT_EQ(KeyframeIndexToJson(index),
            R"({"source":"mp4","all_frames":false,"times":[0.0,2.5,5.0]})");
  TKeyframeIndex read;
  ASSERT_TRUE(KeyframeIndexFromJson(KeyframeIndexToJson(index), read));
  EXPECT_EQ(read, index);

  // With all_frames set the times may be missing, and the source becomes ksAllFrames whatever the
  // text says.
  ASSERT_TRUE(KeyframeIndexFromJson(R"({"source":"whatever","all_frames":true})", read));
  EXPECT_EQ(read.Source, ksAllFrames);
  EXPECT_TRUE(read.AllFrames);
  ASSERT_TRUE(KeyframeIndexFromJson(R"({"source":"ffprobe","times":[1]})", read));
  EXPECT_EQ(read.Source, ksFfprobe);
  EXPECT_FALSE(read.AllFrames);
  // An unknown source name does not spoil the entry: the times are kept and the source reads as
  // ksNone.
  ASSERT_TRUE(KeyframeIndexFromJson(R"({"source":"odd","times":[1]})", read));
  EXPECT_EQ(read.Source, ksNone);

  // Empty text, a non-object, cut-off JSON, missing times and empty times are all refused. One
  // entry that is not a number rejects the whole list.
  for (const char* unusable :
       {"", "[1,2]", "{", R"({"source":"mp4"})", R"({"source":"mp4","times":[]})",
        R"({"source":"mp4","times":[1,"x"]})"})
    EXPECT_FALSE(KeyframeIndexFromJson(unusable, read)) << unusable;
}

TEST(KeyframeCache, FileNameFollowsSizeAndTime) {
  TempDir dir("ruko-media");
  std::string media = dir.File("clip.mp4");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(media, "12345", error));
  std::string first = KeyframeCachePath(dir.Path(), media);
  EXPECT_EQ(first.rfind(dir.Path() + "idx/", 0), 0u);
  // After the directory come "idx/" with 4 characters, 32 hex digits of the MD5 and ".json" with
  // 5.
  EXPECT_EQ(first.size(), dir.Path().size() + 4 + 32 + 5);
  EXPECT_EQ(KeyframeCachePath(dir.Path(), media), first);

  ASSERT_TRUE(WriteFileAtomic(media, "123456", error));
  // The time is set by hand because two writes within one second could share it. The next step
  // moves it by 100 s and keeps the size at 6 bytes, so only the time can change the name.
  struct utimbuf times = {1000000000, 1000000000};
  utime(media.c_str(), &times);
  std::string other_size = KeyframeCachePath(dir.Path(), media);
  EXPECT_NE(other_size, first);
  times = {1000000100, 1000000100};
  utime(media.c_str(), &times);
  EXPECT_NE(KeyframeCachePath(dir.Path(), media), other_size);
  // A missing file is keyed with size 0 and time 0; the name says the times count from the
  // file's start, so an index cached with the container's own clock is never found.
  EXPECT_EQ(KeyframeCachePath(dir.Path(), dir.File("none.mp4")),
            dir.Path() + "idx/" + Md5Hex(dir.File("none.mp4") + "|0|0|from-start") + ".json");
}

TEST(KeyframeCache, LoadReusesAUsableCacheWithoutReadingTheMedia) {
  TempDir dir("ruko-media");
  // Not a media file at all: only the cache can answer.
  std::string media = dir.File("fake.mp4");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(media, "not media", error));
  // The fake file must be written before this entry, since the cache name is made from its size
  // and time.
  TKeyframeIndex cached = Index({0, 1.5});
  ASSERT_TRUE(WriteKeyframeCache(KeyframeCachePath(dir.Path(), media), cached, error)) << error;
  TKeyframeIndex index;
  ASSERT_TRUE(LoadKeyframeIndex(dir.Path(), media, index, error)) << error;
  EXPECT_EQ(index, cached);
}
