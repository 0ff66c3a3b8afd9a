// The check that every piece holds the picture the edit asked of it.
#include <gtest/gtest.h>

#include "assembly/uExportShort.h"

namespace {

// A piece of a variable-rate source holds the frames the plan gives it, whatever its length
// says at the project's rate: a second of 10 fps in a 25 fps project is whole with 10 frames,
// short with 6; on a frame grid the length decides.
TEST(ShortPieceTest, AVariableRatePieceIsCountedByItsPlannedFrames) {
  TMediaInfo master;
  master.fps_num = 25;
  master.fps_den = 1;
  TSegmentReport part;
  part.File = "/phone.mp4";
  part.Length = part.Slot = 1.0;
  part.Packets = 10;
  part.OwnFrames = 10;
  EXPECT_EQ(ShortPieceMessage({part}, master), "");
  part.Packets = 6;
  EXPECT_NE(ShortPieceMessage({part}, master).find("не хватает"), std::string::npos);
  part.Packets = 10;
  part.OwnFrames = -1;
  EXPECT_NE(ShortPieceMessage({part}, master).find("10 кадров из 25"), std::string::npos);
}

}  // namespace
