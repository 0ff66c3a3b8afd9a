// The crop and rotate window: its labels and chain text on a real frame, the grabbed frame and
// the preview, mouse drags on the source view, reset, and the two ways it opens from the
// main window with their undo steps.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QSlider>

#include "PoolFixture.h"
#include "app/uCropSourceView.h"
#include "app/uPanCropForm.h"
#include "media/uMediaProbe.h"
#include "platform/uPaths.h"
#include "timeline/uTimelineCtrl.h"
#include "ui/uThemedButton.h"

namespace {

// Sends a press, one single move and a release, all synchronously and in the widget's own
// coordinates. As in real Qt input, the move has no button of its own but reports the left one as
// held, and the release reports none held.
void Drag(QWidget* widget, QPointF from, QPointF to) {
  QMouseEvent press(QEvent::MouseButtonPress, from, widget->mapToGlobal(from), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &press);
  QMouseEvent move(QEvent::MouseMove, to, widget->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                   Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
  QMouseEvent release(QEvent::MouseButtonRelease, to, widget->mapToGlobal(to), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &release);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; after a failure
// the caller still gets whatever was filled in.
TMediaInfo Probed(const std::string& path) {
  TMediaInfo info;
  std::string error;
  EXPECT_TRUE(ProbeMedia(path, info, error)) << error;
  return info;
}

}  // namespace

TEST_F(PoolTest, CropWindowOnAPortraitFrame) {
  TVideoSpec portrait;
  portrait.width = 1080;
  portrait.height = 1920;
  portrait.duration = 0.2;
  portrait.audio_streams = 0;
  std::string path = Video("портрет.mp4", portrait);
  std::string preview = home->File("cache/pancrop.png");
  auto* form_ptr =
      new TPanCropForm(nullptr, path, Probed(path), 1920, 1080, TClipTransform{}, preview);
  // Held by pointer and not on the stack, so the test can destroy the window at a chosen moment
  // and look at the files afterwards.
  std::unique_ptr<TPanCropForm> dialog(form_ptr);
  EXPECT_EQ(dialog->windowTitle(), "Кадрирование и поворот");
  EXPECT_EQ(dialog->lblSource->text(), "портрет.mp4: 1080x1920  →  кадр проекта 1920x1080");
  // Fitting 1080x1920 into a height of 1080 gives a width of 1080 * 1080 / 1920 = 607.5, made the
  // even number 608. Centring it leaves (1920 - 608) / 2 = 656 pixels on the left and nothing
  // above.
  EXPECT_EQ(dialog->lblFilter->text(), "scale=608:1080,pad=1920:1080:656:0,setsar=1");
  EXPECT_EQ(dialog->cbFit->currentText(), "Вписать целиком (по краям поля)");
  EXPECT_EQ(dialog->lblZoom->text(), "Увеличение: 100%");
  EXPECT_EQ(dialog->tbZoom->minimum(), 50);
  EXPECT_EQ(dialog->tbZoom->maximum(), 400);
  EXPECT_EQ(dialog->tbOffsetX->minimum(), -200);
  dialog->show();
  // The frame grab and the preview are made after the window is shown, without blocking it; the
  // files exist for certain only once it is idle.
  ASSERT_TRUE(PumpUntil([&] { return dialog->Idle(); }, 20000));
  ASSERT_TRUE(FileExists(preview));
  EXPECT_EQ(QImage(QString::fromStdString(preview)).size(), QSize(1920, 1080));
  EXPECT_FALSE(dialog->imgPreview->pixmap().isNull());
  // The grabbed frame lies beside the preview with the extension replaced: pancrop.png gives
  // pancrop.src.png.
  std::string frame = ChangeFileExt(preview, ".src.png");
  EXPECT_TRUE(FileExists(frame));
  dialog->cbRotation->setCurrentIndex(1);
  EXPECT_EQ(dialog->Transform().rotation, 90);
  // The turn comes after the scaling, so 608x1080 becomes 1080x608 and is not fitted anew. The
  // margins change to (1920 - 1080) / 2 = 420 and (1080 - 608) / 2 = 236.
  EXPECT_EQ(dialog->lblFilter->text().toStdString(),
            "scale=608:1080,transpose=1,pad=1920:1080:420:236,setsar=1");
  dialog->chkFlipH->setChecked(true);
  EXPECT_TRUE(dialog->lblFilter->text().contains("hflip"));
  dialog->btnResetClick();
  EXPECT_EQ(dialog->Transform(), TClipTransform{});
  // The reset sets off new work; the window is destroyed after that has ended, so the check below
  // does not race with it.
  ASSERT_TRUE(PumpUntil([&] { return dialog->Idle(); }, 20000));
  dialog.reset();
  EXPECT_FALSE(FileExists(frame));  // the grabbed frame goes with the window
}

// A 160x120 source filling a 160x90 frame is used at its full width, with 120 - 90 = 30 rows to
// spare. So the area can move up and down but not sideways at 100 %.
TEST_F(PoolTest, DraggingTheVisibleAreaSetsOffsetAndZoom) {
  TVideoSpec four_three;
  four_three.width = 160;
  four_three.height = 120;
  four_three.duration = 0.2;
  four_three.audio_streams = 0;
  std::string path = Video("ratio.mp4", four_three);
  TClipTransform fill;
  fill.fit = TFitMode::Fill;
  TPanCropForm dialog(nullptr, path, Probed(path), 160, 90, fill, home->File("c/pancrop.png"));
  dialog.show();
  ASSERT_TRUE(PumpUntil([&] { return dialog.Idle(); }, 20000));
  TCropSourceView* view = dialog.pbSource;
  QRectF area = view->AreaRect();
  ASSERT_GT(area.height(), 20);
  EXPECT_LT(area.height(), area.width());  // a 16:9 band of a 4:3 picture
  // View pixels for one source pixel; drags given in source pixels are multiplied by it to become
  // mouse distances.
  double scale = view->Scale();
  // Down by 10 source pixels: 10 * 160/160 scaled pixels of a 90-pixel frame = 11 %.
  Drag(view, area.center(), area.center() + QPointF(0, 10 * scale));
  EXPECT_EQ(dialog.tbOffsetY->value(), 11);
  EXPECT_EQ(dialog.lblOffsetY->text(), "Смещение по вертикали: 11%");
  EXPECT_TRUE(dialog.lblFilter->text().contains("crop=160:90:0:"));
  // Dragging far down stops at the picture's edge.
  area = view->AreaRect();
  // 500 pixels is far more than the spare rows allow, so the offset is limited and the area's
  // bottom meets the picture's, 120 source rows below the origin. The tolerance of 1.5 leaves room
  // for rounding.
  Drag(view, area.center(), area.center() + QPointF(0, 500));
  EXPECT_NEAR(view->AreaRect().bottom(), view->Origin().y() + 120 * scale, 1.5);
  // The corner halves the area: twice the zoom.
  area = view->AreaRect();
  // The area is read again first because the previous drag moved it, and the corner must be hit
  // where it is now. Taking off half the width and half the height leaves half the size, and so
  // 100 % becomes 200 %.
  Drag(view, area.bottomRight(), area.bottomRight() - QPointF(area.width() / 2, area.height() / 2));
  EXPECT_EQ(dialog.tbZoom->value(), 200);
  EXPECT_EQ(dialog.lblZoom->text(), "Увеличение: 200%");
  EXPECT_NEAR(dialog.Transform().zoom, 2.0, 1e-9);
  // A press outside the area does nothing.
  TClipTransform before = dialog.Transform();
  Drag(view, QPointF(2, 2), QPointF(40, 40));
  EXPECT_EQ(dialog.Transform(), before);
}

// The description is filled in by hand, since a file that does not exist cannot be probed. The
// window therefore accepts it as a 64x36 video, and the failure comes later, when a frame is asked
// for. The window need not be shown for that.
TEST_F(PoolTest, FailedGrabSaysSo) {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.has_video = true;
  info.width = 64;
  info.height = 36;
  TPanCropForm dialog(nullptr, home->File("нет такого.mp4"), info, 64, 36, TClipTransform{},
                      home->File("c/pancrop.png"));
  ASSERT_TRUE(PumpUntil([&] { return dialog.Idle(); }, 20000));
  EXPECT_TRUE(dialog.imgPreview->text().startsWith("Не удалось получить кадр: "));
}

TEST_F(PoolTest, PoolItemCropDropsTheNormalisedCopy) {
  std::string path = Video("crop.mp4");
  Start();
  Add({path});
  TMediaItem& item = *Project().pool[0];
  // The path is just recorded and no such file is made. It is set before the snapshot, so undo has
  // to bring it back along with the old fit.
  item.SetNormalizedPath(home->File("norm.mkv"));
  std::string before = Project().ToJson();
  form->lstPool->setCurrentRow(0);
  // Registered before the action is triggered: the trigger does not return until the modal window
  // closes, and this handler is what closes it.
  WhenModal<TPanCropForm>([](TPanCropForm* dialog) {
    dialog->cbFit->setCurrentIndex(0);  // fill
    dialog->btnOk->click();
  });
  Pool().actPoolCrop->trigger();
  EXPECT_EQ(Project().pool[0]->transform.fit, TFitMode::Fill);
  EXPECT_TRUE(Project().pool[0]->normalized_path.empty());
  EXPECT_TRUE(Logged("Настройки кадра изменились — приведённую копию надо сделать заново."));
  EXPECT_EQ(form->lblStatus->text(), "Кадрирование обновлено: Заполнить кадр (лишнее обрезается)");
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);
  // Cancel must leave the project exactly as undo left it, down to the recorded copy's path.
  WhenModal<TPanCropForm>([](TPanCropForm* dialog) { dialog->btnCancel->click(); });
  Pool().actPoolCrop->trigger();
  EXPECT_EQ(Project().ToJson(), before);
}

TEST_F(PoolTest, CropWithoutMasterAndClipCropFromTheTimeline) {
  std::string picture = Picture("only.png");
  std::string video = Video("clip.mp4");
  Start();
  Add({picture});
  form->lstPool->setCurrentRow(0);
  // A picture gives the project no parameters, so there is no frame size to crop for; a message
  // box comes instead of the window.
  Pool().actPoolCrop->trigger();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Параметры проекта ещё не заданы: добавьте сначала видеофайл.");
  Add({video});
  // Item 1 is the video, as the picture was added first. It goes on track 0, where the clip is
  // picked up below.
  ASSERT_TRUE(form->PlacePoolItem(1, 0, 0));
  ASSERT_TRUE(form->RunCropDialog);
  std::string before = Project().ToJson();
  WhenModal<TPanCropForm>([](TPanCropForm* dialog) {
    dialog->chkFlipV->setChecked(true);
    dialog->btnOk->click();
  });
  TClip* clip = Project().tracks[0]->clips[0].get();
  form->timeline->OnTransformClick(form->timeline, clip);
  EXPECT_TRUE(Project().tracks[0]->clips[0]->transform.flip_v);
  EXPECT_FALSE(Project().pool[1]->transform.flip_v);  // the item keeps its own
  form->actUndo->trigger();
  EXPECT_EQ(Project().ToJson(), before);
}
