// A phone's clip carries a display rotation: its picture is stored landscape and the player
// turns it. Joined with clips turned otherwise, it must be encoded upright and fitted into the
// project's frame (a copy would lie on its side), and the output must carry the project's own
// rotation. Both ways round: a portrait phone clip in a landscape project, a landscape clip in
// a project whose first file is a phone's. Judged as a viewer sees the output (decoded and
// turned as players turn it): its shown size, where each picture lies in the frame, which way
// up it is and which source frame it is at each presentation time; and by a clean decode.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "ExportKit.h"
#include "assembly/uSourceFacts.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "support/RunTool.h"
#include "support/TurnedPictures.h"

namespace {

constexpr int kRate = 25;

// The rotation ffprobe lists for path's picture (side data first, as the export reads it).
int ListedRotation(const std::string& path) {
  std::vector<std::string> lines;
  std::string error, json;
  TSourceFacts facts;
  EXPECT_TRUE(RunFixtureFfprobe(SourceListingArgs(path, 0), lines, error)) << error;
  for (const std::string& line : lines) json += line + "\n";
  EXPECT_TRUE(ParseSourceListing(json, 0, facts)) << facts.Error;
  return facts.Rotation;
}

struct TSourceOf {
  const char* Name;
  TUpright Upright;
  int Rotation;
};

// A landscape camera clip and a phone's portrait clip stored landscape with a quarter turn.
const TSourceOf kLandscape{"landscape", {320, 180}, 0};
const TSourceOf kPhone{"phone", {180, 320}, 90};

struct TRotationCase {
  const char* Name;
  const char* Extension;
  TSourceOf First;  // sets the project's parameters
  TSourceOf Other;  // turned otherwise: encoded and fitted
  bool Reencoded = false;  // "Собрать с перекодированием..." at the project's stored size
};
void PrintTo(const TRotationCase& c, std::ostream* os) { *os << c.Name; }

class ExportRotationTest : public ::testing::TestWithParam<TRotationCase> {};

// first [0, 1) at 0, other [0, 1) at 1, first [1, 2) at 2: the first file's pieces are copied
// (keyframes at 0 and 1 s), the other's is encoded.
TEST_P(ExportRotationTest, EveryPieceShowsUprightInTheProjectsFrame) {
  const TRotationCase& c = GetParam();
  TempDir dir("ruko-rotation");
  std::string error;
  const std::string first = dir.File(std::string(c.First.Name) + ".mp4");
  const std::string other = dir.File(std::string(c.Other.Name) + ".mp4");
  ASSERT_TRUE(MakeTurnedSource(first, c.First.Upright, c.First.Rotation, error)) << error;
  ASSERT_TRUE(MakeTurnedSource(other, c.Other.Upright, c.Other.Rotation, error)) << error;
  // The phone's way of storing it, as ffprobe reads it: a display matrix in the side data.
  EXPECT_EQ(ListedRotation(first), c.First.Rotation);
  EXPECT_EQ(ListedRotation(other), c.Other.Rotation);

  TTestProject project(dir.File(std::string("edit") + c.Extension + ".ruko"));
  TMediaItem* first_item = project.Add(first);
  TMediaItem* other_item = project.Add(other);
  EXPECT_TRUE(HasBlocking(CompareMedia(project.project.master, other_item->info)));
  project.Place(first_item, 0, 1, 0);
  project.Place(other_item, 0, 1, 1);
  project.Place(first_item, 1, 1, 2);
  const std::string output = dir.File(std::string("result") + c.Extension);
  TEncodeProfile profile;
  if (c.Reencoded)
    profile = {true, project.project.master.width, project.project.master.height, 2000, "h264"};
  const TExportRun run = ExportProject(project, output, profile);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_TRUE(run.Report.Check.Passed) << run.LogText();
  EXPECT_EQ(ListedRotation(output), c.First.Rotation) << run.LogText();
  ExpectPlayableWithLength(output, 3);
  EXPECT_EQ(DecodeWarnings(output), "");

  std::vector<TShownFrame> frames;
  ASSERT_TRUE(ShownFrames(output, dir.Path(), frames, error)) << error;
  ASSERT_EQ(frames.size(), 75u);
  const int W = c.First.Upright.Width, H = c.First.Upright.Height;
  struct TPlaced {
    TUpright Upright;
    int FirstFrame;
  };
  const TPlaced timeline[3] = {
      {c.First.Upright, 0}, {c.Other.Upright, 0}, {c.First.Upright, kRate}};
  for (const TShownFrame& frame : frames) {
    const int k = static_cast<int>(std::lround(frame.Time * kRate));
    SCOPED_TRACE(InvariantFormat("output frame at %.3f s", frame.Time));
    ASSERT_TRUE(k >= 0 && k < 75);
    ASSERT_EQ(frame.Width, W);
    ASSERT_EQ(frame.Height, H);
    const TPlaced& placed = timeline[k / kRate];
    const TRect expected = FittedRect(placed.Upright, W, H);
    const TReading reading = ReadFrame(frame);
    EXPECT_NEAR(reading.Picture.X, expected.X, 3);
    EXPECT_NEAR(reading.Picture.Y, expected.Y, 3);
    EXPECT_NEAR(reading.Picture.Width, expected.Width, 4);
    EXPECT_NEAR(reading.Picture.Height, expected.Height, 4);
    EXPECT_EQ(reading.MarkCorner, 0) << "the picture is not upright";
    EXPECT_EQ(reading.Frame, placed.FirstFrame + k % kRate);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Projects, ExportRotationTest,
    ::testing::Values(
        TRotationCase{"phone_in_landscape_mp4", ".mp4", kLandscape, kPhone},
        TRotationCase{"phone_in_landscape_mkv", ".mkv", kLandscape, kPhone},
        TRotationCase{"landscape_in_phone_mp4", ".mp4", kPhone, kLandscape},
        TRotationCase{"landscape_in_phone_mkv", ".mkv", kPhone, kLandscape},
        TRotationCase{"phone_in_landscape_reencoded_mp4", ".mp4", kLandscape, kPhone, true},
        TRotationCase{"landscape_in_phone_reencoded_mkv", ".mkv", kPhone, kLandscape, true}),
    [](const auto& info) { return std::string(info.param.Name); });

// A fade is a blend of layers: the layer of a clip turned otherwise than the project is
// fitted upright too, and in a phone's project stored turned as the copies are.
TEST(ExportRotationPictureTest, AClipTurnedOtherwiseFadingOutShowsUpright) {
  TempDir dir("ruko-rotation-fade");
  std::string error;
  const std::string landscape = dir.File("landscape.mp4");
  const std::string phone = dir.File("phone.mp4");
  ASSERT_TRUE(MakeTurnedSource(landscape, kLandscape.Upright, 0, error)) << error;
  ASSERT_TRUE(MakeTurnedSource(phone, kPhone.Upright, kPhone.Rotation, error)) << error;
  struct TFadeCase {
    const TSourceOf& First;
    const TSourceOf& Fading;
    const std::string& FirstFile;
    const std::string& FadingFile;
  };
  const TFadeCase cases[] = {{kLandscape, kPhone, landscape, phone},
                             {kPhone, kLandscape, phone, landscape}};
  for (const TFadeCase& c : cases)
    for (const char* extension : {".mp4", ".mkv"}) {
      SCOPED_TRACE(std::string(c.Fading.Name) + " fading in " + c.First.Name + extension);
      TTestProject project(dir.File(std::string("fade ") + c.First.Name + extension + ".ruko"));
      project.Place(project.Add(c.FirstFile), 0, 1, 0);
      project.Place(project.Add(c.FadingFile), 0, 1, 1)->fade_out = 0.4;
      const std::string output = dir.File(std::string("fade ") + c.First.Name + extension);
      const TExportRun run = ExportProject(project, output);
      ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
      EXPECT_EQ(ListedRotation(output), c.First.Rotation);
      EXPECT_EQ(DecodeWarnings(output), "");
      std::vector<TShownFrame> frames;
      ASSERT_TRUE(ShownFrames(output, dir.Path(), frames, error)) << error;
      ASSERT_EQ(frames.size(), 50u);
      const int W = c.First.Upright.Width, H = c.First.Upright.Height;
      const TRect fitted = FittedRect(c.Fading.Upright, W, H);
      // The fade's first two frames are still nearly at full level.
      for (int k : {30, 39, 40, 41}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(frames[k].Width, W);
        ASSERT_EQ(frames[k].Height, H);
        const TReading reading = ReadFrame(frames[k]);
        EXPECT_EQ(reading.MarkCorner, 0) << "the picture is not upright";
        EXPECT_NEAR(reading.Picture.X, fitted.X, 3);
        EXPECT_NEAR(reading.Picture.Y, fitted.Y, 3);
        EXPECT_NEAR(reading.Picture.Width, fitted.Width, 4);
        EXPECT_NEAR(reading.Picture.Height, fitted.Height, 4);
        EXPECT_EQ(reading.Frame, k - kRate);
      }
    }
}

// A still picture in a phone's project is fitted upright into the frame as shown and stored
// turned as the copies are: the output's rotation shows it the right way up.
TEST(ExportRotationPictureTest, AStillInAPhonesProjectShowsUpright) {
  TempDir dir("ruko-rotation-still");
  std::string error;
  const std::string phone = dir.File("phone.mp4");
  const std::string still = dir.File("still.png");
  const TUpright picture{160, 120};
  ASSERT_TRUE(MakeTurnedSource(phone, kPhone.Upright, kPhone.Rotation, error)) << error;
  ASSERT_TRUE(MakeMarkedPicture(still, picture, error)) << error;
  for (const char* extension : {".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    TTestProject project(dir.File(std::string("still") + extension + ".ruko"));
    TMediaItem* phone_item = project.Add(phone);
    project.Place(phone_item, 0, 1, 0);
    project.Place(project.Add(still), 0, 1, 1);
    project.Place(phone_item, 1, 1, 2);
    const std::string output = dir.File(std::string("still result") + extension);
    const TExportRun run = ExportProject(project, output);
    ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_EQ(ListedRotation(output), kPhone.Rotation);
    ExpectPlayableWithLength(output, 3, false);
    EXPECT_EQ(DecodeWarnings(output), "");
    std::vector<TShownFrame> frames;
    ASSERT_TRUE(ShownFrames(output, dir.Path(), frames, error)) << error;
    ASSERT_EQ(frames.size(), 75u);
    const TRect fitted = FittedRect(picture, kPhone.Upright.Width, kPhone.Upright.Height);
    for (int k : {0, 24, 25, 40, 49, 50, 74}) {
      SCOPED_TRACE(k);
      ASSERT_EQ(frames[k].Width, kPhone.Upright.Width);
      ASSERT_EQ(frames[k].Height, kPhone.Upright.Height);
      const TReading reading = ReadFrame(frames[k]);
      EXPECT_EQ(reading.MarkCorner, 0) << "the picture is not upright";
      if (k / kRate != 1) {
        EXPECT_EQ(reading.Frame, k < kRate ? k : k - kRate);
        continue;
      }
      EXPECT_NEAR(reading.Picture.X, fitted.X, 3);
      EXPECT_NEAR(reading.Picture.Y, fitted.Y, 3);
      EXPECT_NEAR(reading.Picture.Width, fitted.Width, 4);
      EXPECT_NEAR(reading.Picture.Height, fitted.Height, 4);
      EXPECT_EQ(reading.Frame, 0);
    }
  }
}

// What the plan once made of a phone clip in a landscape project: a plain copy. The output
// shows it on its side, and the check must say so.
TEST(ExportRotationCheckTest, ACopyTurnedOtherwiseThanTheProjectFailsTheCheck) {
  TempDir dir("ruko-rotation-check");
  std::string error;
  const std::string landscape = dir.File("landscape.mp4");
  const std::string phone = dir.File("phone.mp4");
  ASSERT_TRUE(MakeTurnedSource(landscape, kLandscape.Upright, 0, error)) << error;
  ASSERT_TRUE(MakeTurnedSource(phone, kPhone.Upright, 90, error)) << error;
  TMediaInfo master;
  ASSERT_TRUE(ProbeMedia(landscape, master, error)) << error;
  for (const char* extension : {".mp4", ".mkv"}) {
    SCOPED_TRACE(extension);
    TFlatSegmentArray video(2), audio;
    video[0].File = landscape;
    video[0].Duration = 1;
    video[1].File = phone;
    video[1].Duration = 1;  // copied as it is stored
    // Run here, not through the kit: the kit expects every check to pass.
    TDispatcherScope dispatcher;
    const std::string output = dir.File(std::string("sideways") + extension);
    TExportThread thread(video, audio, output, master, {}, false);
    std::string log;
    thread.OnLog = [&log](const std::string& line) { log += line + "\n"; };
    thread.Start();
    thread.WaitFor();
    const TExportReport report = thread.Report();
    EXPECT_FALSE(report.Check.Passed) << log;
    bool named = false;
    for (const std::string& failure : report.Check.Failures)
      named |= failure.find("кусок 2: источник повёрнут на 90°, а готовый файл на 0°") !=
               std::string::npos;
    EXPECT_TRUE(named) << log;
    // And so it is: the phone's second lies on its side, its mark in another corner.
    std::vector<TShownFrame> frames;
    ASSERT_TRUE(ShownFrames(output, dir.Path(), frames, error)) << error;
    ASSERT_EQ(frames.size(), 50u);
    EXPECT_EQ(ReadFrame(frames[10]).MarkCorner, 0);
    EXPECT_NE(ReadFrame(frames[35]).MarkCorner, 0);
  }
}

}  // namespace
