// The probe memo: an answer about a file is given again without running the probe while the
// file (and the program) stay as they were, asked afresh once one of them changes, never kept
// when the probe failed or the file changed under it, bounded, and safe from many threads; and
// an MP4 source assembled twice is asked about its streams only once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ExportKit.h"
#include "assembly/uProbeMemo.h"
#include "assembly/uSourceFacts.h"
#include "tools/uFfmpegCmd.h"

namespace {

void WriteText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Sets a file's modification time (and so its inode's change time) to whole seconds.
void SetModified(const std::string& path, time_t seconds) {
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A probe that answers with the text of what it was asked about and counts its runs.
struct TCountingProbe {
  std::atomic<int> runs{0};
  bool fail = false;
  std::function<void()> while_running;

  TProbeRun Run() {
    return [this](const TArgs& args, std::string& answer) {
      ++runs;
      if (while_running) while_running();
      answer = "answer to";
      for (const std::string& arg : args) answer += " " + arg;
      return !fail;
    };
  }
};

class ProbeMemoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteText(program_, "the program");
    WriteText(file_, "one state of the file");
  }
  bool Ask(const TArgs& args, std::string& answer) {
    return memo_.Answer(args, {program_, file_}, probe_.Run(), answer);
  }

  TempDir dir_{"ruko-probe-memo"};
  const std::string program_ = dir_.File("ffprobe");
  const std::string file_ = dir_.File("source.mp4");
  TProbeMemo memo_{8};
  TCountingProbe probe_;
};

TEST_F(ProbeMemoTest, SecondQuestionIsAnsweredWithoutTheProbe) {
  std::string first, second;
  ASSERT_TRUE(Ask({"-show_streams", file_}, first));
  ASSERT_TRUE(Ask({"-show_streams", file_}, second));
  EXPECT_EQ(probe_.runs.load(), 1);
  EXPECT_EQ(second, first);
  EXPECT_EQ(second, "answer to -show_streams " + file_);
  // Another question about the same file is another answer.
  ASSERT_TRUE(Ask({"-show_format", file_}, second));
  EXPECT_EQ(probe_.runs.load(), 2);
  EXPECT_EQ(second, "answer to -show_format " + file_);
}

// Each way a file can become another: the probe runs again, and its new answer is the one
// remembered afterwards.
TEST_F(ProbeMemoTest, ChangedFileOrProgramIsProbedAgain) {
  struct Case {
    const char* name;
    std::function<void(const std::string& source, const std::string& program)> change;
  } cases[] = {
      {"rewritten shorter", [](const std::string& f, const std::string&) { WriteText(f, "x"); }},
      {"same size, other time",
       [](const std::string& f, const std::string&) {
         struct stat info {};
         ::stat(f.c_str(), &info);
         SetModified(f, info.st_mtim.tv_sec - 100);
       }},
      {"renamed over, same size and time",
       [](const std::string& f, const std::string&) {
         struct stat info {};
         ::stat(f.c_str(), &info);
         std::ifstream in(f, std::ios::binary);
         std::stringstream text;
         text << in.rdbuf();
         WriteText(f + ".new", text.str());
         const timespec times[2] = {info.st_atim, info.st_mtim};
         ::utimensat(AT_FDCWD, (f + ".new").c_str(), times, 0);
         std::filesystem::rename(f + ".new", f);
       }},
      {"program replaced",
       [](const std::string&, const std::string& p) { WriteText(p, "another program"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string answer;
    ASSERT_TRUE(Ask({"-show_streams", file_}, answer));
    const int runs = probe_.runs.load();
    c.change(file_, program_);
    ASSERT_TRUE(Ask({"-show_streams", file_}, answer));
    EXPECT_EQ(probe_.runs.load(), runs + 1);
    ASSERT_TRUE(Ask({"-show_streams", file_}, answer));
    EXPECT_EQ(probe_.runs.load(), runs + 1);
  }
}

TEST_F(ProbeMemoTest, FailedOrDisturbedAnswersAreNotKept) {
  std::string answer;
  probe_.fail = true;
  EXPECT_FALSE(Ask({"-show_streams", file_}, answer));
  EXPECT_FALSE(Ask({"-show_streams", file_}, answer));
  EXPECT_EQ(probe_.runs.load(), 2);
  EXPECT_EQ(memo_.Size(), 0u);
  // The file is written to while the probe reads it: what it said may be of neither state.
  probe_.fail = false;
  probe_.while_running = [this] { WriteText(file_, "written meanwhile"); };
  ASSERT_TRUE(Ask({"-show_streams", file_}, answer));
  probe_.while_running = {};
  ASSERT_TRUE(Ask({"-show_streams", file_}, answer));
  EXPECT_EQ(probe_.runs.load(), 4);
  // A file that is not there is asked about every time.
  const std::string missing = dir_.File("missing.mp4");
  for (int i = 0; i < 2; ++i)
    EXPECT_TRUE(
        memo_.Answer({"-show_streams", missing}, {program_, missing}, probe_.Run(), answer));
  EXPECT_EQ(probe_.runs.load(), 6);
  ASSERT_TRUE(Ask({"-show_streams", file_}, answer));
  EXPECT_EQ(probe_.runs.load(), 6);
}

TEST_F(ProbeMemoTest, FullMemoDropsTheAnswerUsedLeastRecently) {
  TProbeMemo memo(3);
  std::string answer;
  auto ask = [&](const std::string& what) {
    EXPECT_TRUE(memo.Answer({what, file_}, {program_, file_}, probe_.Run(), answer));
    EXPECT_EQ(answer, "answer to " + what + " " + file_);
  };
  for (const char* what : {"a", "b", "c", "a", "d"}) ask(what);  // "d" drops "b"
  EXPECT_EQ(probe_.runs.load(), 4);
  EXPECT_EQ(memo.Size(), 3u);
  for (const char* what : {"a", "c", "d"}) ask(what);
  EXPECT_EQ(probe_.runs.load(), 4);
  ask("b");
  EXPECT_EQ(probe_.runs.load(), 5);
  EXPECT_EQ(memo.Size(), 3u);
}

// Threads asking at once, more questions than the memo holds: every one gets its own answer.
TEST_F(ProbeMemoTest, ThreadsAskingAtOnceGetTheirOwnAnswers) {
  TProbeMemo memo(4);
  std::vector<std::string> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(dir_.File("file" + std::to_string(i) + ".mp4"));
    WriteText(files.back(), std::string(static_cast<size_t>(i + 1), 'x'));
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        const std::string& file = files[static_cast<size_t>(i * (t + 1)) % files.size()];
        std::string answer;
        if (!memo.Answer({"-show_streams", file}, {program_, file}, probe_.Run(), answer) ||
            answer != "answer to -show_streams " + file)
          ++wrong;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_LE(memo.Size(), 4u);
  EXPECT_GE(probe_.runs.load(), 6);
  EXPECT_LT(probe_.runs.load(), 8 * 300);
}

// The header listing of a real MP4: its stream facts come from the memo the second time, and
// from ffprobe again once the file is made anew.
TEST(HeaderListingMemoTest, SourceIsProbedOncePerState) {
  TempDir dir("ruko-probe-memo");
  const std::string path = dir.File("source.mp4");
  std::string error;
  TVideoSpec spec = H264Spec();
  ASSERT_TRUE(MakeVideo(path, spec, error)) << error;
  int runs = 0;
  const TProbeRun probe = [&runs](const TArgs& args, std::string& answer) {
    ++runs;
    std::vector<std::string> lines;
    std::string failure;
    if (!RunFixtureFfprobe(args, lines, failure)) return false;
    for (const std::string& line : lines) answer += line + "\n";
    return true;
  };
  TSourceFacts first, second;
  TPacketFraming framing;
  ASSERT_TRUE(ListSourceFromHeader(path, probe, first, framing)) << first.Error;
  ASSERT_TRUE(ListSourceFromHeader(path, probe, second, framing)) << second.Error;
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(second.Format, first.Format);
  EXPECT_EQ(second.Codec, "h264");
  EXPECT_EQ(second.ReorderDepth, first.ReorderDepth);
  EXPECT_EQ(second.StartTime, first.StartTime);
  EXPECT_EQ(second.Duration, first.Duration);
  EXPECT_EQ(second.Packets.size(), first.Packets.size());

  spec.duration = 1.0;
  ASSERT_TRUE(MakeVideo(path, spec, error)) << error;
  ASSERT_TRUE(ListSourceFromHeader(path, probe, second, framing)) << second.Error;
  EXPECT_EQ(runs, 2);
  EXPECT_NEAR(second.Duration, 1.0, 0.05);
  EXPECT_EQ(second.Packets.size(), 25u);
}

// ffprobe behind a script that writes down each argument list before running the real one.
class CountedFfprobe {
 public:
  CountedFfprobe() {
    const std::string real = LocateTool("ffprobe");
    EXPECT_FALSE(real.empty());
    const std::string script = bin_.File("ffprobe");
    std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << log_ << "'\nexec '" << real
                          << "' \"$@\"\n";
    ::chmod(script.c_str(), 0755);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    ::setenv("PATH", (bin_.Path() + ":" + saved_path_).c_str(), 1);
    ResetToolPaths();
    EXPECT_EQ(FfprobePath(), script);
  }
  ~CountedFfprobe() {
    ::setenv("PATH", saved_path_.c_str(), 1);
    ResetToolPaths();
  }
  // How many runs had exactly these arguments.
  int Runs(const TArgs& args) const {
    std::string expected;
    for (const std::string& arg : args) expected += (expected.empty() ? "" : " ") + arg;
    std::ifstream in(log_);
    int runs = 0;
    for (std::string line; std::getline(in, line);) runs += line == expected ? 1 : 0;
    return runs;
  }
  // How many runs named the file.
  int RunsAbout(const std::string& file) const {
    std::ifstream in(log_);
    int runs = 0;
    for (std::string line; std::getline(in, line);)
      runs += line.size() >= file.size() &&
              line.compare(line.size() - file.size(), file.size(), file) == 0;
    return runs;
  }

 private:
  TempDir bin_{"ruko-counted-ffprobe"};
  const std::string log_ = bin_.File("runs.txt");
  std::string saved_path_;
};

TEST(ExportProbeMemoTest, AssemblingTwiceAsksAboutTheSourceOnce) {
  TempDir dir("ruko-probe-memo-export");
  TDispatcherScope dispatcher;
  CountedFfprobe ffprobe;
  std::string error;
  TVideoSpec spec = H264Spec();
  spec.duration = 3;
  ASSERT_TRUE(MakeVideo(dir.File("source.mp4"), spec, error)) << error;
  TTestProject project(dir.File("memo.ruko"));
  TMediaItem* item = project.Add(dir.File("source.mp4"));
  project.Place(item, 0, 1.0, 0);
  project.Place(item, 2.0, 1.0, 1.0);
  const TAssemblyPlan plan = project.Plan();
  std::vector<TExportRun> runs;
  std::vector<int> asked;  // runs about the source after each assembly
  for (const char* name : {"first.mp4", "second.mp4"}) {
    runs.push_back(RunExportThread(plan.Video, plan.Audio, dir.File(name), project.project.master));
    ASSERT_TRUE(runs.back().Report.Success) << runs.back().Report.Error;
    EXPECT_EQ(runs.back().Report.FinalPackets, runs.back().Report.PacketSum);
    ExpectPlayableWithLength(dir.File(name), 2.0);
    asked.push_back(ffprobe.RunsAbout(dir.File("source.mp4")));
  }
  EXPECT_EQ(ffprobe.Runs(SourceStreamArgs(dir.File("source.mp4"))), 1);
  EXPECT_EQ(asked[1], asked[0]);  // the second assembly asked nothing about it
  ASSERT_EQ(runs[1].Report.Parts.size(), runs[0].Report.Parts.size());
  for (size_t i = 0; i < runs[0].Report.Parts.size(); ++i) {
    EXPECT_EQ(runs[1].Report.Parts[i].ActualStart, runs[0].Report.Parts[i].ActualStart);
    EXPECT_EQ(runs[1].Report.Parts[i].Packets, runs[0].Report.Parts[i].Packets);
  }
}

}  // namespace
