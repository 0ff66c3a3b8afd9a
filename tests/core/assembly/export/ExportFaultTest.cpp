// Bad input and faults: each ends with its message, never hangs, and leaves neither an output
// file that looks finished nor the temporary pieces. Also the re-encoding assembly and paths
// with blanks, apostrophes and Cyrillic letters.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>

#include "ExportKit.h"
#include "assembly/uExportReport.h"
#include "platform/uPaths.h"

namespace {

// A small edit of one generated clip (with a gap, so inserts, copies and the sound all run).
struct TSmallEdit {
  // Writes a 4 s source into dir, puts two stretches of it on the timeline and plans the export at
  // once. The checks here are EXPECT because googletest's ASSERT returns from the function and
  // cannot be used in a constructor.
  explicit TSmallEdit(const TempDir& dir, const std::string& source_name = "source.mp4")
      : project(dir.File("edit.ruko")) {
    source = dir.File(source_name);
    TVideoSpec spec = H264Spec();
    spec.width = 160;
    spec.height = 90;
    spec.duration = 4;
    std::string error;
    EXPECT_TRUE(MakeVideo(source, spec, error)) << error;
    TMediaItem* item = project.Add(source);
    // Source 0..1.5 s plays at 0 and source 2..3.5 s plays at 2, which leaves a gap from 1.5 to 2
    // and makes the edit 3.5 s long.
    project.Place(item, 0, 1.5, 0);
    project.Place(item, 2, 1.5, 2);
    // The plan is made while the source is still whole, so a test that deletes or overwrites the
    // source afterwards meets its failure in the export and not in the planning.
    plan = project.Plan();
  }
  // Exports the stored plan; cancel_on names the status at which the run is to be cancelled.
  TExportRun Export(const std::string& output, const std::string& cancel_on = "",
                    const TEncodeProfile& profile = {}) {
    return RunExportThread(plan.Video, plan.Audio, output, project.project.master, profile, false,
                           cancel_on);
  }
  std::string source;
  TTestProject project;
  TAssemblyPlan plan;
};

void ExpectNothingLeft(const TExportRun& run, const std::string& output) {
  EXPECT_FALSE(run.Report.Success);
  EXPECT_FALSE(FileExists(output)) << "a failed run left " << output;
  // A run that stops before it has a temporary folder reports no name for one, and there is then
  // nothing to look for.
  if (!run.TempFolder.empty()) {
    EXPECT_FALSE(DirectoryExists(run.TempFolder)) << run.TempFolder;
  }
}

TEST(ExportFaultTest, MissingSourceFailsWithTheCutsMessage) {
  TempDir dir("ruko-export fault");
  TSmallEdit edit(dir);
  ASSERT_TRUE(DeleteFileIfExists(edit.source));
  const std::string output = dir.File("out.mp4");
  const TExportRun run = edit.Export(output);
  EXPECT_EQ(run.Report.Error,
            "Вырезание куска 1: ffmpeg завершился с кодом 1. Подробности в журнале.")
      << run.LogText();
  EXPECT_EQ(AssemblyReportLines(run.Report),
            std::vector<std::string>{"Сборка не удалась: " + run.Report.Error});
  ExpectNothingLeft(run, output);
}

TEST(ExportFaultTest, UnreadableSourceFails) {
  TempDir dir("ruko-export fault");
  TSmallEdit edit(dir);
  {
    // Truncation replaces the video with 5000 * 12 = 60000 bytes of text under the same name. The
    // block closes the stream, so the text is flushed before the export opens the file.
    std::ofstream garbage(edit.source, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < 5000; ++i) garbage << "not a video ";
  }
  const std::string output = dir.File("out.mp4");
  const TExportRun run = edit.Export(output);
  // rfind from position 0 compares just the start of the message, so the exit code that ffmpeg
  // picks is left open.
  EXPECT_EQ(run.Report.Error.rfind("Вырезание куска 1: ffmpeg завершился с кодом ", 0), 0u)
      << run.Report.Error;
  ExpectNothingLeft(run, output);
}

TEST(ExportFaultTest, UnwritableOutputFolderFails) {
  TempDir dir("ruko-export fault");
  TSmallEdit edit(dir);
  std::string error;
  // A plain file takes the name that the output's folder would need, so nothing can be created
  // beneath it.
  ASSERT_TRUE(WriteFileAtomic(dir.File("a file"), "x", error)) << error;
  const std::string output = dir.File("a file/out.mp4");  // its folder cannot exist
  const TExportRun run = edit.Export(output);
  // The message quotes the folder's name pattern with its XXXXXX unfilled; the reason after the
  // bracket is left open.
  EXPECT_EQ(run.Report.Error.rfind("Не удалось создать каталог для временных кусков: " +
                                       dir.File("a file/.ruko-temp-XXXXXX ("),
                                   0),
            0u)
      << run.Report.Error;
  ExpectNothingLeft(run, output);
}

// A full disk, as a limit on the size of any file this process and its children write: the
// pieces fit, the raw sound of a sound decoded and encoded whole does not.
TEST(ExportFaultTest, FullDiskWhileBuildingTheSoundFails) {
  TempDir dir("ruko-export fault");
  TSmallEdit edit(dir);
  const std::string output = dir.File("out.mp4");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process at a write past the limit. Ignored, it lets that write
  // fail with an error the export can report. Child programs inherit both the ignored signal and
  // the limit.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Just the soft limit is lowered. The hard one stays as it was, so the old value can be put back
  // without privileges.
  small.rlim_cur = 200 * 1024;  // raw sound of 3.5 s is 672 KB
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const TExportRun run =
      RunExportThread(edit.plan.Video, edit.plan.Audio, output, edit.project.project.master, {},
                      false, "", EncodeWholeSound);
  // Both settings hold for the whole process, so they are put back before the checks run and
  // before another test writes a file.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(run.Report.Error.rfind("Не удалось записать звук: ", 0), 0u) << run.Report.Error;
  ExpectNothingLeft(run, output);
}

struct TCancelCase {
  const char* name;
  const char* status;
};

// googletest finds this function by argument lookup and prints the name, not the raw bytes of the
// struct, when a case fails.
void PrintTo(const TCancelCase& c, std::ostream* os) { *os << c.name; }

class ExportCancelTest : public ::testing::TestWithParam<TCancelCase> {};

TEST_P(ExportCancelTest, CancelStopsCleanly) {
  TempDir dir("ruko-export cancel");
  TSmallEdit edit(dir);
  const std::string output = dir.File("out.mp4");
  const TExportRun run = edit.Export(output, GetParam().status);
  // If the run no longer reported the case's status, it would finish uncancelled and fail here, so
  // a reworded step cannot pass unnoticed.
  EXPECT_TRUE(run.Report.Cancelled) << run.LogText();
  EXPECT_EQ(run.Report.Error, "Отменено.");
  EXPECT_EQ(AssemblyReportLines(run.Report), std::vector<std::string>{"Сборка отменена."});
  ExpectNothingLeft(run, output);
}

INSTANTIATE_TEST_SUITE_P(Steps, ExportCancelTest,
                         ::testing::Values(TCancelCase{"piece", "Вырезаю кусок 2"},
                                           TCancelCase{"join", "Склеиваю"},
                                           TCancelCase{"sound", "Собираю звук"},
                                           TCancelCase{"compress", "Сжимаю звук"},
                                           TCancelCase{"stitch", "Сшиваю"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A finished file already at the output path survives a failed run untouched.
TEST(ExportFaultTest, FailedRunKeepsAnEarlierOutput) {
  TempDir dir("ruko-export fault");
  TSmallEdit edit(dir);
  const std::string output = dir.File("out.mp4");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(output, "earlier result", error)) << error;
  // Cancelling at the stitch gives a failed run while a file already stands at the output path.
  // ExpectNothingLeft does not fit here, as it wants that path empty.
  const TExportRun run = edit.Export(output, "Сшиваю");
  EXPECT_TRUE(run.Report.Cancelled);
  std::string text;
  ASSERT_TRUE(ReadFileText(output, text, error)) << error;
  EXPECT_EQ(text, "earlier result");
}

TEST(ExportPathTest, BlanksApostrophesAndCyrillicWork) {
  TempDir dir("ruko-export paths");
  // The folder must exist before TSmallEdit is built, because its constructor writes the source
  // into it.
  ASSERT_TRUE(ForceDirectories(dir.File("it's a папка")));
  TSmallEdit edit(dir, "it's a папка/клип 'один'.mp4");
  const std::string output = dir.File("it's a папка/итог 'финал'.mkv");
  const TExportRun run = edit.Export(output);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  ExpectPlayableWithLength(output, 3.5);
  EXPECT_FALSE(DirectoryExists(run.TempFolder));
}

TEST(ExportProfileTest, ReencodingAssemblyGivesTheProfilesSizeAndCodec) {
  TempDir dir("ruko-export profile");
  TSmallEdit edit(dir);
  const std::string output = dir.File("out.mp4");
  // In order: active, width, height, kbit/s, codec. The 160x90 source grows eightfold both ways,
  // so its shape stays the same.
  const TEncodeProfile profile{true, 1280, 720, 8000, "h264"};
  const TExportRun run = edit.Export(output, "", profile);
  ASSERT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
  EXPECT_NE(std::find(run.Statuses.begin(), run.Statuses.end(), "Склеиваю и перекодирую"),
            run.Statuses.end());
  TStreamInfo info;
  std::string error;
  ASSERT_TRUE(FirstVideoStream(output, info, error)) << error;
  EXPECT_EQ(info.Codec, "h264");
  EXPECT_EQ(info.Width, 1280);
  EXPECT_EQ(info.Height, 720);
  ExpectPlayableWithLength(output, 3.5);
}

}  // namespace
