// Tool location, the encoder check and the ffmpeg job, against the machine's real ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uFfmpegJob.h"

namespace {

// The search tests look only at the name and the mode bits, so the content hardly matters. The
// temporary stream closes at the end of its statement, before the mode is set.
void MakeProgram(const std::string& path, mode_t mode = 0755) {
  std::ofstream(path) << "#!/bin/false\n";
  ::chmod(path.c_str(), mode);
}

// Points the tool search at folders of the test's own and puts everything back afterwards.
class ToolSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    // Found paths are cached for the whole process, so an answer from an earlier test would
    // otherwise hide the folders set up here.
    ResetToolPaths();
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    SetProgramFolderOverride("");
    // Comes after PATH and the override are back, so that the next lookup searches the real
    // folders and not temporary ones that are about to go.
    ResetToolPaths();
  }
  TempDir program_{"ruko-prog"};
  TempDir bin_a_{"ruko-bin-a"};
  TempDir bin_b_{"ruko-bin-b"};
  std::string saved_path_;
};

TEST_F(ToolSearch, ProgramFolderComesBeforePath) {
  SetProgramFolderOverride(program_.Path());
  MakeProgram(program_.File("ffmpeg"));
  MakeProgram(bin_a_.File("ffmpeg"));
  ::setenv("PATH", ExcludeTrailingDelimiter(bin_a_.Path()).c_str(), 1);
  EXPECT_EQ(LocateTool("ffmpeg"), program_.File("ffmpeg"));
  // Neither folder holds ffprobe; an empty string is the answer for a tool that was not found.
  EXPECT_EQ(LocateTool("ffprobe"), "");
}

TEST_F(ToolSearch, PathFoldersInOrderSkippingNonProgramsAndEmptyEntries) {
  SetProgramFolderOverride(program_.Path());
  MakeProgram(bin_a_.File("ffprobe"), 0644);  // not executable
  MakeProgram(bin_b_.File("ffprobe"));
  // Gives "::A::B", with empty entries at the front and in the middle. The last folder is passed
  // exactly as Path() returns it, while the first goes through ExcludeTrailingDelimiter.
  std::string path = "::" + ExcludeTrailingDelimiter(bin_a_.Path()) + "::" + bin_b_.Path();
  ::setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(LocateTool("ffprobe"), bin_b_.File("ffprobe"));
}

// Walks through the four combinations of missing tools: both, ffprobe only, ffmpeg only, none. New
// files count only after ResetToolPaths, and message is replaced on each call, ending up empty on
// success.
TEST_F(ToolSearch, CheckToolsMessagesAndCaching) {
  SetProgramFolderOverride(program_.Path());
  ::setenv("PATH", ExcludeTrailingDelimiter(bin_a_.Path()).c_str(), 1);
  std::string message;
  EXPECT_FALSE(CheckTools(message));
  EXPECT_EQ(message, "Не найден ffmpeg в PATH.\r\nНе найден ffprobe в PATH.");

  MakeProgram(bin_a_.File("ffmpeg"));
  EXPECT_FALSE(CheckTools(message));  // still the cached answer
  // The cache covers FfmpegPath too: the file exists by now, but the path stays empty until the
  // reset.
  EXPECT_EQ(FfmpegPath(), "");
  ResetToolPaths();
  EXPECT_FALSE(CheckTools(message));
  EXPECT_EQ(message, "Не найден ffprobe в PATH.");
  EXPECT_EQ(FfmpegPath(), bin_a_.File("ffmpeg"));

  MakeProgram(bin_a_.File("ffprobe"));
  ::unlink(bin_a_.File("ffmpeg").c_str());
  ResetToolPaths();
  EXPECT_FALSE(CheckTools(message));
  EXPECT_EQ(message, "Не найден ffmpeg в PATH.");

  MakeProgram(bin_a_.File("ffmpeg"));
  ResetToolPaths();
  EXPECT_TRUE(CheckTools(message));
  EXPECT_EQ(message, "");
  EXPECT_EQ(FfprobePath(), bin_a_.File("ffprobe"));
}

// Being listed by ffmpeg and being usable are separate answers: EncoderListed reports the list,
// HasEncoder the outcome of the check, and PickEncoder falls back to the software encoder when the
// hardware one fails.
TEST(EncoderCheck, ListedHardwareEncoderThatCannotRunFallsBackToSoftware) {
  ResetToolPaths();
  ResetEncoders();
  TEncoderCheckThread check;
  check.Start();
  check.WaitFor();
  // Stops here if ffmpeg lacks libx264, because the fallback expectations below rest on it.
  ASSERT_TRUE(EncoderListed("libx264"));
  EXPECT_TRUE(HasEncoder("libx264"));
  EXPECT_TRUE(EncoderListed("LIBX264"));  // the set ignores case
  EXPECT_FALSE(EncoderListed("no_such_encoder"));
  // This machine has no NVIDIA device: whatever ffmpeg lists, the check must refuse nvenc.
  EXPECT_FALSE(HasEncoder("h264_nvenc"));
  EXPECT_EQ(PickEncoder("h264"), "libx264");
  EXPECT_EQ(PickEncoder("hevc"), "libx265");
  // Lines logged before a handler exists reach it when it is set.
  std::vector<std::string> delivered;
  SetToolLogHandler([&](const std::string& line) { delivered.push_back(line); });
  // Cleared at once, since the handler holds a reference to the local vector and must not be
  // called after the test ends.
  SetToolLogHandler({});
  const std::vector<std::string> all = EncoderCheckLog();
  // Guards the next line: with more lines delivered than logged, all.end() minus the size would
  // point before the beginning.
  ASSERT_LE(delivered.size(), all.size());
  // The delivered lines must be the tail of the full log; the log may hold earlier lines that were
  // not handed over.
  EXPECT_TRUE(std::equal(delivered.begin(), delivered.end(), all.end() - delivered.size()));
  // An encoder missing from the list is refused without this message, so the message is expected
  // only when ffmpeg lists it.
  if (EncoderListed("h264_nvenc")) {
    bool logged = false;
    for (const std::string& line : delivered)
      logged = logged ||
               line.find("h264_nvenc есть в списке ffmpeg, но не работает") != std::string::npos;
    EXPECT_TRUE(logged);
  }
  for (const std::string& line : delivered) std::printf("  %s\n", line.c_str());
}

// A stand-in ffmpeg whose test encode of h264_nvenc cannot end before the test allows it.
class SlowEncoderCheck : public ::testing::Test {
 protected:
  // The script answers three kinds of call. A query with -encoders prints libx264 and h264_nvenc;
  // a call naming h264_nvenc adds a line to "started" and loops until "release" exists, then exits
  // with 1; other calls match no branch and exit with 0, so the libx264 test passes at once.
  void SetUp() override {
    std::ofstream(dir_.File("ffmpeg"))
        << "#!/bin/sh\n"
        << "case \"$*\" in\n"
        << "  *-encoders*) printf ' V....D libx264  H.264\\n V....D h264_nvenc  NVENC\\n' ;;\n"
        << "  *h264_nvenc*) echo x >> '" << dir_.File("started") << "'\n"
        << "    while [ ! -e '" << dir_.File("release") << "' ]; do sleep 0.02; done; exit 1 ;;\n"
        << "esac\n";
    ::chmod(dir_.File("ffmpeg").c_str(), 0755);
    SetProgramFolderOverride(dir_.Path());
    ResetToolPaths();
    ResetEncoders();
  }
  void TearDown() override {
    // Comes first, because a test that stopped early at an ASSERT may have left the script
    // looping; writing the file a second time does no harm.
    Release();
    SetProgramFolderOverride("");
    ResetToolPaths();
    ResetEncoders();
  }
  void Release() { std::ofstream(dir_.File("release")) << "go"; }
  // Polls up to 1000 times with 10 ms pauses, so about ten seconds at most. The file is looked up
  // once more at the end to give the result.
  bool WaitForTestEncode() {
    for (int i = 0; i < 1000 && !FileExists(dir_.File("started")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return FileExists(dir_.File("started"));
  }
  // Each held test encode appends one line to "started", so the number of line ends is the number
  // of runs. A file that cannot be read counts as none.
  int TestEncodes() {
    std::string text, error;
    if (!ReadFileText(dir_.File("started"), text, error)) return 0;
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }
  TempDir dir_{"ruko-slow-encoder"};
};

TEST_F(SlowEncoderCheck, AskingNeverWaitsForATestEncodeInProgress) {
  TEncoderCheckThread check;
  check.Start();
  ASSERT_TRUE(WaitForTestEncode());
  // The questions are asked on another thread so that one which blocks shows up as a timeout below
  // and not as a hung test.
  auto asked = std::async(std::launch::async, [] {
    return std::vector<int>{EncoderListed("libx264"), HasEncoder("libx264"),
                            static_cast<int>(EncoderStateNow("libx264")),
                            static_cast<int>(EncoderStateNow("h264_nvenc")),
                            static_cast<int>(EncoderStateNow("hevc_nvenc"))};
  });
  const bool answered = asked.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  // Must precede the assertion: the destructor of a future from std::async waits for its thread,
  // so leaving the test with the script still held could hang on a blocked question.
  Release();
  ASSERT_TRUE(answered) << "a question waited for the test encode";
  // libx264 has already passed, h264_nvenc is still being tried and so is NotChecked, and
  // hevc_nvenc is Unusable right away because the script does not list it.
  EXPECT_EQ(asked.get(), (std::vector<int>{1, 1, static_cast<int>(TEncoderState::Works),
                                           static_cast<int>(TEncoderState::NotChecked),
                                           static_cast<int>(TEncoderState::Unusable)}));
  check.WaitFor();
  EXPECT_EQ(EncoderStateNow("h264_nvenc"), TEncoderState::Unusable);
}

TEST_F(SlowEncoderCheck, AUserOfTheEncoderWaitsForTheRunningTestInsteadOfStartingAnother) {
  TEncoderCheckThread check;
  check.Start();
  ASSERT_TRUE(WaitForTestEncode());
  auto user = std::async(std::launch::async, [] { return HasEncoder("h264_nvenc"); });
  // A timeout is the wanted result here: HasEncoder needs the outcome of the test encode and must
  // block while the script is held.
  EXPECT_EQ(user.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  Release();
  EXPECT_FALSE(user.get());
  check.WaitFor();
  // Both the check thread and the user got their answer from a single run; a second one would have
  // added another line.
  EXPECT_EQ(TestEncodes(), 1);
  EXPECT_EQ(PickEncoder("h264"), "libx264");
}

// A queue dispatcher on the test thread, so the job's hand-overs run there during WaitFor.
class FfmpegJob : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallGuiDispatcher(&queue_);
    ResetToolPaths();
  }
  // Takes the dispatcher out while queue_ is still alive, since members are destroyed only after
  // TearDown.
  void TearDown() override { InstallGuiDispatcher(nullptr); }
  // Uses ffmpeg's generated test picture as input, so no media file is needed. The small frame
  // keeps encoding cheap, and the duration sets how long the run has to be.
  static TArgs Source(double seconds) {
    return {"-f", "lavfi", "-i", "testsrc=size=64x36:rate=25:duration=" + SecondsToText(seconds)};
  }
  // Records log lines and progress in the fixture. on_gui_ starts true and turns false for good at
  // the first progress call made off the GUI thread.
  void Watch(TFfmpegJob& job) {
    job.OnLog = [this](TFfmpegJob* j) { log_.push_back(j->LogLine); };
    job.OnProgress = [this](TFfmpegJob* j) {
      progress_.push_back(j->Progress);
      on_gui_ = on_gui_ && IsGuiThread();
    };
  }
  TQueueDispatcher queue_;
  TempDir dir_{"ruko-job"};
  std::vector<std::string> log_;
  std::vector<double> progress_;
  bool on_gui_ = true;
};

TEST_F(FfmpegJob, SuccessReportsProgressAndLogsTheCommand) {
  // The space in the name shows that the path reaches ffmpeg as one argument and is quoted in the
  // logged command.
  const std::string out = dir_.File("out put.mkv");
  TArgs args = HeadArgs();
  for (const std::string& a : Source(1)) args.push_back(a);
  for (const std::string& a : TArgs{"-c:v", "mpeg4"}) args.push_back(a);
  for (const std::string& a : ProgressArgs()) args.push_back(a);
  args.push_back(out);
  TFfmpegJob job(args, 1.0, "Привожу к параметрам проекта", out);
  Watch(job);
  job.Start();
  job.WaitFor();
  EXPECT_TRUE(job.Success);
  EXPECT_FALSE(job.Cancelled);
  EXPECT_EQ(job.Message, "Готово.");
  EXPECT_TRUE(FileExists(out));
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.front(), "> " + ArgsToText(FfmpegPath(), args));
  // At least one report during the run is expected besides the closing 1.0.
  ASSERT_GE(progress_.size(), 2u);
  EXPECT_DOUBLE_EQ(progress_.back(), 1.0);
  for (double p : progress_) EXPECT_LE(p, 1.0);
  EXPECT_TRUE(on_gui_);
}

TEST_F(FfmpegJob, NonZeroExitIsAFailureWithItsCode) {
  const std::string out = dir_.File("bad.mkv");
  TArgs args = HeadArgs();
  for (const std::string& a : Source(1)) args.push_back(a);
  for (const std::string& a : TArgs{"-c:v", "no_such_encoder_at_all", out}) args.push_back(a);
  TFfmpegJob job(args, 1.0, "", out);
  Watch(job);
  job.Start();
  job.WaitFor();
  EXPECT_FALSE(job.Success);
  EXPECT_FALSE(job.Cancelled);
  const std::string prefix = "ffmpeg завершился с кодом ", suffix = ". Подробности в журнале.";
  // Leaves at least one character between prefix and suffix, so the lengths subtracted below
  // cannot wrap around.
  ASSERT_GT(job.Message.size(), prefix.size() + suffix.size()) << job.Message;
  EXPECT_EQ(job.Message.substr(0, prefix.size()), prefix);
  EXPECT_EQ(job.Message.substr(job.Message.size() - suffix.size()), suffix);
  const std::string code =
      job.Message.substr(prefix.size(), job.Message.size() - prefix.size() - suffix.size());
  // Only the form of the code is checked, digits and not 0; the exact number is left to ffmpeg.
  EXPECT_EQ(code.find_first_not_of("0123456789"), std::string::npos) << code;
  EXPECT_NE(code, "0");
  bool stderr_logged = false;
  for (const std::string& line : log_)
    stderr_logged = stderr_logged || line.rfind("ffmpeg: ", 0) == 0;
  EXPECT_TRUE(stderr_logged);
  EXPECT_TRUE(progress_.empty());  // no progress 1.0 after a failure
}

TEST_F(FfmpegJob, CancelDeletesTheHalfWrittenOutput) {
  const std::string out = dir_.File("long.mkv");
  TArgs args = HeadArgs();
  // Without this option ffmpeg could produce the 600 seconds of tiny video far faster than real
  // time.
  args.push_back("-re");  // real time, so the run is still going when we cancel
  for (const std::string& a : Source(600)) args.push_back(a);
  for (const std::string& a : TArgs{"-c:v", "mpeg4"}) args.push_back(a);
  for (const std::string& a : ProgressArgs()) args.push_back(a);
  args.push_back(out);
  TFfmpegJob job(args, 600, "", out);
  bool existed = false;
  // Cancels only once the output has been seen on disk. Otherwise the final check for a missing
  // file would also pass if ffmpeg had never created it.
  job.OnProgress = [&](TFfmpegJob* j) {
    existed = existed || FileExists(out);
    if (existed) j->Cancel();
  };
  job.Start();
  job.WaitFor();
  EXPECT_TRUE(existed);
  EXPECT_TRUE(job.Cancelled);
  EXPECT_FALSE(job.Success);
  EXPECT_EQ(job.Message, "Отменено.");
  EXPECT_FALSE(FileExists(out));
}

TEST_F(FfmpegJob, RunThatWritesNoOutputFileIsAFailure) {
  const std::string out = dir_.File("never.mkv");
  TArgs args = HeadArgs();
  for (const std::string& a : Source(0.2)) args.push_back(a);
  // The null muxer makes ffmpeg encode and exit with 0 without writing a file, so the exit code
  // alone is not enough for the job to succeed.
  for (const std::string& a : TArgs{"-f", "null", "-"}) args.push_back(a);
  TFfmpegJob job(args, 0.2, "", out);
  Watch(job);
  job.Start();
  job.WaitFor();
  EXPECT_FALSE(job.Success);
  EXPECT_EQ(job.Message, "ffmpeg отработал, но файла нет: " + out);
  EXPECT_TRUE(progress_.empty());
}

TEST_F(FfmpegJob, MissingToolsEndTheJobWithTheirMessage) {
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  TempDir empty("ruko-empty");
  SetProgramFolderOverride(empty.Path());
  ::setenv("PATH", ExcludeTrailingDelimiter(empty.Path()).c_str(), 1);
  ResetToolPaths();
  TFfmpegJob job({"-version"}, 0, "", "");
  Watch(job);
  job.Start();
  job.WaitFor();
  ::setenv("PATH", saved.c_str(), 1);
  SetProgramFolderOverride("");
  ResetToolPaths();
  EXPECT_FALSE(job.Success);
  EXPECT_EQ(job.Message, "Не найден ffmpeg в PATH.\r\nНе найден ffprobe в PATH.");
  // No command was run, so not even the "> " line with the command text is logged.
  EXPECT_TRUE(log_.empty());
}

TEST_F(FfmpegJob, DestroyingARunningJobCancelsIt) {
  const std::string out = dir_.File("dropped.mkv");
  TArgs args = HeadArgs();
  args.push_back("-re");
  for (const std::string& a : Source(600)) args.push_back(a);
  for (const std::string& a : TArgs{"-c:v", "mpeg4", out}) args.push_back(a);
  auto job = std::make_unique<TFfmpegJob>(args, 600, "", out);
  job->Start();
  while (!FileExists(out)) queue_.WaitAndRun(10);
  job.reset();  // Terminate: the runner's cancel query answers true
  // The file is checked straight after reset(), so the destructor must not return before the run
  // has ended and its output is deleted.
  EXPECT_FALSE(FileExists(out));
}

}  // namespace
