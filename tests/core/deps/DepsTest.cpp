// The manifest, the release lookup against a loopback release service, and installing
// archives and plain files: files found deep and in any letter case with their run bit,
// missing names listed, hostile archives refused with nothing written, hashes checked.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "deps/uDepDownloadThread.h"
#include "deps/uDeps.h"
#include "deps/uHttpDownload.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"
#include "support/TestArchive.h"
#include "support/TestHttpsServer.h"
#include "tools/uProcRunner.h"

namespace fs = std::filesystem;

namespace {

// Gives each test a program folder and a folder for temporary files inside one TempDir, so that a
// test can list exactly what an install wrote and what it left behind.
class DepsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir.Path() + "prog/";
    ForceDirectories(program);
    SetProgramFolderOverride(program);
    // The installer's private folders are made here, so the test can see them go.
    ForceDirectories(dir.Path() + "tmp");
    setenv("TMPDIR", (dir.Path() + "tmp").c_str(), 1);
  }
  // These settings belong to the whole process, so they are undone here, where GoogleTest comes
  // even after a failed ASSERT. A test that changes others, such as the HTTP settings, has to
  // restore them itself.
  void TearDown() override {
    SetProgramFolderOverride("");
    SetDepArchiveLimits(TArchiveLimits());
    unsetenv("TMPDIR");
  }
  static TDepPackage Ffmpeg() {
    TDepPackage p = DefaultDepPackages()[0];
    // The .invalid domain is reserved and does not resolve, so a test that tried to download by
    // mistake would fail instead of reaching a real server.
    p.url = "https://example.invalid/ffmpeg.tar.xz";
    return p;
  }
  // Returns the full path of the new file, so a call can stand directly as the argument of an
  // install.
  std::string Write(const std::string& name, const std::string& text) {
    std::string error;
    EXPECT_TRUE(WriteFileAtomic(dir.File(name), text, error)) << error;
    return dir.File(name);
  }
  // Everything below the program folder, as relative names.
  std::vector<std::string> ProgramFiles() {
    std::vector<std::string> names;
    // Folders are listed as well as files, so a stray empty folder would also break the
    // comparisons.
    for (const auto& item : fs::recursive_directory_iterator(program))
      names.push_back(fs::relative(item.path(), program).string());
    // The order of a directory walk is unspecified; sorting makes the result comparable with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Counts the installer's private folders still present after it has returned. Zero is expected
  // after failed installs as well as successful ones.
  int PrivateFoldersLeft() {
    int count = 0;
    for (const auto& item : fs::directory_iterator(dir.Path() + "tmp"))
      if (item.path().filename().string().rfind("ruko-deps-", 0) == 0) ++count;
    return count;
  }

  TempDir dir{"ruko-deps"};
  std::string program;
};

}  // namespace

TEST_F(DepsTest, MissingManifestGivesTheDefaultsAndWritesThem) {
  EXPECT_EQ(DepManifestPath(), program + "deps-linux.json");
  TDepPackages first, second;
  std::string error;
  // The first load finds no manifest, returns the built-in packages and writes them out. The
  // second load reads that file, so the equal texts below show that nothing is lost in writing and
  // reading.
  ASSERT_TRUE(LoadDepManifest(first, error)) << error;
  ASSERT_TRUE(FileExists(DepManifestPath()));
  ASSERT_TRUE(LoadDepManifest(second, error)) << error;
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(DepManifestText(first), DepManifestText(second));
  EXPECT_EQ(first[0].id, "ffmpeg");
  EXPECT_EQ(first[0].files, (std::vector<std::string>{"ffmpeg", "ffprobe"}));
  EXPECT_EQ(first[1].title, "libmpv (предпросмотр)");
  EXPECT_EQ(first[1].probe, "library");
  EXPECT_EQ(first[1].files, std::vector<std::string>{"libmpv.so.2"});
  // With neither an address nor a repository there is nothing to download from until the user
  // fills one in; see the message about the missing address in
  // ResolveAsksTheReleaseServiceOverHttps.
  EXPECT_TRUE(first[1].url.empty() && first[1].github_repo.empty());
}

TEST_F(DepsTest, BrokenManifestsAreReportedAndNeverOverwritten) {
  // An empty expected error stands for text that is not JSON at all. Its message comes from the
  // parser, so only the words "parse error" are looked for.
  struct TCase {
    std::string text, error;
  } cases[] = {{"[1, 2]", "ожидался объект"},
               {"{\"list\": []}", "нет списка packages"},
               {"{\"packages\": 5}", "нет списка packages"},
               {"{\"packages\": [", ""}};
  for (const TCase& c : cases) {
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(DepManifestPath(), c.text, error));
    TDepPackages packages;
    EXPECT_FALSE(LoadDepManifest(packages, error)) << c.text;
    if (!c.error.empty()) {
      EXPECT_EQ(error, c.error);
    } else {
      EXPECT_NE(error.find("parse error"), std::string::npos) << error;
    }
    std::string after;
    ASSERT_TRUE(ReadFileText(DepManifestPath(), after, error));
    // The file must stay as it was byte for byte, so a slip in a manifest edited by hand does not
    // cost the user the rest of it.
    EXPECT_EQ(after, c.text);
  }
}

TEST_F(DepsTest, EntryDefaultsAndAHandEditedFileIsKept) {
  const std::string text =
      "{\"packages\": [{\"id\": \"x\", \"title\": \"X\"}, {\"id\": \"y\", \"files\": [\"y\"], "
      "\"sha256\": \"ABC\"}, 7]}";
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(DepManifestPath(), text, error));
  TDepPackages packages;
  ASSERT_TRUE(LoadDepManifest(packages, error)) << error;
  // The list has three elements, but the number 7 is not an object and is passed over without
  // failing the load.
  ASSERT_EQ(packages.size(), 2u);
  EXPECT_EQ(packages[0].probe, "tool");
  EXPECT_EQ(packages[0].kind, "zip");
  EXPECT_TRUE(packages[0].files.empty());
  // An entry without files counts as not installed, though no listed file is missing.
  EXPECT_FALSE(IsDepInstalled(packages[0]));
  // The hash is put in lower case on loading, to match the lower case digests FileSha256 returns.
  EXPECT_EQ(packages[1].sha256, "abc");
  // Installing a plain file for an entry without files says so.
  EXPECT_FALSE(InstallDepFile(Write("tool", "x"), packages[0], error));
  EXPECT_EQ(error, "Не указано, как называть файл.");
  std::string after;
  ASSERT_TRUE(ReadFileText(DepManifestPath(), after, error));
  // The defaults are filled in only in memory; loading does not write them back to the user's
  // file.
  EXPECT_EQ(after, text);
}

TEST_F(DepsTest, LocatesToolsLibrariesAndTheSystemCommand) {
  TDepPackages packages = DefaultDepPackages();
  // This machine has the distribution's ffmpeg and libmpv.
  EXPECT_EQ(LocateDepFile(packages[0], "ffmpeg"), "/usr/bin/ffmpeg");
  // A library known to the system is reported with a fixed text and not a path, so the result
  // cannot always be used as a file name.
  EXPECT_EQ(LocateDepFile(packages[1], "libmpv.so.2"), "в системе");
  EXPECT_TRUE(IsDepInstalled(packages[0]));
  // With both packages found there is nothing to install and the command is empty.
  EXPECT_EQ(SystemInstallCommand(packages), "");
  // Names that no system has make both packages count as missing, and the command then lists the
  // distribution's package for each.
  packages[0].files = {"ffmpeg-нет"};
  packages[1].files = {"libнет.so.9"};
  EXPECT_EQ(LocateDepFile(packages[1], "libнет.so.9"), "");
  EXPECT_EQ(SystemInstallCommand(packages), "sudo apt install ffmpeg libmpv2");
  // A copy in the install folder wins.
  Write("prog/libнет.so.9", "x");
  EXPECT_EQ(LocateDepFile(packages[1], "libнет.so.9"), program + "libнет.so.9");
}

TEST_F(DepsTest, ReleaseAnswersPickTheFirstUsableAsset) {
  // The first asset matches by name but has no address. It must be passed over, and of the two
  // usable matches after it the earlier wins.
  const std::string answer = R"({"assets": [
      {"name": "ffmpeg-linux64-gpl.tar.xz", "browser_download_url": ""},
      {"name": "ffmpeg-linux64-gpl.tar.xz", "browser_download_url": "https://h/2"},
      {"name": "ffmpeg-linux64-gpl.tar.xz", "browser_download_url": "https://h/3"},
      {"name": "other.zip", "browser_download_url": "https://h/o"}]})";
  std::string url, error;
  ASSERT_TRUE(PickReleaseAsset(answer, "linux64-gpl", url, error)) << error;
  EXPECT_EQ(url, "https://h/2");
  // An empty pattern matches any name; the answer is still the second asset, because the first has
  // no address.
  ASSERT_TRUE(PickReleaseAsset(answer, "", url, error)) << error;
  EXPECT_EQ(url, "https://h/2");
  EXPECT_FALSE(PickReleaseAsset(answer, "arm64", url, error));
  EXPECT_EQ(error, "В последнем выпуске нет файла с «arm64» в имени.");
  // Three ways for an answer to be unusable: valid JSON that is not an object, an object without a
  // list of files, and text that is not JSON. The last one's reason is the parser's own, so only
  // the prefix is compared.
  EXPECT_FALSE(PickReleaseAsset("[]", "", url, error));
  EXPECT_EQ(error, "Ответ GitHub разобрать не удалось: ответ не является объектом");
  EXPECT_FALSE(PickReleaseAsset("{}", "", url, error));
  EXPECT_EQ(error, "Ответ GitHub разобрать не удалось: в ответе нет списка файлов");
  EXPECT_FALSE(PickReleaseAsset("{", "", url, error));
  EXPECT_EQ(error.rfind("Ответ GitHub разобрать не удалось: ", 0), 0u);
}

TEST_F(DepsTest, ResolveAsksTheReleaseServiceOverHttps) {
  TTestHttpsServer server(dir.Path());
  std::string error;
  // Knows a single repository and answers 404 to other paths, which gives the failing lookup below
  // its error.
  ASSERT_TRUE(server.Start(
      [](const TTestRequest& r) {
        TTestResponse response;
        if (r.path == "/repos/BtbN/FFmpeg-Builds/releases/latest")
          response.body = R"({"assets": [{"name": "ffmpeg-master-latest-linux64-gpl.tar.xz",
                              "browser_download_url": "https://127.0.0.1/f.tar.xz"}]})";
        else
          response.status = 404;
        return response;
      },
      error))
      << error;
  THttpSettings settings;
  // The test server's certificate comes from an authority made for the test, which the client has
  // to be told to accept before the https request can succeed.
  settings.ca_file = server.AuthorityFile();
  SetHttpSettings(settings);
  SetDepReleaseApiBase(server.Base());
  TDepPackage package = DefaultDepPackages()[0];
  std::string url;
  EXPECT_TRUE(ResolveDepUrl(package, url, error)) << error;
  EXPECT_EQ(url, "https://127.0.0.1/f.tar.xz");
  package.github_repo = "nobody/none";
  EXPECT_FALSE(ResolveDepUrl(package, url, error));
  EXPECT_EQ(error, "Не удалось спросить GitHub: Сервер ответил кодом 404");
  package.github_repo.clear();
  // With no repository and no address left, the message names the manifest to edit.
  EXPECT_FALSE(ResolveDepUrl(package, url, error));
  EXPECT_EQ(error, "Адрес не задан. Впишите его в " + DepManifestPath());
  package.url = "https://direct/x.zip";
  EXPECT_TRUE(ResolveDepUrl(package, url, error));
  EXPECT_EQ(url, "https://direct/x.zip");
  // TearDown does not reset these two, so the test puts them back itself; later lookups would
  // otherwise go to a server that has stopped.
  SetDepReleaseApiBase("https://api.github.com");
  SetHttpSettings(THttpSettings());
}

TEST_F(DepsTest, ArchivesInstallTheFilesFoundDeepInAnyCase) {
  // All four formats install into the same program folder, so each round after the first also
  // replaces existing files. The format is written into the ffmpeg entry, which makes a copy left
  // from the round before show up as a wrong text.
  for (const std::string format : {"tar.xz", "zip", "tar.gz", "7z"}) {
    const std::string archive = dir.File("ffmpeg-build." + format);
    ASSERT_TRUE(WriteTestArchive(
        archive, format,
        {{TTestEntry::Folder, "ffmpeg-7.1-amd64-static/", "", "", 0755},
         {TTestEntry::File, "ffmpeg-7.1-amd64-static/bin/deep/FFmpeg", "#!ffmpeg " + format},
         {TTestEntry::File, "ffmpeg-7.1-amd64-static/bin/deep/ffprobe", "#!ffprobe"},
         {TTestEntry::File, "ffmpeg-7.1-amd64-static/readme.txt", "read me"}}))
        << format;
    std::string error;
    ASSERT_TRUE(InstallDepFile(archive, Ffmpeg(), error)) << format << ": " << error;
    std::string text;
    ASSERT_TRUE(ReadFileText(program + "ffmpeg", text, error));
    EXPECT_EQ(text, "#!ffmpeg " + format);
    struct stat info {};
    ASSERT_EQ(::stat((program + "ffprobe").c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR) << format;
    // The entry FFmpeg arrives under the listed name ffmpeg. The readme and the folders of the
    // archive do not come along.
    EXPECT_EQ(ProgramFiles(), (std::vector<std::string>{"ffmpeg", "ffprobe"})) << format;
  }
  EXPECT_EQ(PrivateFoldersLeft(), 0);
}

TEST_F(DepsTest, AnArchiveMissingFilesNamesThemAll) {
  const std::string archive = dir.File("empty-ish.zip");
  ASSERT_TRUE(WriteTestArchive(archive, "zip", {{TTestEntry::File, "docs/README", "x"}}));
  std::string error;
  EXPECT_FALSE(InstallDepFile(archive, Ffmpeg(), error));
  // The search does not stop at the first missing name, so one message tells the user everything
  // the archive lacks.
  EXPECT_EQ(error, "В архиве не нашлось: ffmpeg, ffprobe");
  EXPECT_TRUE(ProgramFiles().empty());
}

TEST_F(DepsTest, HostileArchivesAreRefusedWithNothingWritten) {
  // An earlier install is in place, so a refused archive has to leave it unchanged as well as add
  // nothing.
  const std::string installed = Write("prog/ffmpeg", "working copy");
  // The limits are 1 MiB of unpacked data and 50 files, small enough for tiny archives to exceed.
  // TearDown brings the defaults back.
  SetDepArchiveLimits({1024 * 1024, 50});
  // Stands first in each archive, so the refusal comes after a harmless entry has already been
  // read. That ffprobe must not turn up in the program folder shows nothing is installed until the
  // whole archive has passed.
  const TTestEntry good = {TTestEntry::File, "bin/ffprobe", "#!ffprobe"};
  struct TCase {
    std::string name;
    std::vector<TTestEntry> entries;
    std::string says;
  } cases[] = {
      {"dotdot", {good, {TTestEntry::File, "bin/../../../.bashrc", "evil"}}, "опасное имя"},
      {"absolute", {good, {TTestEntry::File, "/tmp/ruko-evil", "evil"}}, "опасное имя"},
      {"symlink out",
       {good, {TTestEntry::Symlink, "bin/ffmpeg", "", "../../../etc/passwd"}},
       "ссылка «bin/ffmpeg» ведёт за папку"},
      {"absolute symlink",
       {good, {TTestEntry::Symlink, "bin/ffmpeg", "", "/etc/passwd"}},
       "ведёт за папку"},
      {"hard link out",
       {good, {TTestEntry::Hardlink, "bin/ffmpeg", "", "../outside"}},
       "жёсткая ссылка"},
      {"device", {good, {TTestEntry::Device, "bin/ffmpeg"}}, "особый файл"},
      {"huge",
       {good, {TTestEntry::File, "bin/ffmpeg", std::string(2 * 1024 * 1024, 'z')}},
       "больше чем в 1 МБ"},
  };
  std::vector<TTestEntry> many = {good};
  // Sixty files and the good one make 61 entries, over the limit of 50.
  for (int i = 0; i < 60; ++i) many.push_back({TTestEntry::File, "f" + std::to_string(i), "x"});
  for (TCase& c : cases) {
    const std::string archive = dir.File(c.name + ".tar.gz");
    // A tar can hold the links and device entries these cases need.
    ASSERT_TRUE(WriteTestArchive(archive, "tar.gz", c.entries)) << c.name;
    std::string error;
    EXPECT_FALSE(InstallDepFile(archive, Ffmpeg(), error)) << c.name;
    EXPECT_EQ(error.rfind("Не удалось распаковать: ", 0), 0u) << c.name << ": " << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    // Only the earlier ffmpeg may be there; the ffprobe from the front of the archive would show
    // up here.
    EXPECT_EQ(ProgramFiles(), std::vector<std::string>{"ffmpeg"}) << c.name;
  }
  ASSERT_TRUE(WriteTestArchive(dir.File("many.zip"), "zip", many));
  std::string error;
  EXPECT_FALSE(InstallDepFile(dir.File("many.zip"), Ffmpeg(), error));
  EXPECT_NE(error.find("больше 50 файлов"), std::string::npos) << error;
  std::string text;
  ASSERT_TRUE(ReadFileText(installed, text, error));
  EXPECT_EQ(text, "working copy");
  EXPECT_FALSE(FileExists("/tmp/ruko-evil"));
  // Where the "dotdot" entry would land if it were followed from a private folder: the first step
  // up leaves bin, the second leaves ruko-deps-*, and the third leaves tmp and ends in the test's
  // folder.
  EXPECT_FALSE(FileExists(dir.Path() + ".bashrc"));
  EXPECT_EQ(PrivateFoldersLeft(), 0);
}

TEST_F(DepsTest, PlainFilesAndTheirChecks) {
  TDepPackage tool;
  tool.files = {"7zz"};
  std::string error;
  // A picked file of another name is installed under the listed one, with its run bit.
  ASSERT_TRUE(InstallDepFile(Write("downloaded.bin", "v1"), tool, error)) << error;
  EXPECT_EQ(::access((program + "7zz").c_str(), X_OK), 0);
  // A picked file that already is the destination installs without copying.
  ASSERT_TRUE(InstallDepFile(program + "7zz", tool, error)) << error;
  // The same file under another spelling. Copying a file onto itself could empty it, so the text
  // is read back below and must still be "v1".
  ASSERT_TRUE(InstallDepFile(program + "./7zz", tool, error)) << error;
  std::string text;
  ASSERT_TRUE(ReadFileText(program + "7zz", text, error));
  EXPECT_EQ(text, "v1");
  EXPECT_FALSE(InstallDepFile(dir.File("нет.bin"), tool, error));
  EXPECT_EQ(error, "Файл не найден: " + dir.File("нет.bin"));

  const std::string file = Write("payload.tar.xz", "abc");
  // The well-known SHA-256 test value for the three bytes "abc".
  EXPECT_EQ(FileSha256(file), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  tool.sha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_TRUE(CheckDepSha256(file, tool, error)) << error;
  // The digest begins with b, so this changes one digit and the check has to fail.
  tool.sha256[0] = '0';
  EXPECT_FALSE(CheckDepSha256(file, tool, error));
  EXPECT_NE(error.find("SHA-256 не совпала"), std::string::npos) << error;
  // An entry without a hash is not checked, and any file passes.
  tool.sha256.clear();
  EXPECT_TRUE(CheckDepSha256(file, tool, error));
}

TEST(DownloadFileName, LastSegmentOrDownloadBin) {
  // The query and the fragment are cut off before the last segment is taken. An empty segment or
  // ".." cannot name a file, so the fixed name is used instead.
  EXPECT_EQ(DownloadFileName("https://h/a/ffmpeg.tar.xz"), "ffmpeg.tar.xz");
  EXPECT_EQ(DownloadFileName("https://h/a/b.zip?token=1#x"), "b.zip");
  EXPECT_EQ(DownloadFileName("https://h/dir/"), "download.bin");
  EXPECT_EQ(DownloadFileName("https://h/dir/.."), "download.bin");
}

TEST_F(DepsTest, WhatLibarchiveCannotDecodeGoesTo7Zip) {
  // 7-Zip's Deflate64 method: libarchive reads the names but not the data.
  ForceDirectories(dir.Path() + "src/build/bin");
  Write("src/build/bin/ffmpeg", "#!ffmpeg");
  Write("src/build/bin/ffprobe", "#!ffprobe");
  const std::string archive = dir.File("deflate64.7z");
  // Packs the folder build, so the two tools lie in build/bin and have to be searched for after
  // unpacking too.
  TProcResult made =
      RunProcess(Locate7z(), {"a", "-m0=Deflate64", archive, dir.Path() + "src/build"});
  ASSERT_EQ(made.ExitCode, 0) << made.ErrorText;
  std::string error;
  ASSERT_TRUE(InstallDepFile(archive, Ffmpeg(), error)) << error;
  EXPECT_EQ(ProgramFiles(), (std::vector<std::string>{"ffmpeg", "ffprobe"}));
  // Without an extractor the install fails with both reasons and writes nothing.
  DeleteFileIfExists(program + "ffmpeg");
  DeleteFileIfExists(program + "ffprobe");
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The folder holds no programs, so the external extractor cannot be found through PATH. PATH is
  // restored right after the call, before anything is checked.
  setenv("PATH", (dir.Path() + "tmp").c_str(), 1);
  EXPECT_FALSE(InstallDepFile(archive, Ffmpeg(), error));
  setenv("PATH", saved.c_str(), 1);
  // The error must carry both reasons: why the archive could not be read directly and that there
  // is no program to unpack it with.
  EXPECT_NE(error.find("архив не читается"), std::string::npos) << error;
  EXPECT_NE(error.find("Нечем распаковать архив"), std::string::npos) << error;
  EXPECT_TRUE(ProgramFiles().empty());
  EXPECT_EQ(PrivateFoldersLeft(), 0);
}

TEST_F(DepsTest, DamagedArchivesFailWithAMessageAndLeaveNothing) {
  const std::string whole = dir.File("whole.zip");
  ASSERT_TRUE(WriteTestArchive(whole, "zip",
                               {{TTestEntry::Folder, "build/", "", "", 0755},
                                {TTestEntry::File, "build/ffmpeg", std::string(300, 'f')},
                                {TTestEntry::File, "build/ffprobe", std::string(200, 'p')}}));
  std::string bytes, error;
  ASSERT_TRUE(ReadFileText(whole, bytes, error)) << error;
  struct TCase {
    std::string name, bytes;
  };
  std::vector<TCase> cases;
  // Cut at every length: some cuts end inside a header, where libarchive gives no message.
  for (size_t length = 0; length < bytes.size(); ++length)
    cases.push_back({"cut at " + std::to_string(length), bytes.substr(0, length)});
  // Sets each seventh byte in turn to 0x00 and to 0xFF, which reaches names, sizes, checksums and
  // data without trying each position.
  for (size_t at = 0; at < bytes.size(); at += 7)
    for (char value : {'\0', '\xff'}) {
      std::string mutated = bytes;
      mutated[at] = value;
      cases.push_back({"byte " + std::to_string(at) + " set", mutated});
    }
  for (const TCase& c : cases) {
    const std::string archive = dir.File("damaged.zip");
    ASSERT_TRUE(WriteFileAtomic(archive, c.bytes, error));
    // Either outcome is accepted, but not one in between: a success has to bring both files, a
    // failure has to give one of the two known messages.
    if (InstallDepFile(archive, Ffmpeg(), error)) {
      // A change the reader cannot see (a name's letter, stored data) still installs.
      EXPECT_EQ(ProgramFiles(), (std::vector<std::string>{"ffmpeg", "ffprobe"})) << c.name;
    } else {
      EXPECT_TRUE(error.rfind("Не удалось распаковать: ", 0) == 0 ||
                  error.rfind("В архиве не нашлось: ", 0) == 0)
          << c.name << ": " << error;
      // "(null)" is what a missing message from libarchive would look like if it were formatted as
      // text.
      EXPECT_EQ(error.find("(null)"), std::string::npos) << c.name << ": " << error;
    }
    // Empties the program folder, so files installed by one case cannot pass for the result of the
    // next.
    for (const std::string& name : ProgramFiles()) DeleteFileIfExists(program + name);
    ASSERT_EQ(PrivateFoldersLeft(), 0) << c.name;
  }
}

// Installed names as long as a name may be: the hidden copy beside each is cut to fit.
TEST_F(DepsTest, TheLongestFileNamesInstall) {
  // Each letter takes two bytes in UTF-8, so 120 of them make 240 bytes, as long as the Latin
  // name. File names on Linux usually end at 255 bytes, which leaves 15 for whatever the hidden
  // copy adds; cutting to fit must therefore count bytes and not letters.
  std::string cyrillic;
  for (int i = 0; i < 120; ++i) cyrillic += "ф";
  for (const std::string& name : {std::string(240, 't'), cyrillic}) {
    TDepPackage tool;
    tool.files = {name};
    std::string error;
    ASSERT_TRUE(InstallDepFile(Write("picked.bin", "plain"), tool, error)) << error;
    const std::string archive = dir.File("long.zip");
    ASSERT_TRUE(WriteTestArchive(archive, "zip", {{TTestEntry::File, "bin/" + name, "packed"}}));
    // Replaces the plain file installed just before, so the text "packed" shows that overwriting
    // works with such a name too.
    ASSERT_TRUE(InstallDepFile(archive, tool, error)) << error;
    std::string text;
    ASSERT_TRUE(ReadFileText(program + name, text, error)) << error;
    EXPECT_EQ(text, "packed");
    EXPECT_EQ(ProgramFiles(), std::vector<std::string>{name});
    DeleteFileIfExists(program + name);
  }
  EXPECT_EQ(PrivateFoldersLeft(), 0);
}

// A manifest's file name that names a folder, climbs out or is absolute installs nothing,
// whether the file is plain or comes from an archive.
TEST_F(DepsTest, FileNamesThatLeaveTheInstallFolderAreRefused) {
  // With this folder present "a/x" would be a place that can be written to, and "a/../../x" would
  // resolve to the folder above, so neither is refused merely because a folder is missing.
  ForceDirectories(program + "a");
  const std::string archive = dir.File("x.zip");
  ASSERT_TRUE(WriteTestArchive(archive, "zip", {{TTestEntry::File, "bin/x", "packed"}}));
  // The last name has a zero byte after its first letter. Its length of 10 is given because a
  // string built without it would end at that byte and become the permitted name "x".
  for (const std::string& name :
       {std::string("../x"), std::string("a/../../x"), std::string("a/x"), dir.File("x"),
        std::string(".."), std::string("."), std::string("x\0/../../x", 10)}) {
    TDepPackage tool;
    tool.files = {name};
    const std::string message =
        "Недопустимое имя файла в списке: «" + name + "». Нужно имя без папок.";
    std::string error;
    EXPECT_FALSE(InstallDepFile(Write("picked.bin", "plain"), tool, error)) << name;
    EXPECT_EQ(error, message);
    // One bad name refuses the whole list. The archive has no "fine" either, yet the error is
    // about the bad name, so the names are checked before missing files are reported.
    tool.files = {"fine", name};
    EXPECT_FALSE(InstallDepFile(archive, tool, error)) << name;
    EXPECT_EQ(error, message);
    // Looking a file up applies the same rule, so such a name is not found even where a file
    // exists at that place.
    EXPECT_EQ(LocateDepFile(tool, name), "") << name;
    EXPECT_EQ(ProgramFiles(), std::vector<std::string>{"a"}) << name;
    // The place both "../x" and "a/../../x" lead to from the program folder.
    EXPECT_FALSE(FileExists(dir.File("x"))) << name;
  }
  EXPECT_EQ(PrivateFoldersLeft(), 0);
}
