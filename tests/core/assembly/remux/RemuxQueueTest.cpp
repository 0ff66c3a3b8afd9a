// The remux queue with the real ffmpeg on tiny generated files: every packet copied
// unchanged, the states and messages of a run, and the guards that keep a source and an
// earlier target safe (source-is-target refusal, temporary file renamed only on success).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "assembly/uRemuxQueue.h"
#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "support/RunTool.h"
#include "support/TempDir.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uThread.h"

namespace fs = std::filesystem;

namespace {

// Per stream index, the MD5 of every packet in file order.
std::map<int, std::vector<std::string>> PacketHashes(const std::string& path) {
  // ffprobe prints one csv row for each packet, stream index first and the hash of its data
  // second. The exit code goes unread here, so a run without output gives an empty map, and
  // callers have to check the number of streams before they compare two maps.
  TToolRun run =
      RunTool(FixtureFfprobe(), {"-v", "error", "-show_data_hash", "MD5", "-show_entries",
                                 "packet=stream_index,data_hash", "-of", "csv=p=0", path});
  std::map<int, std::vector<std::string>> hashes;
  std::istringstream lines(run.Out);
  std::string line;
  while (std::getline(lines, line)) {
    size_t comma = line.find(',');
    // Packets with side data add lines of their own; only "index,MD5:..." lines count.
    if (comma == std::string::npos || comma == 0 ||
        !std::isdigit(static_cast<unsigned char>(line[0])))
      continue;
    // A row "1,MD5:ab" adds "MD5:ab" to the list of stream 1. Keeping one list per stream makes
    // the comparison independent of how a container interleaves its streams, while the order
    // inside a stream still counts.
    hashes[std::stoi(line.substr(0, comma))].push_back(line.substr(comma + 1));
  }
  return hashes;
}

std::string ReadAll(const std::string& path) {
  // A file that cannot be opened reads as empty text, so a comparison with known contents fails
  // instead of throwing.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool Write(const std::string& path, const std::string& text) {
  std::string error;
  return WriteFileAtomic(path, text, error);
}

// Looks in the folder itself and not in its subfolders. The tests use the count in two ways: zero
// after a run means nothing was left behind, and above zero during a run means ffmpeg has started
// to write.
int PartFilesIn(const std::string& folder) {
  int count = 0;
  for (const auto& item : fs::directory_iterator(folder))
    if (item.path().filename().string().find("ruko-part") != std::string::npos) ++count;
  return count;
}

class RemuxTest : public ::testing::Test {
 protected:
  // The streams come out as video 0, audio 1 and 2, and, when asked for, a subtitle as stream 3.
  // The expected stream counts and the "stream #3" in the failure test rest on this layout.
  std::string MakeSource(const std::string& name, double duration = 1.0, bool subtitle = false) {
    TVideoSpec spec = H264Spec();
    spec.width = 160;
    spec.height = 90;
    spec.duration = duration;
    spec.audio_streams = 2;
    spec.subtitle = subtitle;
    std::string path = dir.File(name), error;
    EXPECT_TRUE(MakeVideo(path, spec, error)) << error;
    return path;
  }

  // Remuxes one file on the calling thread, without the queue's thread. The outcome is written
  // into the entry, which is returned for its state and message. The duration is probed first even
  // when the source does not exist, so the missing file test goes through that path too.
  TRemuxEntry Run(const std::string& source, const std::string& target, TRemuxHooks hooks = {}) {
    TRemuxEntry entry;
    entry.source = source;
    entry.target = target;
    RemuxFile(entry, ProbeRemuxDuration(source), hooks);
    return entry;
  }

  TempDir dir{"ruko-remux"};
};

}  // namespace

TEST_F(RemuxTest, EveryPacketOfEveryStreamIsCopiedUnchanged) {
  // A Matroska file written by mkvmerge (another maker than ffmpeg) into MP4, and an MP4 into MOV.
  std::string made = MakeSource("made.mp4");
  std::string mkv = dir.File("из mkvmerge.mkv");
  TToolRun merge = RunTool("/usr/bin/mkvmerge", {"-q", "-o", mkv, made});
  // mkvmerge exits with 1 when it wrote the file but had warnings, so that code is accepted as
  // well as 0.
  ASSERT_TRUE(merge.ExitCode == 0 || merge.ExitCode == 1) << merge.Output;
  // An MP4 written by GStreamer's mp4mux (H.264 and MP3) into Matroska.
  std::string gst = dir.File("gst.mp4");
  // "mux." links each branch to the element named mux at the end of the line. The queue before it
  // gives each branch a thread of its own, so the muxer can wait for one stream without blocking
  // the other.
  TToolRun launch = RunTool("/usr/bin/gst-launch-1.0", {"-q",
                                                        "videotestsrc",
                                                        "num-buffers=25",
                                                        "!",
                                                        "video/x-raw,width=160,height=90",
                                                        "!",
                                                        "x264enc",
                                                        "!",
                                                        "h264parse",
                                                        "!",
                                                        "queue",
                                                        "!",
                                                        "mux.",
                                                        "audiotestsrc",
                                                        "num-buffers=20",
                                                        "!",
                                                        "audioconvert",
                                                        "!",
                                                        "lamemp3enc",
                                                        "!",
                                                        "mpegaudioparse",
                                                        "!",
                                                        "queue",
                                                        "!",
                                                        "mux.",
                                                        "mp4mux",
                                                        "name=mux",
                                                        "!",
                                                        "filesink",
                                                        "location=" + gst});
  ASSERT_EQ(launch.ExitCode, 0) << launch.Output;
  // The count is the number of streams the source must show: one picture and two sounds for the
  // made files, one of each for the GStreamer file.
  struct TCase {
    std::string source, target;
    size_t streams;
  } cases[] = {{mkv, dir.File("из mkv.mp4"), 3},
               {made, dir.File("из mp4.mov"), 3},
               {gst, dir.File("из gst.mkv"), 2}};
  for (const TCase& c : cases) {
    std::vector<double> progress;
    TRemuxHooks hooks;
    hooks.progress = [&](double f) { progress.push_back(f); };
    TRemuxEntry entry = Run(c.source, c.target, hooks);
    // Stops the test here, since hashes of a target that was not finished would only add
    // misleading failures.
    ASSERT_EQ(entry.state, rsDone) << entry.message;
    auto before = PacketHashes(c.source), after = PacketHashes(c.target);
    // Guards the comparison below: if ffprobe printed nothing for both files, two empty maps would
    // be equal and the test would pass without comparing a packet.
    ASSERT_EQ(before.size(), c.streams) << c.source;
    // Equal maps mean the same stream indexes, the same number of packets in each stream and the
    // same data in the same order.
    EXPECT_EQ(after, before) << c.target;
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_EQ(PartFilesIn(dir.Path()), 0);
  }
}

TEST_F(RemuxTest, VanishedSourceIsReportedAsMissing) {
  TRemuxEntry entry = Run(dir.File("нет.mkv"), dir.File("нет.mp4"));
  // A source that is gone has a state of its own, apart from rsError, and the row's short state
  // text differs from the longer message.
  EXPECT_EQ(entry.state, rsMissing);
  EXPECT_EQ(entry.message, "Файл не найден");
  EXPECT_EQ(RemuxStateText(entry.state), "нет файла");
}

TEST_F(RemuxTest, TargetThatIsTheSourceIsRefusedBeforeAnythingRuns) {
  std::string source = MakeSource("a.mp4");
  std::string original = ReadAll(source);
  // The folder has to exist, because the system resolves "sub/../a.mp4" by going through sub.
  fs::create_directory(dir.File("sub"));
  ASSERT_EQ(::symlink(source.c_str(), dir.File("link.mp4").c_str()), 0);
  ASSERT_EQ(::link(source.c_str(), dir.File("hard.mp4").c_str()), 0);
  // Five names of one file. Comparing strings would catch just the first; the next two need the
  // path resolved, the symbolic link has to be followed, and the hard link can be recognised only
  // by the identity of the file, as its path is a different one in every respect.
  for (const std::string& spelling : {source, dir.Path() + "sub/../a.mp4", dir.Path() + "./a.mp4",
                                      dir.File("link.mp4"), dir.File("hard.mp4")}) {
    std::vector<std::string> log;
    TRemuxHooks hooks;
    hooks.log = [&](const std::string& line) { log.push_back(line); };
    TRemuxEntry entry = Run(source, spelling, hooks);
    EXPECT_EQ(entry.state, rsError) << spelling;
    EXPECT_NE(entry.message.find("сам исходный файл"), std::string::npos) << entry.message;
    // A run logs its command line, so an empty log shows the refusal came before ffmpeg was
    // started.
    EXPECT_TRUE(log.empty()) << "ffmpeg ran for " << spelling;
  }
  EXPECT_EQ(ReadAll(source), original);
}

TEST_F(RemuxTest, CancelMidFileLeavesNoTemporaryFileAndTheEarlierTargetIntact) {
  // Twelve seconds of material keep ffmpeg busy long enough for the cancel hook to be asked while
  // the temporary file exists.
  std::string source = MakeSource("long.mkv", 12);
  std::string target = dir.File("long.mp4");
  ASSERT_TRUE(Write(target, "earlier file"));
  TRemuxHooks hooks;
  // Stops as soon as ffmpeg has begun writing its temporary file.
  hooks.cancel = [&] { return PartFilesIn(dir.Path()) > 0; };
  TRemuxEntry entry = Run(source, target, hooks);
  // A cancelled row is ready again and not in error, so it can be started once more.
  EXPECT_EQ(entry.state, rsReady);
  EXPECT_EQ(entry.message, "Отменено");
  EXPECT_EQ(PartFilesIn(dir.Path()), 0);
  // The target still holds the earlier text because ffmpeg writes to a temporary file beside it,
  // which a cancelled run removes instead of renaming.
  EXPECT_EQ(ReadAll(target), "earlier file");
}

TEST_F(RemuxTest, FailingFileNamesTheStreamAndTheQueueGoesOn) {
  // A Matroska text subtitle has no place in MP4: ffmpeg refuses the whole file.
  std::string with_subtitle = MakeSource("субтитры.mkv", 1.0, true);
  std::string good = MakeSource("good.mkv");
  std::string failing_target = dir.File("субтитры.mp4");
  ASSERT_TRUE(Write(failing_target, "keep me"));
  // The good file stands last on purpose: it can end as done only if the queue went on past both a
  // failed and a missing row.
  TRemuxEntries entries(3);
  entries[0] = {with_subtitle, failing_target, rsQueued, "", 1, false};
  entries[1] = {dir.File("исчез.mkv"), dir.File("исчез.mp4"), rsQueued, "", 1, false};
  entries[2] = {good, dir.File("good.mp4"), rsQueued, "", 1, false};
  TQueueDispatcher queue;
  // The dispatcher is installed before the thread starts and removed after the inner block has
  // destroyed the thread, so the thread has it for its whole life. The two vectors live outside
  // the block because the callbacks fill them and the checks further down read them.
  InstallGuiDispatcher(&queue);
  std::vector<std::string> log;
  std::vector<double> overall;
  {
    TRemuxThread thread(entries);
    thread.OnLog = [&](const std::string& line) { log.push_back(line); };
    thread.OnProgress = [&](double value) { overall.push_back(value); };
    thread.Start();
    thread.WaitFor();
    const TRemuxEntries& out = thread.Entries();
    EXPECT_EQ(out[0].state, rsError);
    // rfind with position 0 tests for a beginning, so the exit code that follows the prefix may be
    // any number.
    EXPECT_EQ(out[0].message.rfind("ffmpeg вернул код ", 0), 0u) << out[0].message;
    EXPECT_NE(out[0].message.find("subrip"), std::string::npos) << out[0].message;
    EXPECT_NE(out[0].message.find("stream #3"), std::string::npos) << out[0].message;
    EXPECT_EQ(out[1].state, rsMissing);
    EXPECT_EQ(out[2].state, rsDone) << out[2].message;
    EXPECT_GT(out[2].weight, 0.9);
    // The missing file counts as a failure along with the refused one: one success and two errors
    // for three rows.
    EXPECT_EQ(RemuxFinishLine(thread.Succeeded(), thread.Failed()),
              "Завершено. Успешно: 1, с ошибками: 2.");
  }
  InstallGuiDispatcher(nullptr);
  EXPECT_EQ(ReadAll(failing_target), "keep me");
  EXPECT_EQ(PartFilesIn(dir.Path()), 0);
  ASSERT_FALSE(overall.empty());
  EXPECT_DOUBLE_EQ(overall.back(), 1.0);
  // Rows that fail or are missing must still move the overall progress forward, or at least not
  // back, and the last value has to be 1.
  EXPECT_TRUE(std::is_sorted(overall.begin(), overall.end()));
  int commands = 0, ffmpeg_lines = 0;
  for (const std::string& line : log) {
    if (line.rfind("> ", 0) == 0) ++commands;
    if (line.rfind("ffmpeg: ", 0) == 0) ++ffmpeg_lines;
  }
  // Three rows give two command lines, since ffmpeg is not started for the row whose source is
  // missing.
  EXPECT_EQ(commands, 2);
  EXPECT_GT(ffmpeg_lines, 0);
  // Without failures the line leaves out its second half instead of saying zero.
  EXPECT_EQ(RemuxFinishLine(3, 0), "Завершено. Успешно: 3.");
}

TEST_F(RemuxTest, ProposedTargetsAvoidTakenNamesAndTheSource) {
  std::string source = dir.File("clip.mp4");
  ASSERT_TRUE(Write(source, "x"));
  EXPECT_EQ(ProposeRemuxTarget(source, ".mkv", {}), dir.File("clip.mkv"));
  // With the extension unchanged the first candidate is the source itself, so the number starts at
  // (1).
  EXPECT_EQ(ProposeRemuxTarget(source, ".mp4", {}), dir.File("clip (1).mp4"));
  ASSERT_TRUE(Write(dir.File("clip.mov"), "x"));
  // Both kinds of taken name count: clip.mov is on disk and "clip (1).mov" is in the list passed
  // in, which leaves (2).
  EXPECT_EQ(ProposeRemuxTarget(source, ".mov", {dir.File("clip (1).mov")}),
            dir.File("clip (2).mov"));
  // Here clip.mkv is not on disk at all; the list alone is enough to make it taken.
  EXPECT_EQ(ProposeRemuxTarget(source, ".mkv", {dir.File("clip.mkv")}), dir.File("clip (1).mkv"));
}

TEST_F(RemuxTest, TypedTargetsMustBeFilesInWritableFolders) {
  std::string source = dir.File("clip.mp4");
  ASSERT_TRUE(Write(source, "x"));
  fs::create_directory(dir.File("locked"));
  // Without the write bit the folder can be entered but no file can be made in it. Root is not
  // held back by the permission bits, so the table expects success there when the test runs as
  // root.
  fs::permissions(dir.File("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  // Refused are a name without a folder, an empty name, a missing folder, a folder in place of a
  // file, and the source spelled another way.
  struct TCase {
    std::string target;
    bool ok;
  } cases[] = {{dir.File("out.mkv"), true},
               {"out.mkv", false},
               {"", false},
               {dir.File("нет папки/out.mkv"), false},
               {dir.Path(), false},
               {dir.File("locked/out.mkv"), ::geteuid() == 0},
               {dir.Path() + "./clip.mp4", false}};
  for (const TCase& c : cases) {
    std::string error;
    EXPECT_EQ(CheckRemuxTarget(source, c.target, error), c.ok) << c.target << ": " << error;
    if (!c.ok) {
      EXPECT_FALSE(error.empty());
    }
  }
  fs::permissions(dir.File("locked"), fs::perms::owner_all);
}

TEST_F(RemuxTest, ExistingTargetsAreListedForTheOverwriteQuestion) {
  ASSERT_TRUE(Write(dir.File("a.mp4"), "x"));
  ASSERT_TRUE(Write(dir.File("b.mp4"), "x"));
  TRemuxEntries entries(3);
  // The state is left at its default, which has to count as a row still to be run. Of the three
  // targets a.mp4 is listed, b.mp4 is skipped as finished and c.mp4 does not exist.
  entries[0].target = dir.File("a.mp4");
  entries[1].target = dir.File("b.mp4");
  entries[1].state = rsDone;  // finished rows are not run again
  entries[2].target = dir.File("c.mp4");
  EXPECT_EQ(ExistingRemuxTargets(entries), std::vector<std::string>{dir.File("a.mp4")});
}

TEST_F(RemuxTest, MissingToolsAreLoggedAndTheRowsGoBackToReady) {
  TQueueDispatcher queue;
  InstallGuiDispatcher(&queue);
  const char* path = std::getenv("PATH");
  const std::string saved = path ? path : "";
  setenv("PATH", dir.Path().c_str(), 1);  // no ffmpeg here
  SetProgramFolderOverride(dir.Path());
  // Paths of tools found earlier in this process must be forgotten after PATH changes, or the run
  // would still find ffmpeg. The same call follows when PATH is put back.
  ResetToolPaths();
  TRemuxEntries entries(1);
  entries[0] = {dir.File("a.mkv"), dir.File("a.mp4"), rsQueued, "", 1, false};
  std::vector<std::string> log;
  {
    TRemuxThread thread(entries);
    thread.OnLog = [&](const std::string& line) { log.push_back(line); };
    thread.Start();
    thread.WaitFor();
    EXPECT_EQ(thread.Entries()[0].state, rsReady);
  }
  // The environment is restored before the ASSERT below, which leaves the test at once when it
  // fails and would otherwise pass the broken PATH on to later tests.
  setenv("PATH", saved.c_str(), 1);
  SetProgramFolderOverride("");
  ResetToolPaths();
  InstallGuiDispatcher(nullptr);
  // Both missing tools are reported in one log entry, joined by a line break, and not as an entry
  // for each.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], "Не найден ffmpeg в PATH.\r\nНе найден ffprobe в PATH.");
}
