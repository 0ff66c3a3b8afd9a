// "cmake --install" into a temporary prefix: every file in its place, the desktop entry and
// the AppStream file valid, ".ruko" recognised through the installed MIME database, and the
// installed editor started from a read-only prefix as another user under Xvfb, writing its
// log into the XDG state folder. The Debian package: built by CPack, its Depends, installed
// into and removed from a throw-away root.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "platform/uPaths.h"
#include "support/RunTool.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kId = "org.ruko.ruko";

// The fixed folders come first, so tools in the sbin folders are found even when PATH leaves them
// out. With no match the bare name goes back unchanged, and the run that uses it has to show the
// failure.
std::string Tool(const std::string& name) {
  for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/bin/", "/sbin/"})
    if (FileExists(folder + name)) return folder + name;
  return name;
}

// One temporary prefix with the installed tree, shared by the tests of this file.
class InstallTest : public ::testing::Test {
 protected:
  // Installs once for the whole suite. The outcome is kept in static members and not asserted
  // here, so that SetUp can fail each test with the installer's output. The tests share this tree
  // and must not change its files, apart from the write bits that TearDownTestSuite gives back.
  static void SetUpTestSuite() {
    dir = new TempDir("ruko-install");
    ::chmod(dir->Path().c_str(), 0755);  // the other user must reach the prefix
    prefix = dir->Path() + "prefix";
    TToolRun run = RunTool(RUKO_CMAKE_COMMAND, {"--install", RUKO_BUILD_DIR, "--prefix", prefix});
    install_output = run.Output;
    installed = run.ExitCode == 0;
  }
  static void TearDownTestSuite() {
    // Writable again, so the folder can be removed by a user that is not root.
    std::error_code ec;
    // The prefix needs its own call because the walk below visits only what lies inside it.
    // Deleting an entry takes write permission on the folder that holds it.
    fs::permissions(prefix, fs::perms::owner_write, fs::perm_options::add, ec);
    // Links are passed over because setting permissions follows a link and would change its
    // target, which may lie outside the tree.
    for (auto it = fs::recursive_directory_iterator(prefix, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_symlink())
        fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
    delete dir;
  }
  // A fatal failure in SetUp keeps the test body from running, so no test works on a
  // half-installed tree.
  void SetUp() override { ASSERT_TRUE(installed) << install_output; }

  // A pointer, so that the folder is removed in TearDownTestSuite, after the permissions are
  // restored, and not when static objects are destroyed.
  static inline TempDir* dir = nullptr;
  static inline std::string prefix;
  static inline std::string install_output;
  static inline bool installed = false;
};

}  // namespace

TEST_F(InstallTest, EveryFileIsInItsPlaceAndTheValidatorsAreClean) {
  const std::string share = prefix + "/share/";
  for (const std::string& file :
       {prefix + "/bin/ruko", prefix + "/bin/ruko-cli", share + "applications/" + kId + ".desktop",
        share + "metainfo/" + kId + ".metainfo.xml", share + "mime/packages/" + kId + ".xml",
        share + "icons/hicolor/scalable/apps/" + kId + ".svg",
        share + "icons/hicolor/48x48/apps/" + kId + ".png",
        share + "icons/hicolor/256x256/apps/" + kId + ".png", share + "man/man1/ruko-cli.1"})
    EXPECT_TRUE(FileExists(file)) << file;
  // That a file exists says nothing about its mode. Even for root this check fails when no execute
  // bit is set.
  EXPECT_EQ(::access((prefix + "/bin/ruko").c_str(), X_OK), 0);

  TToolRun desktop =
      RunTool(Tool("desktop-file-validate"), {share + "applications/" + kId + ".desktop"});
  EXPECT_EQ(desktop.ExitCode, 0) << desktop.Output;
  // The validator can print warnings and still exit with 0, so its output has to be empty too.
  EXPECT_EQ(desktop.Output, "");
  TToolRun appstream = RunTool(
      Tool("appstreamcli"), {"validate", "--no-net", share + "metainfo/" + kId + ".metainfo.xml"});
  EXPECT_EQ(appstream.ExitCode, 0) << appstream.Output;
  EXPECT_NE(appstream.Output.find("Validation was successful"), std::string::npos)
      << appstream.Output;
  // Formatting warnings go to the error stream and leave the exit code at 0. The standard output
  // holds the rendered page and is not compared.
  TToolRun man = RunTool(Tool("man"), {"--warnings", "-l", share + "man/man1/ruko-cli.1"});
  EXPECT_EQ(man.ExitCode, 0);
  EXPECT_EQ(man.Err, "");
  TToolRun cli = RunTool(prefix + "/bin/ruko-cli", {"--version"});
  EXPECT_EQ(cli.ExitCode, 0) << cli.Output;
}

// Builds a private MIME database from the installed package file and asks xdg-mime about two files
// with the same content. The one without an extension can be recognised only by what it contains,
// the other by its name as well.
TEST_F(InstallTest, ProjectsAreRecognisedByTheInstalledMimeDatabase) {
  TempDir home("ruko-mime");
  const std::string data = home.Path() + "share";
  fs::create_directories(data + "/mime/packages");
  fs::copy_file(prefix + "/share/mime/packages/" + std::string(kId) + ".xml",
                data + "/mime/packages/" + kId + ".xml");
  TToolRun update = RunTool(Tool("update-mime-database"), {data + "/mime"});
  ASSERT_EQ(update.ExitCode, 0) << update.Output;
  std::string error;
  const std::string project = "{\n  \"version\": 1,\n  \"next_id\": 1\n}\n";
  ASSERT_TRUE(WriteFileAtomic(home.File("монтаж.ruko"), project, error));
  ASSERT_TRUE(WriteFileAtomic(home.File("без расширения"), project, error));
  for (const std::string& file : {home.File("монтаж.ruko"), home.File("без расширения")}) {
    // The data home points at the private database, so the answer does not depend on the project
    // type being registered on this machine. The system folder still supplies the common types.
    TToolRun query =
        RunTool(Tool("env"), {"XDG_DATA_HOME=" + data, "XDG_DATA_DIRS=/usr/share",
                              "XDG_CURRENT_DESKTOP=", Tool("xdg-mime"), "query", "filetype", file});
    EXPECT_EQ(query.Out, "application/x-ruko-project\n") << file << ": " << query.Output;
  }
}

// Starts the real editor on a virtual display with nothing writable but its own home, waits for
// its log and then stops it. The exit code is not checked, because the test itself ends the
// process.
TEST_F(InstallTest, InstalledEditorRunsFromAReadOnlyPrefixAsAnotherUser) {
  const bool root = ::geteuid() == 0;
  // Root passes over permission bits, so a read-only prefix would prove nothing while running as
  // root. An ordinary user simply stays who they are.
  const uid_t uid = root ? 65534 : ::geteuid();  // "nobody" when we are root
  const std::string home = dir->Path() + "home";
  fs::create_directories(home);
  if (root) {
    // The folder was just created by root, and the user the editor runs as must be able to write
    // into it. It lies beside the prefix, so the loop below leaves its permissions alone.
    ASSERT_EQ(::chown(home.c_str(), uid, uid), 0);
  }
  // Read-only for everyone: a root-owned prefix as a package would install it.
  for (const auto& item : fs::recursive_directory_iterator(prefix))
    fs::permissions(item.path(),
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
  // The recursive walk does not visit the prefix folder itself.
  fs::permissions(prefix, fs::perms::owner_write | fs::perms::group_write,
                  fs::perm_options::remove);

  TArgs args;
  std::string program = Tool("env");
  if (root) {
    // setpriv changes user and group, drops the extra groups and then runs env, so every process
    // after it has lost root's rights.
    program = Tool("setpriv");
    args = {"--reuid=65534", "--regid=65534", "--clear-groups", Tool("env")};
  }
  // With -i the environment starts empty, and only these assignments reach the editor: its config,
  // state, cache, data and temporary files all land under home. xvfb-run -a picks a free display
  // number, so a display already in use does no harm.
  args.insert(args.end(),
              {"-i", "HOME=" + home, "PATH=/usr/bin:/bin", "XDG_CONFIG_HOME=" + home + "/config",
               "XDG_STATE_HOME=" + home + "/state", "XDG_CACHE_HOME=" + home + "/cache",
               "XDG_DATA_HOME=" + home + "/data", "TMPDIR=" + home, "QT_QPA_PLATFORM=xcb",
               Tool("xvfb-run"), "-a", "-s", "-screen 0 1280x800x24", prefix + "/bin/ruko"});
  const std::string log = home + "/state/ruko/ruko.log";
  auto started = std::chrono::steady_clock::now();
  // False as long as the log is missing or does not yet mention ffmpeg, so it can be asked again
  // and again from the start of the process on.
  auto shown = [&] {
    std::string text, error;
    return ReadFileText(log, text, error) && text.find("ffmpeg") != std::string::npos;
  };
  // The editor runs until it is stopped: stop it once its first log lines are written.
  TProcResult run = RunProcess(program, args, {}, {}, [&] {
    return shown() || std::chrono::steady_clock::now() - started > std::chrono::seconds(60);
  });
  ASSERT_TRUE(run.Started) << run.ErrorText;
  std::string text, error;
  ASSERT_TRUE(ReadFileText(log, text, error)) << log << ": " << error;
  EXPECT_NE(text.find("ffmpeg"), std::string::npos) << text;
  EXPECT_FALSE(FileExists(prefix + "/bin/ruko.log"));
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  // The owner of the log shows that the editor really ran as the chosen user.
  EXPECT_EQ(info.st_uid, uid);
}

TEST(DebianPackage, BuiltWithItsDependsAndInstallsIntoAThrowAwayRoot) {
  TempDir dir("ruko-deb");
  TToolRun pack = RunTool(RUKO_CPACK_COMMAND, {"-G", "DEB", "--config",
                                               std::string(RUKO_BUILD_DIR) + "/CPackConfig.cmake",
                                               "-B", dir.Path() + "out"});
  ASSERT_EQ(pack.ExitCode, 0) << pack.Output;
  std::string deb;
  for (const auto& item : fs::directory_iterator(dir.Path() + "out"))
    if (item.path().extension() == ".deb") deb = item.path().string();
  ASSERT_FALSE(deb.empty()) << pack.Output;
  // rfind with position 0 matches only at the start, so this asks for a name beginning with
  // "ruko_".
  EXPECT_EQ(fs::path(deb).filename().string().rfind("ruko_", 0), 0u) << deb;

  TToolRun info = RunTool(Tool("dpkg-deb"), {"--field", deb, "Depends"});
  ASSERT_EQ(info.ExitCode, 0) << info.Output;
  // Parts of names are enough, so version limits and longer package names pass too: "libssl3" is
  // also found in "libssl3t64".
  for (const char* wanted :
       {"ffmpeg", "libmpv2", "libqt6widgets6", "libc6", "libssl3", "libcurl4", "libarchive13"})
    EXPECT_NE(info.Out.find(wanted), std::string::npos) << wanted << " in " << info.Out;

  // A root of our own with an empty package database: install, then remove cleanly.
  const std::string root = dir.Path() + "root";
  const std::string admin = root + "/var/lib/dpkg";
  // dpkg expects these folders and the two empty files below before it accepts the folder as its
  // database.
  fs::create_directories(admin + "/info");
  fs::create_directories(admin + "/updates");
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(admin + "/status", "", error));
  ASSERT_TRUE(WriteFileAtomic(admin + "/available", "", error));
  // The empty database knows none of the dependencies, so they are forced. The other options allow
  // a run without root, run the package's scripts without a chroot into a root that has no shell,
  // and keep the log off the system.
  const TArgs common = {"--root=" + root,   "--admindir=" + admin,       "--force-depends",
                        "--force-not-root", "--force-script-chrootless", "--log=/dev/null"};
  TArgs install = common;
  install.insert(install.end(), {"--install", deb});
  TToolRun installed = RunTool(Tool("dpkg"), install);
  ASSERT_EQ(installed.ExitCode, 0) << installed.Output;
  EXPECT_TRUE(FileExists(root + "/usr/bin/ruko"));
  EXPECT_TRUE(FileExists(root + "/usr/share/applications/org.ruko.ruko.desktop"));
  TArgs remove = common;
  remove.insert(remove.end(), {"--purge", "ruko"});
  TToolRun removed = RunTool(Tool("dpkg"), remove);
  ASSERT_EQ(removed.ExitCode, 0) << removed.Output;
  EXPECT_FALSE(FileExists(root + "/usr/bin/ruko"));
  EXPECT_FALSE(fs::exists(root + "/usr/share/applications/org.ruko.ruko.desktop"));

  // On this machine every dependency is there: a dry run of the real install succeeds.
  if (::geteuid() == 0) {
    // Without --root and the force options this checks the dependencies against the machine's own
    // package database, and --dry-run keeps it from changing anything.
    TToolRun dry = RunTool(Tool("dpkg"), {"--dry-run", "--install", deb});
    EXPECT_EQ(dry.ExitCode, 0) << dry.Output;
  }
}
