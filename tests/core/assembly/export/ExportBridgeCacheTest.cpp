// The encoded bridges of a copied sound kept in a cache folder between assemblies: the same
// edit again encodes no bridge and gives the very same sound packets; an edit changed at one
// cut encodes only the bridges that cut touches and sounds as if nothing had been cached; a
// damaged entry is encoded again (and stored whole); a cache that cannot be written never fails the
// assembly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>

#include "ExportKit.h"
#include "assembly/uBridgeCache.h"
#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "support/ExportChecks.h"

namespace {

namespace fs = std::filesystem;

// A bridge's frames at most: its joint's frame and the margins on both sides, with room.
constexpr size_t kMaxBridgeFrames = 16;

const std::vector<TEditPiece> kEdit = {{0, 5.3}, {7.0, 4.1}, {11.5, 4.0}};

double EditLength(const std::vector<TEditPiece>& pieces) {
  double length = 0;
  for (const TEditPiece& piece : pieces) length += piece.Length;
  return length;
}

// The bridges (by index) an assembly's logged ffmpeg command lines encode.
std::set<int> EncodedBridges(const TExportRun& run) {
  static const std::regex output(R"(bridge_(\d+)\.aac)");
  std::set<int> bridges;
  for (const std::string& line : run.Log) {
    if (line.rfind("> ", 0) != 0) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), output), end; it != end; ++it)
      bridges.insert(std::stoi((*it)[1]));
  }
  return bridges;
}

std::string TakenLine(size_t taken, size_t all) {
  return InvariantFormat("Стыки звука взяты из кэша проекта: %d из %d.", static_cast<int>(taken),
                         static_cast<int>(all));
}

// The files of a folder by name, sorted.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    files.push_back(it->path().filename().string());
  std::sort(files.begin(), files.end());
  return files;
}

class ExportBridgeCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(MakeChirpSource(source_, error)) << error;
  }

  // The edit assembled into dir_/name, with its bridges kept in cache (empty: no cache).
  TExportRun Assemble(const std::vector<TEditPiece>& pieces, const std::string& name,
                      const std::string& cache) {
    TTestProject project(dir_.File(name + ".ruko"));
    PlaceBackToBack(project, project.Add(source_), pieces);
    const TAssemblyPlan plan = project.Plan();
    TExportRun run =
        RunExportThread(plan.Video, plan.Audio, Output(name), project.project.master, {}, false, "",
                        cache.empty() ? TExportSetup{} : WithCacheFolder(cache));
    EXPECT_TRUE(run.Report.Success) << run.Report.Error << "\n" << run.LogText();
    EXPECT_TRUE(run.Logged("Звук скопирован из источников без пересжатия")) << run.LogText();
    return run;
  }

  // The sound of name is reference's: the packets of bridges encoded again may differ in their
  // bytes (an encode runs on from the bridges encoded before it in its run), every other
  // packet is the same, and the two decode to the same sound.
  void ExpectSameSound(const std::string& name, const std::string& reference, size_t encoded) {
    const std::vector<std::string> sound = SoundPacketHashes(Output(name));
    const std::vector<std::string> expected = SoundPacketHashes(Output(reference));
    ASSERT_EQ(sound.size(), expected.size());
    size_t differing = 0;
    for (size_t k = 0; k < sound.size(); ++k) differing += sound[k] != expected[k];
    EXPECT_LE(differing, encoded * kMaxBridgeFrames);
    std::vector<int16_t> samples, reference_samples;
    std::string error;
    ASSERT_TRUE(MonoSamples(Output(name), dir_.Path(), 48000, samples, error)) << error;
    ASSERT_TRUE(MonoSamples(Output(reference), dir_.Path(), 48000, reference_samples, error))
        << error;
    ASSERT_EQ(samples.size(), reference_samples.size());
    const int64_t length = static_cast<int64_t>(samples.size());
    const std::vector<int16_t> silence(samples.size(), 0);
    // Two encodes of the bridges (about a tenth of this edit) differ by their coding noise; a
    // bridge out of place or from the wrong piece would differ by the signal itself.
    EXPECT_LE(RmsDifference(samples, reference_samples, 0, length),
              0.05 * RmsDifference(reference_samples, silence, 0, length));
  }

  std::string Output(const std::string& name) const { return dir_.File(name + ".mp4"); }
  std::string Cache() const { return dir_.File("cache"); }
  std::string Bridges() const { return Cache() + "/bridges/"; }

  TempDir dir_{"ruko-export"};
  const std::string source_ = dir_.File("chirp.mp4");
};

TEST_F(ExportBridgeCacheTest, TheSameEditAgainEncodesNoBridgeAndGivesTheSameSound) {
  const TExportRun first = Assemble(kEdit, "first", Cache());
  const TExportRun second = Assemble(kEdit, "second", Cache());
  const size_t bridges = EncodedBridges(first).size();
  ASSERT_GE(bridges, 3u) << first.LogText();
  EXPECT_FALSE(first.Logged("Стыки звука взяты из кэша")) << first.LogText();
  EXPECT_EQ(EncodedBridges(second), std::set<int>{}) << second.LogText();
  EXPECT_TRUE(second.Logged(TakenLine(bridges, bridges))) << second.LogText();
  EXPECT_EQ(SoundPacketHashes(Output("second")), SoundPacketHashes(Output("first")));
  // One whole entry per bridge, nothing half-written.
  const std::vector<std::string> entries = FilesIn(Bridges());
  EXPECT_EQ(entries.size(), bridges);
  for (const std::string& entry : entries) {
    EXPECT_EQ(ExtractFileExt(entry), ".aac") << entry;
    EXPECT_GT(FileSizeOf(Bridges() + entry), 0) << entry;
  }
  ExpectPlayableWithLength(Output("second"), EditLength(kEdit));
}

TEST_F(ExportBridgeCacheTest, AChangedCutEncodesOnlyTheBridgesItTouches) {
  const TExportRun before = Assemble(kEdit, "before", Cache());
  std::vector<TEditPiece> changed = kEdit;
  // The last piece a second and a half earlier in the source (on a keyframe: a copied piece
  // is pulled to its nearest one, and its sound with it).
  changed[2].In = 10.0;
  const TExportRun after = Assemble(changed, "after", Cache());
  const TExportRun uncached = Assemble(changed, "uncached", "");
  const size_t bridges = EncodedBridges(before).size();
  const std::set<int> encoded = EncodedBridges(after);
  // Bridges in order: the start, the two joints, the end. The start and the joint of the
  // first two pieces lie far from the change; the joint into the last piece and its end
  // change with it.
  ASSERT_EQ(bridges, 4u) << before.LogText();
  EXPECT_EQ(encoded, (std::set<int>{2, 3})) << after.LogText();
  EXPECT_TRUE(after.Logged(TakenLine(bridges - encoded.size(), bridges))) << after.LogText();
  EXPECT_EQ(EncodedBridges(uncached).size(), bridges);
  ExpectSameSound("after", "uncached", encoded.size());
  ExpectPlayableWithLength(Output("after"), EditLength(changed));
}

TEST_F(ExportBridgeCacheTest, DamagedEntriesAreEncodedAgainNotUsed) {
  const TExportRun first = Assemble(kEdit, "first", Cache());
  const std::vector<std::string> entries = FilesIn(Bridges());
  ASSERT_GE(entries.size(), 2u);
  // One entry emptied, one cut off in the middle of a frame.
  const std::string emptied = Bridges() + entries[0];
  const std::string cut = Bridges() + entries[1];
  const int64_t cut_size = FileSizeOf(cut);
  ASSERT_EQ(::truncate(emptied.c_str(), 0), 0);
  ASSERT_EQ(::truncate(cut.c_str(), cut_size / 2), 0);
  const TExportRun second = Assemble(kEdit, "second", Cache());
  EXPECT_EQ(EncodedBridges(second).size(), 2u) << second.LogText();
  EXPECT_TRUE(second.Logged(TakenLine(entries.size() - 2, entries.size()))) << second.LogText();
  ExpectSameSound("second", "first", 2);
  // Both stored again, whole.
  std::string bytes;
  EXPECT_TRUE(ReadCachedBridge(emptied, bytes)) << emptied;
  EXPECT_TRUE(ReadCachedBridge(cut, bytes) && static_cast<int64_t>(bytes.size()) > cut_size / 2)
      << cut;
  EXPECT_EQ(FilesIn(Bridges()), entries);
}

// What stands where the cache would be written.
enum class TBlocked { ReadOnlyFolder, FileForFolder, FolderForEntries };

class ExportBridgeCacheBlockedTest : public ExportBridgeCacheTest,
                                     public ::testing::WithParamInterface<TBlocked> {};

TEST_P(ExportBridgeCacheBlockedTest, ACacheThatCannotBeWrittenNeverFailsTheAssembly) {
  const TExportRun reference = Assemble(kEdit, "reference", "");
  const std::string cache = Cache();
  bool must_refuse = true;
  if (GetParam() == TBlocked::ReadOnlyFolder) {
    ASSERT_TRUE(ForceDirectories(Bridges()));
    ASSERT_EQ(::chmod(Bridges().c_str(), 0555), 0);
    must_refuse = ::geteuid() != 0;  // the superuser writes into it all the same
  } else if (GetParam() == TBlocked::FileForFolder) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(cache, "not a folder", error)) << error;
  } else {
    // Every entry's name already taken by a folder: a rename of a file over it fails.
    const TExportRun fill = Assemble(kEdit, "fill", cache);
    for (const std::string& entry : FilesIn(Bridges())) {
      ASSERT_TRUE(DeleteFileIfExists(Bridges() + entry));
      ASSERT_TRUE(ForceDirectories(Bridges() + entry));
    }
  }
  const TExportRun run = Assemble(kEdit, "blocked", cache);
  EXPECT_EQ(SoundPacketHashes(Output("blocked")), SoundPacketHashes(Output("reference")));
  if (must_refuse) {
    EXPECT_TRUE(run.Logged("ВНИМАНИЕ: стыки звука не сохранены в кэше проекта")) << run.LogText();
    EXPECT_FALSE(run.Logged("Стыки звука взяты из кэша")) << run.LogText();
  }
  for (const std::string& entry : FilesIn(Bridges()))
    EXPECT_EQ(entry.find(".part-"), std::string::npos) << entry;
  ExpectPlayableWithLength(Output("blocked"), EditLength(kEdit));
  ExpectNoExportTempFolders(dir_.Path());
  if (DirectoryExists(Bridges())) ::chmod(Bridges().c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Blocked, ExportBridgeCacheBlockedTest,
                         ::testing::Values(TBlocked::ReadOnlyFolder, TBlocked::FileForFolder,
                                           TBlocked::FolderForEntries),
                         [](const auto& info) {
                           switch (info.param) {
                             case TBlocked::ReadOnlyFolder:
                               return "ReadOnlyFolder";
                             case TBlocked::FileForFolder:
                               return "FileForFolder";
                             default:
                               return "FolderForEntries";
                           }
                         });

TEST_F(ExportBridgeCacheTest, AReadOnlyCacheStillGivesWhatItHolds) {
  const TExportRun first = Assemble(kEdit, "first", Cache());
  const size_t bridges = EncodedBridges(first).size();
  for (const std::string& entry : FilesIn(Bridges()))
    ASSERT_EQ(::chmod((Bridges() + entry).c_str(), 0444), 0);
  ASSERT_EQ(::chmod(Bridges().c_str(), 0555), 0);
  const TExportRun second = Assemble(kEdit, "second", Cache());
  ::chmod(Bridges().c_str(), 0755);
  EXPECT_EQ(EncodedBridges(second), std::set<int>{}) << second.LogText();
  EXPECT_TRUE(second.Logged(TakenLine(bridges, bridges))) << second.LogText();
  EXPECT_EQ(SoundPacketHashes(Output("second")), SoundPacketHashes(Output("first")));
}

TEST_F(ExportBridgeCacheTest, ACancelWhileTheBridgesAreEncodedLeavesNothingHalfDone) {
  TTestProject project(dir_.File("edit.ruko"));
  PlaceBackToBack(project, project.Add(source_), kEdit);
  const TAssemblyPlan plan = project.Plan();
  const TExportRun run =
      RunExportThread(plan.Video, plan.Audio, Output("cancelled"), project.project.master, {},
                      false, "Сжимаю звук", WithCacheFolder(Cache()));
  EXPECT_TRUE(run.Report.Cancelled) << run.Report.Error;
  EXPECT_FALSE(FileExists(Output("cancelled")));
  ExpectNoExportTempFolders(dir_.Path());
  for (const std::string& entry : FilesIn(Bridges()))
    EXPECT_EQ(entry.find(".part-"), std::string::npos) << entry;
  // Whatever was kept is whole: the next assembly takes it and sounds the same.
  const TExportRun again = Assemble(kEdit, "again", Cache());
  const TExportRun uncached = Assemble(kEdit, "uncached", "");
  EXPECT_EQ(SoundPacketHashes(Output("again")), SoundPacketHashes(Output("uncached")));
}

}  // namespace
