// The mismatch window's rows, texts and buttons; the question when a file is placed; and
// normalisation behind the progress window, finished and cancelled.
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QTableWidget>

#include "PoolFixture.h"
#include "app/uMismatchForm.h"
#include "app/uProgressForm.h"
#include "media/uMediaProbe.h"
#include "platform/uPaths.h"
#include "pool/uNormalize.h"
#include "support/InfoFixtures.h"
#include "ui/uThemedButton.h"

namespace {

TMediaInfo Info() { return H264Info(); }

// item() returns null for a cell that was never filled, so the callers check the row count before
// they read.
QString Cell(QTableWidget* grid, int row, int column) { return grid->item(row, column)->text(); }

}  // namespace

TEST_F(PoolTest, MismatchWindowForAProfileOnlyDifference) {
  GuiTestApp();
  TMediaInfo file = Info();
  file.video_profile = "Main";
  TMismatchForm form(nullptr);
  // The files named here need not exist: the differences come from the two descriptions, and the
  // path serves for the name in the heading, "clip.mp4".
  form.Fill("/films/day/clip.mp4", CompareMedia(Info(), file));
  EXPECT_EQ(form.windowTitle(), "Файл не совпадает с проектом");
  EXPECT_EQ(form.size(), QSize(860, 470));
  EXPECT_EQ(form.lblHead->text(), "Файл clip.mp4 не совпадает с параметрами проекта.");
  ASSERT_EQ(form.grid->rowCount(), 1);
  EXPECT_EQ(form.grid->horizontalHeaderItem(3)->text(), "Последствие");
  EXPECT_EQ(form.grid->columnWidth(0), 200);
  EXPECT_EQ(Cell(form.grid, 0, 0), "Профиль");
  EXPECT_EQ(Cell(form.grid, 0, 1), "High");
  EXPECT_EQ(Cell(form.grid, 0, 2), "Main");
  EXPECT_EQ(Cell(form.grid, 0, 3), "к сведению");
  // isHidden() is used because the window is never shown. isVisible() would be false for every
  // button in it, while isHidden() tells whether this one was hidden on purpose.
  EXPECT_TRUE(form.btnNormalize->isHidden());
  EXPECT_EQ(form.btnAsIs->text(), "Добавить");
  EXPECT_EQ(form.lblTail->text(),
            "Эти расхождения склейке не мешают — они приведены для сведения.");
  // No button has been pressed yet, and 0 is the value for that.
  EXPECT_EQ(form.Choice(), 0);
}

TEST_F(PoolTest, MismatchWindowForAFrameSizeDifferenceOffersNormalising) {
  GuiTestApp();
  TMediaInfo file = Info();
  file.width = 128;
  file.height = 96;
  TMismatchForm form(nullptr);
  form.Fill("/films/small.mp4", CompareMedia(Info(), file));
  ASSERT_EQ(form.grid->rowCount(), 1);
  EXPECT_EQ(Cell(form.grid, 0, 0), "Разрешение");
  EXPECT_EQ(Cell(form.grid, 0, 3), "склейка без перекодирования невозможна");
  EXPECT_FALSE(form.btnNormalize->isHidden());
  EXPECT_EQ(form.btnNormalize->text(), "Привести к параметрам проекта");
  EXPECT_EQ(form.btnAsIs->text(), "Добавить как есть (пересобирать его куски при сборке)");
  EXPECT_TRUE(form.lblTail->text().startsWith("Куски этого файла нельзя будет скопировать"));
  // The click is enough to set both the choice and the dialog result, though the window was never
  // run as a modal one.
  form.btnNormalize->click();
  EXPECT_EQ(form.Choice(), 2);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  // With no differences the answer comes back without a window; one opened here would hold the
  // test, as no handler is waiting to close it.
  EXPECT_EQ(AskMismatch(nullptr, "/x.mp4", {}), 1);  // nothing to show
}

TEST_F(PoolTest, PlacingAsksOnlyWhenTheFileDiffers) {
  Start();
  TProject& p = Project();
  p.SetMaster(Info());
  // Both items are entered with prepared descriptions, with no files on disk and no ffprobe. This
  // is done past the form, so RefreshPool() must follow to bring the list into line with the
  // project.
  p.AddMedia(home->File("same.mp4"), Info());
  TMediaInfo profile = Info();
  profile.video_profile = "Main";
  p.AddMedia(home->File("profile.mp4"), profile);
  form->RefreshPool();
  std::string before = p.ToJson();
  bool asked = false;
  WhenModal<TMismatchForm>([&](TMismatchForm* window) {
    asked = true;
    window->btnCancel->click();
  });
  // Cancelling the question refuses the whole placement: the call returns false, and neither a
  // clip nor an undo step is left.
  EXPECT_FALSE(form->PlacePoolItem(1, 0, 0));
  EXPECT_TRUE(asked);
  EXPECT_EQ(p.ToJson(), before);
  EXPECT_TRUE(p.undo_stack.empty());
  WhenModal<TMismatchForm>([&](TMismatchForm* window) { window->btnAsIs->click(); });
  EXPECT_TRUE(form->PlacePoolItem(1, 0, 0));
  EXPECT_TRUE(p.pool[1]->normalized_path.empty());
  asked = false;
  // This handler is there to catch a window that should not come. If one did, it would be noted
  // and rejected, so the test would fail instead of hanging.
  WhenModal<TMismatchForm>([&](TMismatchForm* window) {
    asked = true;
    window->reject();
  });
  EXPECT_TRUE(form->PlacePoolItem(0, 1, 0));  // matches exactly: no question
  // A short run of the event loop gives a late handler the chance to set the flag before it is
  // read.
  PumpFor(60);
  EXPECT_FALSE(asked);
  // Two placements succeeded, and each recorded one step, so two undos lead back to the snapshot.
  form->actUndo->trigger();
  form->actUndo->trigger();
  EXPECT_EQ(p.ToJson(), before);
}

TEST_F(PoolTest, NormalisingMakesACopyWithTheMasterParameters) {
  std::string master_file = Video("master.mp4");
  TVideoSpec other;
  other.width = 48;
  other.height = 48;
  other.rate = "30";
  other.duration = 1;
  std::string small = Video("small.mkv", other);
  Start();
  Add({master_file, small});
  ASSERT_EQ(Project().pool.size(), 2u);
  std::string before = Project().ToJson();
  // Two handlers are queued for two windows that open one after the other within PlacePoolItem:
  // the question first, then the progress.
  WhenModal<TMismatchForm>([](TMismatchForm* window) { window->btnNormalize->click(); });
  QString progress_title;
  // Only the title is taken and nothing is clicked, so after a success the progress window has to
  // close by itself for PlacePoolItem to return.
  WhenModal<TProgressForm>([&](TProgressForm* window) { progress_title = window->windowTitle(); });
  ASSERT_TRUE(form->PlacePoolItem(1, 0, 0));
  EXPECT_EQ(progress_title, "Приведение к параметрам проекта");
  const TMediaItem& item = *Project().pool[1];
  // The name is worked out from the cache folder, the source and the master, so the test can find
  // the copy by the same rule.
  std::string copy = NormalizedCopyPath(Project().CacheDir(), small, Project().master);
  EXPECT_EQ(item.normalized_path, copy);
  // Output goes under a separate part name while it is being made; none may remain beside the
  // finished copy.
  EXPECT_FALSE(FileExists(NormalizePartPath(copy)));
  TMediaInfo info;
  std::string error;
  ASSERT_TRUE(ProbeMedia(copy, info, error)) << error;
  // The copy is probed afresh and compared with the master. Differences that are merely for
  // information are allowed, those that prevent joining are not.
  EXPECT_FALSE(HasBlocking(CompareMedia(Project().master, info)));
  EXPECT_EQ(info.width, 64);
  EXPECT_EQ(info.height, 36);
  EXPECT_EQ(info.fps_num, 25);
  EXPECT_EQ(info.audio_codec, "aac");
  EXPECT_TRUE(Logged(QStringLiteral("Файл приведён к параметрам проекта: ") +
                     QString::fromStdString(copy)));
  ASSERT_EQ(Project().tracks[0]->Count(), 1);
  EXPECT_EQ(form->lblStatus->text(), "Добавлен клип на дорожку V1");
  // One undo takes back both the clip and the recorded path of the copy, since the snapshot was
  // made before either.
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);
}

TEST_F(PoolTest, CancelledNormalisationLeavesNoFileAndChangesNothing) {
  std::string master_file = Video("master.mp4");
  TVideoSpec slow = MjpegSpec();
  // Twelve seconds of 320x240 video give the conversion enough work to be still running when the
  // button is pressed.
  slow.width = 320;
  slow.height = 240;
  slow.duration = 12;
  std::string big = Video("big.mkv", slow);
  Start();
  Add({master_file, big});
  std::string before = Project().ToJson();
  size_t undo = Project().undo_stack.size();
  WhenModal<TMismatchForm>([](TMismatchForm* window) { window->btnNormalize->click(); });
  // While the work is running this button cancels it; once it has finished, the same button closes
  // the window.
  WhenModal<TProgressForm>([](TProgressForm* window) { window->btnAction->click(); });
  EXPECT_FALSE(form->PlacePoolItem(1, 0, 0));
  std::string copy = NormalizedCopyPath(Project().CacheDir(), big, Project().master);
  EXPECT_FALSE(FileExists(copy));
  // Both names are checked: cancelling may leave neither a finished copy nor a partial one in the
  // cache.
  EXPECT_FALSE(FileExists(NormalizePartPath(copy)));
  EXPECT_TRUE(Project().pool[1]->normalized_path.empty());
  EXPECT_EQ(Project().ToJson(), before);
  // The count is compared as well as the JSON, to show that no undo step was left by the abandoned
  // attempt.
  EXPECT_EQ(Project().undo_stack.size(), undo);
  EXPECT_TRUE(Logged("Приведение не удалось: Отменено."));
}

TEST_F(PoolTest, FailedNormalisationStaysToBeReadAndLeavesNoFile) {
  std::string master_file = Video("master.mp4");
  TVideoSpec other;
  other.width = 48;
  other.height = 48;
  other.duration = 1;
  std::string small = Video("small.mkv", other);
  Start();
  Add({master_file, small});
  Project().master.video_codec = "no_such_codec";  // ffmpeg refuses the encoder
  // Taken after the codec name was changed, so the comparison at the end covers what the failed
  // attempt did and not this preparation.
  std::string before = Project().ToJson();
  WhenModal<TMismatchForm>([](TMismatchForm* window) { window->btnNormalize->click(); });
  bool red = false;
  WhenModal<TProgressForm>([&](TProgressForm* window) {
    // The conversion is still under way when the handler is called, and a click then would cancel
    // it. So the state is polled every 20 ms until it is finished. The timer belongs to the window
    // and goes with it.
    auto* poll = new QTimer(window);
    QObject::connect(poll, &QTimer::timeout, window, [window, poll, &red] {
      if (!window->Finished()) return;
      // Stopped before the click, which closes the window, so that no further timeout presses the
      // button again.
      poll->stop();
      red = window->lblStage->palette().color(QPalette::WindowText) == QColor(0xFF, 0, 0);
      window->btnAction->click();  // "Закрыть"
    });
    poll->start(20);
  });
  // After a failure the window stays open with its message, so this call returns only once the
  // timer has pressed the button.
  EXPECT_FALSE(form->PlacePoolItem(1, 0, 0));
  EXPECT_TRUE(red);
  // The path is built from the changed master, the same one the attempt used; the original codec
  // name could lead to a different file name.
  std::string copy = NormalizedCopyPath(Project().CacheDir(), small, Project().master);
  EXPECT_FALSE(FileExists(copy));
  EXPECT_FALSE(FileExists(NormalizePartPath(copy)));
  EXPECT_EQ(Project().ToJson(), before);
  bool logged = false;
  // The comparison ends before the exit code, as its value is up to ffmpeg.
  for (int i = 0; i < form->memoLog->LineCount(); ++i)
    logged |=
        form->memoLog->LineAt(i).startsWith("Приведение не удалось: ffmpeg завершился с кодом ");
  EXPECT_TRUE(logged);
}
