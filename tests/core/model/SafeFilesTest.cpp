// Publishing a finished file and the limits a loaded project must keep.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>

#include "model/uProject.h"
#include "platform/uFileIdentity.h"
#include "platform/uPaths.h"
#include "platform/uSafeFiles.h"

namespace {

// A fresh folder under a chosen base, which lets a test pick the file system, deleted with its
// contents when the object goes. An empty path means that creation failed; Ok reports this.
class Folder {
 public:
  explicit Folder(const char* base) {
    std::string pattern = std::string(base) + "/ruko-safe-XXXXXX";
    // mkdtemp writes the final name over the X characters in place, so pattern is read only after
    // the call.
    path_ = ::mkdtemp(pattern.data()) ? pattern + "/" : "";
  }
  ~Folder() {
    if (!path_.empty()) std::filesystem::remove_all(path_);
  }
  bool Ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return path_ + name; }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes the list comparable. The tests use it to show
    // that no temporary file was left behind.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::string path_;
};

// An unreadable file also gives "", so compare the result only with text that is not empty.
std::string Text(const std::string& path) {
  std::string text, error;
  if (!ReadFileText(path, text, error)) return "";
  return text;
}

// Every lead byte is followed by as many continuation bytes as it announces.
bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // The top bits of the lead byte give the length: 110 means two bytes, 1110 three, and anything
    // else from 0x80 up is counted as four. For "ж" (D0 B6), D0 >> 5 is 6, hence two. If a name is
    // cut after D0, the next character is no continuation byte and the check fails.
    const size_t length = lead < 0x80 ? 1 : lead >> 5 == 6 ? 2 : lead >> 4 == 14 ? 3 : 4;
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

}  // namespace

// The finished file lies on another file system than the output (here a tmpfs): the copy
// goes to a temporary name beside the output first, so when it fails (the output's disk is
// full) the earlier file is still there, whole.
TEST(PublishFile, CopyAcrossFileSystemsKeepsTheEarlierFileOnFailure) {
  Folder shm("/dev/shm"), out("/tmp");
  struct stat a {
  }, b{};
  // On one device a plain rename would do and the copy would not be exercised, so the test is
  // skipped.
  if (!shm.Ok() || ::stat("/dev/shm", &a) != 0 || ::stat("/tmp", &b) != 0 || a.st_dev == b.st_dev)
    GTEST_SKIP() << "no second file system (/dev/shm beside /tmp) on this machine";
  const std::string target = out.File("out.mp4");
  // The unnamed stream closes at the end of the statement, so the text is in the file before the
  // next call looks at it.
  std::ofstream(target) << "earlier result";
  ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
  const std::string finished = shm.File("final.mp4");
  std::ofstream(finished) << std::string(256 * 1024, 'n');
  std::string error;
  {
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default SIGXFSZ ends the process. When it is ignored, a write past the limit fails with
    // EFBIG, which PublishFile can report.
    auto previous = ::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Stands in for a full disk: 256 KiB cannot fit under 64 KiB, so the copy breaks off partway.
    // Only the soft limit is lowered, because a process without privileges could not raise the
    // hard one again.
    small.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &small);
    EXPECT_FALSE(PublishFile(finished, target, error));
    // The limit applies to the whole process, so it is restored before the second attempt.
    setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
  }
  EXPECT_EQ(error, "File too large");
  EXPECT_EQ(Text(target), "earlier result");
  EXPECT_EQ(out.Entries(), std::vector<std::string>{"out.mp4"});
  // The finished file survives a failure, which is what makes the second attempt below possible.
  EXPECT_TRUE(FileExists(finished));
  // With room, the copy replaces it and keeps its permissions.
  ASSERT_TRUE(PublishFile(finished, target, error)) << error;
  EXPECT_EQ(Text(target), std::string(256 * 1024, 'n'));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The mask drops the file type bits. 0640 was set on the earlier target, so the mode is carried
  // over from the file being replaced.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // After success the source is gone: publishing acts as a move even when it has to copy.
  EXPECT_FALSE(FileExists(finished));
  EXPECT_EQ(out.Entries(), std::vector<std::string>{"out.mp4"});
}

TEST(PublishFile, SpecialTargetsAreRefusedAndModesKept) {
  Folder out("/tmp");
  const std::string fifo = out.File("fifo.mp4");
  // Opening a fifo for writing blocks until a reader appears, so the target's type has to be
  // checked before it is opened.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(out.File("new.mp4")) << "new";
  std::string error;
  EXPECT_FALSE(PublishFile(out.File("new.mp4"), fifo, error));
  EXPECT_EQ(error, "это не обычный файл: " + fifo);
  const std::string target = out.File("out.mp4");
  std::ofstream(target) << "earlier";
  ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
  // Uses the same source again, so the refusal above must have left it in place.
  ASSERT_TRUE(PublishFile(out.File("new.mp4"), target, error)) << error;
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Text(target), "new");
  EXPECT_EQ(out.Entries(), (std::vector<std::string>{"fifo.mp4", "out.mp4"}));
}

// Names as long as the system allows: 240 bytes of Latin letters, 120 Cyrillic letters (two
// bytes each). The hidden sibling must still be a name the system takes, cut between two
// letters and keeping the extension; writing and publishing onto them must work.
TEST(LongNames, TemporarySiblingsFitAndWritesSucceed) {
  Folder out("/tmp");
  std::string cyrillic;
  for (int i = 0; i < 120; ++i) cyrillic += "ж";
  for (const std::string& stem : {std::string(240, 'a'), cyrillic}) {
    const std::string target = out.File(stem + ".mp4");
    // The target name has 244 bytes, which leaves 11 of the 255 that Linux allows. A leading dot
    // and "ruko-part" take 10, too many once a part that differs between calls is added, so the
    // stem has to be shortened.
    const std::string sibling = TemporarySiblingName(target, "ruko-part");
    const std::string name = ExtractFileName(sibling);
    EXPECT_LE(name.size(), static_cast<size_t>(NAME_MAX)) << name;
    EXPECT_EQ(ExtractFileExt(name), ".mp4");
    // At least the first 20 bytes of the stem must survive, which is ten whole Cyrillic letters,
    // so this comparison does not split one.
    EXPECT_EQ(name.rfind("." + stem.substr(0, 20), 0), 0u) << name;
    // Two calls for one target give different names, so two writers do not share a temporary file.
    EXPECT_NE(TemporarySiblingName(target, "ruko-part"), sibling);
    // Cut between letters: the name is still text.
    EXPECT_TRUE(IsUtf8(name)) << name;
    std::ofstream(sibling) << "part";
    ASSERT_TRUE(FileExists(sibling)) << sibling;
    std::string error;
    ASSERT_TRUE(RenameOver(sibling, target, error)) << error;
    ASSERT_TRUE(WriteFileAtomic(target, "written", error)) << error;
    EXPECT_EQ(Text(target), "written");
    std::ofstream(out.File("finished")) << "published";
    ASSERT_TRUE(PublishFile(out.File("finished"), target, error)) << error;
    EXPECT_EQ(Text(target), "published");
    EXPECT_EQ(out.Entries(), std::vector<std::string>{stem + ".mp4"});
    // Both stems use the same folder, and the check above expects a single entry.
    DeleteFileIfExists(target);
  }
}

TEST(PrivateFolder, EveryRunGetsAFreshFolderOfItsOwn) {
  Folder parent("/tmp");
  std::string first, second, error;
  ASSERT_TRUE(MakePrivateFolder(parent.File(""), ".ruko-temp-", first, error)) << error;
  ASSERT_TRUE(MakePrivateFolder(parent.File(""), ".ruko-temp-", second, error)) << error;
  EXPECT_NE(first, second);
  struct stat st {};
  // lstat does not follow a link, so a link to a folder would not pass as one. The trailing slash
  // must go first, as it would make the system resolve the link.
  ASSERT_EQ(::lstat(ExcludeTrailingDelimiter(first).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Only the owner may enter, list or change the folder.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The prefix has 11 characters and six more make the name unique: 17.
  EXPECT_EQ(ExtractFileName(ExcludeTrailingDelimiter(first)).size(), 17u);
  std::ofstream(first + "piece.part") << "half";
  RemoveFolderTree(first);
  EXPECT_FALSE(DirectoryExists(first));
  // The parent is not created on demand; a missing one is an error.
  EXPECT_FALSE(MakePrivateFolder(parent.File("missing"), ".ruko-temp-", first, error));
}

namespace {

// Builds a small valid project and splices the fragments in just before the closing braces of the
// master and the clip, so a fragment must begin with a comma. It may repeat a key: the JSON parser
// keeps the last value, so an added sample_rate of 1 replaces the 48000 before it.
std::string ProjectWith(const std::string& master, const std::string& clip) {
  return R"({"next_id":10,"master":{"valid":true,"kind":"video","width":320,"height":180,)"
         R"("fps_num":25,"fps_den":1,"sample_rate":48000,"channels":2)" +
         master +
         R"(},"pool":[{"id":"m1","path":"/a.mp4"}],"tracks":[{"id":"t1","clips":[)"
         R"({"id":"c2","media":"m1","duration":2)" +
         clip + R"(}]},{"id":"t3","kind":"audio"}]})";
}

}  // namespace

TEST(ProjectLimits, HostileMasterAndTimesAreRefusedWhenLoading) {
  Folder folder("/tmp");
  // Each failing row breaks one value of a document that otherwise loads. The second row shows
  // that the limits apply to single values: a clip starting at 359999 and lasting 2 ends at
  // 360001, past 360000, and still loads.
  struct Case {
    std::string master, clip;
    std::string error;  // empty: loads
  } cases[] = {
      {"", "", ""},
      {"", R"(,"tl_start":359999,"src_in":7200)", ""},
      {R"(,"sample_rate":2147483647)", "",
       "частота дискретизации проекта 2147483647 Гц вне разумных пределов (1000–384000 Гц)"},
      {R"(,"sample_rate":1)", "",
       "частота дискретизации проекта 1 Гц вне разумных пределов (1000–384000 Гц)"},
      {R"(,"channels":1000)", "", "число каналов звука проекта 1000 вне разумных пределов (1–64)"},
      {R"(,"width":100000)", "", "ширина кадра проекта 100000 вне разумных пределов (2–16384)"},
      {R"(,"fps_num":1000000,"fps_den":1)", "",
       "частота кадров проекта 1000000 кадр/с вне разумных пределов (1–1000 кадр/с)"},
      {"", R"(,"tl_start":1e12)",
       "клип c2: начало на монтаже 1000000000000 с вне разумных пределов (0–360000 с)"},
      {"", R"(,"duration":1e9)",
       "клип c2: длительность 1000000000 с вне разумных пределов (0–360000 с)"},
      {"", R"(,"src_in":4e5)",
       "клип c2: начало в файле 400000 с вне разумных пределов (0–360000 с)"},
  };
  for (const Case& c : cases) {
    const std::string path = folder.File("p.ruko");
    std::ofstream(path, std::ios::trunc) << ProjectWith(c.master, c.clip);
    TProject project;
    std::string error;
    const bool loaded = project.LoadFromFile(path, error);
    EXPECT_EQ(loaded, c.error.empty()) << c.master << c.clip << ": " << error;
    if (!c.error.empty()) {
      // The whole message is compared, so a change to a limit or to the number format has to be
      // made here too.
      EXPECT_EQ(error, "Не удалось прочитать проект: " + c.error);
    }
  }
}
