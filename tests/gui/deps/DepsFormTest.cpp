// The dependencies window offscreen against a loopback HTTPS server: rows and states, the
// package command and its copy button, the busy state of a download and closing refused
// once while it runs, a download installed and picked up, a hash mismatch refused, and a
// broken manifest reported with the rows kept. RUKO_SCREENSHOT_DIR set: saves the window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QRegularExpression>
#include <QTableWidget>
#include <cstdlib>
#include <filesystem>

#include "app/uDepsForm.h"
#include "app/uQtDispatcher.h"
#include "deps/uDeps.h"
#include "deps/uHttpDownload.h"
#include "gui/GuiTestApp.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"
#include "support/TestArchive.h"
#include "support/TestHttpsServer.h"
#include "tools/uFfmpegCmd.h"
#include "ui/uThemedButton.h"

namespace {

// Drives a real TDepsForm against a manifest on disk and a local HTTPS server whose answers are
// chosen in Route. The program folder points into a temporary directory, so a finished download
// can be checked as files under program, and message boxes are caught as text in boxes. A test
// writes its manifest before building the form, or calls btnRefreshClick afterwards, then clicks
// and pumps events until Downloading() turns false before it reads labels, cells and files. The
// dispatcher, HTTP settings, box handler and folder override are set through free functions and
// outlive the fixture, so TearDown puts them back.
class DepsFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiTestApp();
    InstallGuiDispatcher(&dispatcher);
    program = dir.Path() + "prog/";
    ForceDirectories(program);
    SetProgramFolderOverride(program);
    // The handler answers 0 at once, so a message box cannot hold up the test waiting for a click.
    SetMessageBoxHandler(
        [this](QWidget*, const QString&, const QString& text, TMsgKind, const QStringList&, int) {
          boxes.push_back(text);
          return 0;
        });
    std::string error;
    ASSERT_TRUE(
        WriteTestArchive(dir.File("build.tar.xz"), "tar.xz",
                         {{TTestEntry::File, "ffmpeg-static/ffmpeg-test-tool", "#!ffmpeg"},
                          {TTestEntry::File, "ffmpeg-static/bin/FFprobe-Test-Tool", "#!ffprobe"}}));
    // Kept in memory as raw bytes because Route sends the same archive as a response body.
    ASSERT_TRUE(ReadFileText(dir.File("build.tar.xz"), archive, error));
    ASSERT_TRUE(server.Start([this](const TTestRequest& r) { return Route(r); }, error)) << error;
    THttpSettings settings;
    settings.ca_file = server.AuthorityFile();
    SetHttpSettings(settings);
  }
  void TearDown() override {
    // The server goes first: its handler calls Route on this fixture and reads archive.
    server.Stop();
    SetHttpSettings(THttpSettings());
    SetMessageBoxHandler({});
    SetProgramFolderOverride("");
    InstallGuiDispatcher(nullptr);
    ResetToolPaths();
  }

  TTestResponse Route(const TTestRequest& r) {
    TTestResponse response;
    if (r.path == "/ffmpeg-test-tool") {
      response.body = "#!new ffmpeg";
    } else if (r.path == "/ffmpeg.tar.xz") {
      response.body = archive;
    } else if (r.path == "/nolength.tar.xz") {
      // With no length sent the form cannot work out a percentage. The pause after 140 of 300 KiB
      // leaves 1.5 s in which the progress text can be seen.
      response.body = std::string(300 * 1024, 'n');
      response.send_length = false;
      response.stall_after = 140 * 1024;
      response.stall_ms = 1500;
    } else if (r.path == "/slow.tar.xz") {
      response.body = std::string(300 * 1024, 's');
      // 70 of 300 KiB is 23.3 %, the share the busy test looks for while the transfer stands
      // still.
      response.stall_after = 70 * 1024;
      response.stall_ms = 1500;
    } else {
      response.status = 404;
    }
    return response;
  }

  // A manifest with one downloadable tool that this machine lacks and the libmpv entry.
  void WriteManifest(const std::string& path, const std::string& sha256 = "") {
    TDepPackages packages = DefaultDepPackages();
    packages[0].title = "тестовый ffmpeg";
    packages[0].files = {"ffmpeg-test-tool", "ffprobe-test-tool"};
    // With the repository cleared, the address comes from url below, which is the local server.
    packages[0].github_repo.clear();
    packages[0].url = server.Base() + path;
    packages[0].sha256 = sha256;
    packages[0].system_package = "ffmpeg-test";
    std::string error;
    ASSERT_TRUE(WriteFileAtomic(DepManifestPath(), DepManifestText(packages), error));
  }
  static QString Cell(TDepsForm& form, int row, int column) {
    // QTableWidget::item gives null for a cell without an item, so row and column must be ones the
    // form has filled.
    return form.grid->item(row, column)->text();
  }

  TQtGuiDispatcher dispatcher;
  TempDir dir{"ruko-deps-form"};
  std::string program;
  std::string archive;
  std::vector<QString> boxes;
  // Must stay below dir: members are built in declaration order, and this initializer already uses
  // dir.Path().
  TTestHttpsServer server{dir.Path()};
};

}  // namespace

// Runs without WriteManifest, so the rows come from the built-in packages. It passes only on a
// machine with ffmpeg in /usr/bin and libmpv installed.
TEST_F(DepsFormTest, DefaultRowsShowWhatTheSystemHas) {
  TDepsForm form(nullptr);
  EXPECT_EQ(form.windowTitle(), "Зависимости");
  EXPECT_EQ(form.size(), QSize(900, 470));
  ASSERT_EQ(form.grid->rowCount(), 2);
  EXPECT_EQ(Cell(form, 0, 0), "ffmpeg и ffprobe");
  EXPECT_EQ(Cell(form, 0, 1), "ffmpeg, ffprobe");
  EXPECT_EQ(Cell(form, 0, 2), "есть");
  EXPECT_EQ(Cell(form, 0, 3), "/usr/bin/");
  EXPECT_EQ(Cell(form, 1, 2), "есть");
  EXPECT_EQ(Cell(form, 1, 3), "в системе");
  EXPECT_TRUE(form.lblHead->text().contains(QString::fromStdString(program)));
  EXPECT_TRUE(form.lblHead->text().contains("deps-linux.json"));
  EXPECT_EQ(form.lblSystem->text(), "Всё нужное найдено.");
  EXPECT_TRUE(form.btnCopyCommand->isHidden());
  EXPECT_TRUE(form.btnDownload->isEnabled());  // ffmpeg has a release to download
  form.grid->selectRow(1);
  EXPECT_FALSE(form.btnDownload->isEnabled());  // libmpv comes from the distribution only
  EXPECT_TRUE(form.lblComment->text().contains("sudo apt install libmpv2"));
}

// Follows one entry from missing to installed in a single form. The test never refreshes, so the
// form itself has to reread the row's state when the download ends.
TEST_F(DepsFormTest, MissingToolOffersThePackageCommandAndADownloadThatInstalls) {
  WriteManifest("/ffmpeg.tar.xz");
  TDepsForm form(nullptr);
  EXPECT_EQ(Cell(form, 0, 2), "НЕТ");
  EXPECT_EQ(Cell(form, 0, 3), "");
  EXPECT_TRUE(form.lblSystem->text().endsWith("sudo apt install ffmpeg-test"));
  form.btnCopyCommandClick();
  EXPECT_EQ(QApplication::clipboard()->text(), "sudo apt install ffmpeg-test");
  // The test has selected no row, so the comment and the download button must already refer to row
  // 0.
  EXPECT_TRUE(
      form.lblComment->text().startsWith("Адрес: " + QString::fromStdString(server.Base())));
  const char* shots = std::getenv("RUKO_SCREENSHOT_DIR");
  if (shots) {
    form.show();
    PumpFor(200);
    form.grab().save(QString::fromUtf8(shots) + "/deps-missing.png");
  }
  form.btnDownload->click();
  ASSERT_TRUE(PumpUntil([&] { return !form.Downloading(); }));
  EXPECT_EQ(form.lblProgress->text(),
            "Готово. Закройте окно — программа попробует подхватить установленное сама.");
  EXPECT_EQ(Cell(form, 0, 2), "есть");
  EXPECT_EQ(Cell(form, 0, 3).toStdString(), program);
  // The archive holds this as ffmpeg-static/bin/FFprobe-Test-Tool: installing drops the folders
  // and gives the file the manifest's spelling.
  EXPECT_TRUE(FileExists(program + "ffprobe-test-tool"));
  EXPECT_FALSE(FileExists(program + "ffmpeg.tar.xz"));  // the archive is gone after installing
  EXPECT_TRUE(form.Installed());
  EXPECT_TRUE(form.btnCopyCommand->isHidden());
  if (shots) {
    PumpFor(200);
    form.grab().save(QString::fromUtf8(shots) + "/deps.png");
  }
}

TEST_F(DepsFormTest, BusyWhileDownloadingAndClosingStopsItFirst) {
  WriteManifest("/slow.tar.xz");
  TDepsForm form(nullptr);
  form.show();
  form.btnDownload->click();
  // Read before any events are pumped, so the click handler itself must set this text.
  EXPECT_EQ(form.lblProgress->text(), "Узнаю адрес...");
  ASSERT_TRUE(PumpUntil([&] { return form.lblProgress->text().startsWith("Загружено"); }));
  // 300 KiB is about 0.29 MB, so a total shown with one decimal begins with "из 0" whichever
  // decimal separator is used. The other accepted form is the percentage, 70 / 300 = 23 %.
  EXPECT_TRUE(form.lblProgress->text().contains("из 0") ||
              form.lblProgress->text().contains("(23%)"))
      << form.lblProgress->text().toStdString();
  EXPECT_FALSE(form.btnDownload->isEnabled());
  EXPECT_FALSE(form.btnPick->isEnabled());
  EXPECT_FALSE(form.btnRefresh->isEnabled());
  EXPECT_FALSE(form.grid->isEnabled());
  // The first close is turned into a request to stop. The window stays open until the download has
  // really ended, and the same call succeeds below.
  EXPECT_FALSE(form.close());
  EXPECT_EQ(form.lblProgress->text(), "Останавливаю загрузку...");
  EXPECT_TRUE(form.isVisible());
  ASSERT_TRUE(PumpUntil([&] { return !form.Downloading(); }));
  EXPECT_EQ(form.lblProgress->text(), "Не удалось: Загрузка остановлена.");
  EXPECT_TRUE(form.btnPick->isEnabled());
  EXPECT_TRUE(form.grid->isEnabled());
  EXPECT_FALSE(FileExists(program + "slow.tar.xz"));
  EXPECT_TRUE(form.close());
}

TEST_F(DepsFormTest, HashMismatchIsRefusedAndRemoved) {
  WriteManifest("/ffmpeg.tar.xz", std::string(64, '0'));
  TDepsForm form(nullptr);
  form.btnDownload->click();
  ASSERT_TRUE(PumpUntil([&] { return !form.Downloading(); }));
  EXPECT_TRUE(
      form.lblProgress->text().startsWith("Не удалось: Контрольная сумма SHA-256 не совпала"))
      << form.lblProgress->text().toStdString();
  // A refusal leaves neither the archive nor the tool packed in it, so the row still counts as
  // missing.
  EXPECT_FALSE(FileExists(program + "ffmpeg.tar.xz"));
  EXPECT_FALSE(FileExists(program + "ffmpeg-test-tool"));
  EXPECT_EQ(Cell(form, 0, 2), "НЕТ");
}

// Guards against downloading straight onto the target name, which would destroy a working tool
// before the hash is known.
TEST_F(DepsFormTest, RefusedPlainDownloadLeavesTheInstalledCopy) {
  // The download has the installed file's own name; its hash is wrong.
  WriteManifest("/ffmpeg-test-tool", std::string(64, '0'));
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(program + "ffmpeg-test-tool", "working copy", error));
  TDepsForm form(nullptr);
  form.btnDownload->click();
  ASSERT_TRUE(PumpUntil([&] { return !form.Downloading(); }));
  EXPECT_TRUE(form.lblProgress->text().contains("SHA-256 не совпала"));
  std::string text;
  ASSERT_TRUE(ReadFileText(program + "ffmpeg-test-tool", text, error));
  EXPECT_EQ(text, "working copy");
  // With the right hash the same download replaces it; nothing else is left behind.
  ASSERT_TRUE(WriteFileAtomic(dir.File("right"), "#!new ffmpeg", error));
  // FileSha256 reads a file, so the body Route sends for this path was written to one first.
  WriteManifest("/ffmpeg-test-tool", FileSha256(dir.File("right")));
  // The form still holds the manifest with the wrong hash; without this refresh the second
  // download would be refused too.
  form.btnRefreshClick();
  form.btnDownload->click();
  ASSERT_TRUE(PumpUntil([&] { return !form.Downloading(); }));
  ASSERT_TRUE(ReadFileText(program + "ffmpeg-test-tool", text, error));
  EXPECT_EQ(text, "#!new ffmpeg");
  int leftovers = 0;
  // rfind with position 0 can match only at the start, which makes this a prefix test for
  // temporary download names.
  for (const auto& item : std::filesystem::directory_iterator(program))
    if (item.path().filename().string().rfind(".ruko-download-", 0) == 0) ++leftovers;
  EXPECT_EQ(leftovers, 0);
}

TEST_F(DepsFormTest, BrokenManifestIsReportedAndTheRowsStay) {
  TDepsForm form(nullptr);
  ASSERT_EQ(form.grid->rowCount(), 2);
  std::string error;
  // This parses as JSON, but packages is a number instead of a list, so the complaint is about the
  // content.
  ASSERT_TRUE(WriteFileAtomic(DepManifestPath(), "{\"packages\": 3}", error));
  form.btnRefreshClick();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "нет списка packages");
  EXPECT_EQ(form.grid->rowCount(), 2);
  std::string text;
  // Read back to prove that the form did not overwrite the user's broken manifest with the
  // defaults.
  ASSERT_TRUE(ReadFileText(DepManifestPath(), text, error));
  EXPECT_EQ(text, "{\"packages\": 3}");
}

TEST_F(DepsFormTest, PickedFileIsInstalledAndKept) {
  // Route answers this path with 404, so the tool can only come from the picked archive.
  WriteManifest("/none");
  TDepsForm form(nullptr);
  SetFileDialogHandler([&](QWidget*, const TFileDialogSpec&) {
    return QStringList{QString::fromStdString(dir.File("build.tar.xz"))};
  });
  form.btnPickClick();
  // TearDown does not clear this handler, and it refers to the fixture's dir, so it is removed
  // here.
  SetFileDialogHandler({});
  EXPECT_EQ(Cell(form, 0, 2), "есть");
  // Unlike a downloaded archive, the picked one belongs to the user and must survive the
  // installation.
  EXPECT_TRUE(FileExists(dir.File("build.tar.xz")));
}

TEST_F(DepsFormTest, WithoutALengthOnlyTheReceivedMegabytesAreShown) {
  WriteManifest("/nolength.tar.xz");
  TDepsForm form(nullptr);
  form.btnDownload->click();
  ASSERT_TRUE(PumpUntil([&] { return form.lblProgress->text().startsWith("Загружено"); }));
  const QString text = form.lblProgress->text();
  // The anchors rule out a total or a percentage after the received amount; either decimal
  // separator is accepted.
  EXPECT_TRUE(QRegularExpression("^Загружено \\d+[.,]\\d МБ$").match(text).hasMatch())
      << text.toStdString();
  // This close only asks for the stop. The wait after it keeps form, a local, alive until the
  // download has ended.
  form.close();
  ASSERT_TRUE(PumpUntil([&] { return !form.Downloading(); }));
  EXPECT_EQ(form.lblProgress->text(), "Не удалось: Загрузка остановлена.");
}
