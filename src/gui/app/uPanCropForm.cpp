/*
 * Edits a clip's fit, rotation, flips, zoom and offset, with the visible area drawn over the
 * source and a preview rendered by ffmpeg. The controls are the meeting point: a loaded transform,
 * a reset and a dragged area are all written into them, and ControlChanged reads them back into
 * transform_ and refreshes the rest. Previews need one source frame first, so StartGrab runs once
 * and GrabEnded starts the first render. Later changes render from that saved frame, one job at a
 * time.
 */
#include "app/uPanCropForm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "app/uCropSourceView.h"
#include "assembly/uTransformFilter.h"
#include "base/uAppTypes.h"
#include "media/uThumbs.h"
#include "platform/uPaths.h"
#include "pool/uPoolTexts.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uThread.h"
#include "ui/uPanel.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"

namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

// The order of the items in cbFit: ShowTransform and ReadControls both convert through this array,
// so a combo index and an array index must mean the same mode.
const TFitMode kFitOrder[] = {TFitMode::Fill, TFitMode::Stretch, TFitMode::Fit};

int FitIndex(TFitMode fit) {
  for (int i = 0; i < 3; ++i)
    if (kFitOrder[i] == fit) return i;
  // A mode not in the list is shown as the last entry, Fit.
  return 2;
}

QSlider* TrackBar(QWidget* parent, const char* name, int low, int high, int value, int ticks) {
  auto* bar = new QSlider(Qt::Horizontal, parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setRange(low, high);
  bar->setValue(value);
  bar->setTickPosition(QSlider::TicksBelow);
  bar->setTickInterval(ticks);
  return bar;
}

}  // namespace

// One ffmpeg run that writes a picture (the grabbed source frame or the rendered preview);
// what ffmpeg said on standard error becomes the message of a failure.
class TFrameJob : public TWorkerThread {
 public:
  TFrameJob(TArgs args, std::string out) : args_(std::move(args)), out_(std::move(out)) {}
  // Stops the worker here, while args_ and out_ still exist, because Execute uses them; by the
  // base destructor they would be gone.
  ~TFrameJob() override { StopAndWait(); }

  bool Ok = false;  // written by the worker, read by the GUI after the end
  std::string Message;

 protected:
  void Execute() override {
    std::string errors;
    // An old picture must go first, or the FileExists check below could take it for the result of
    // this run.
    DeleteFileIfExists(out_);
    TProcResult result = RunProcess(
        FfmpegPath(), args_, {}, [&errors](const std::string& line) { errors += line + "\n"; },
        [this] { return Terminated(); });
    // Exit code 0 alone is not enough: the picture must also be on disk.
    Ok = result.Started && !result.Cancelled && result.ExitCode == 0 && FileExists(out_);
    if (!result.Started)
      Message = result.ErrorText;
    else if (!Ok)
      Message =
          errors.empty() ? "ffmpeg завершился с кодом " + std::to_string(result.ExitCode) : errors;
  }

 private:
  const TArgs args_;
  const std::string out_;
};

TPanCropForm::TPanCropForm(QWidget* owner, const std::string& path, const TMediaInfo& info,
                           int frame_width, int frame_height, const TClipTransform& transform,
                           const std::string& preview_picture)
    : QDialog(owner),
      path_(path),
      info_(info),
      W_(frame_width),
      H_(frame_height),
      preview_path_(preview_picture),
      source_frame_path_(ChangeFileExt(preview_picture, ".src.png")),
      transform_(transform) {
  setObjectName(QStringLiteral("PanCropForm"));
  setWindowTitle(QStringLiteral("Кадрирование и поворот"));
  setModal(true);
  resize(1260, 620);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);
  auto* left = new TPanel(this, "pnlLeft");
  left->setFixedWidth(380);
  BuildLeftPanel(left);
  row->addWidget(left);
  pbSource = new TCropSourceView(this);
  row->addWidget(pbSource, 1);
  imgPreview = new QLabel(this);
  imgPreview->setObjectName(QStringLiteral("imgPreview"));
  imgPreview->setFixedWidth(420);
  imgPreview->setAlignment(Qt::AlignCenter);
  imgPreview->setWordWrap(true);
  row->addWidget(imgPreview);
  // The source's size is known before its picture, so the view starts with an empty image;
  // GrabEnded repeats the call with the real frame.
  pbSource->SetSource(QImage(), info_.width, info_.height);
  pbSource->OnAreaDragged = [this](const TSourceArea& area, bool resize) {
    AreaDragged(area, resize);
  };
  ApplyTheme(this);
  // Sets the controls, the labels and the area, but renders nothing yet: StartPreview returns
  // until the grab has succeeded.
  ShowTransform(transform_);
  StartGrab();
}

TPanCropForm::~TPanCropForm() {
  // Both jobs must have ended before the frame is deleted, since one writes it and the other reads
  // it. The preview picture itself stays on disk.
  grab_.reset();
  render_.reset();
  DeleteFileIfExists(source_frame_path_);
}

void TPanCropForm::BuildLeftPanel(TPanel* panel) {
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(12, 12, 12, 12);
  column->setSpacing(6);
  lblSource = new QLabel(
      QString::fromStdString(ExtractFileName(path_)) +
          QString::asprintf(": %dx%d  →  кадр проекта %dx%d", info_.width, info_.height, W_, H_),
      panel);
  lblSource->setObjectName(QStringLiteral("lblSource"));
  lblSource->setWordWrap(true);
  column->addWidget(lblSource);
  lblFit = new QLabel(QStringLiteral("Как вписывать кадр:"), panel);
  cbFit = new QComboBox(panel);
  cbFit->setObjectName(QStringLiteral("cbFit"));
  for (TFitMode fit : kFitOrder) cbFit->addItem(Q(FitModeText(fit)));
  lblRotation = new QLabel(QStringLiteral("Поворот:"), panel);
  cbRotation = new QComboBox(panel);
  cbRotation->setObjectName(QStringLiteral("cbRotation"));
  cbRotation->addItems({QStringLiteral("без поворота"), QStringLiteral("90 по часовой"),
                        QStringLiteral("180"), QStringLiteral("90 против часовой")});
  chkFlipH = new QCheckBox(QStringLiteral("Отразить по горизонтали"), panel);
  chkFlipH->setObjectName(QStringLiteral("chkFlipH"));
  chkFlipV = new QCheckBox(QStringLiteral("Отразить по вертикали"), panel);
  chkFlipV->setObjectName(QStringLiteral("chkFlipV"));
  lblZoom = new QLabel(panel);
  // Sliders hold whole percents: 50 to 400 is a zoom of 0.5 to 4.0, and the offsets below run from
  // -2.0 to 2.0.
  tbZoom = TrackBar(panel, "tbZoom", 50, 400, 100, 25);
  lblOffsetX = new QLabel(panel);
  tbOffsetX = TrackBar(panel, "tbOffsetX", -200, 200, 0, 10);
  lblOffsetY = new QLabel(panel);
  tbOffsetY = TrackBar(panel, "tbOffsetY", -200, 200, 0, 10);
  lblFilter = new QLabel(panel);
  lblFilter->setObjectName(QStringLiteral("lblFilter"));
  lblFilter->setWordWrap(true);
  QFont mono(QStringLiteral("DejaVu Sans Mono"));
  mono.setStyleHint(QFont::Monospace);
  mono.setPixelSize(10);
  lblFilter->setFont(mono);
  lblFilter->setTextInteractionFlags(Qt::TextSelectableByMouse);
  for (QWidget* control : std::initializer_list<QWidget*>{
           lblFit, cbFit, lblRotation, cbRotation, chkFlipH, chkFlipV, lblZoom, tbZoom, lblOffsetX,
           tbOffsetX, lblOffsetY, tbOffsetY, lblFilter})
    column->addWidget(control);
  column->addStretch(1);
  auto* buttons = new QHBoxLayout();
  btnReset = new TThemedButton(panel, QStringLiteral("Сбросить"));
  btnReset->setObjectName(QStringLiteral("btnReset"));
  btnOk = new TThemedButton(panel, QStringLiteral("Применить"));
  btnOk->setObjectName(QStringLiteral("btnOk"));
  btnOk->setDefault(true);
  btnCancel = new TThemedButton(panel, QStringLiteral("Отмена"));
  btnCancel->setObjectName(QStringLiteral("btnCancel"));
  btnCancel->SetCancel(true);
  for (TThemedButton* button : {btnReset, btnOk, btnCancel}) {
    button->setFixedHeight(30);
    buttons->addWidget(button);
  }
  column->addLayout(buttons);
  // Connected only after the controls are filled: adding the first combo item changes its index,
  // and ControlChanged would then use pbSource, which the constructor creates after this panel.
  connect(cbFit, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(); });
  connect(cbRotation, &QComboBox::currentIndexChanged, this, [this] { ControlChanged(); });
  connect(chkFlipH, &QCheckBox::toggled, this, [this] { ControlChanged(); });
  connect(chkFlipV, &QCheckBox::toggled, this, [this] { ControlChanged(); });
  for (QSlider* bar : {tbZoom, tbOffsetX, tbOffsetY})
    connect(bar, &QSlider::valueChanged, this, [this] { ControlChanged(); });
  connect(btnReset, &QPushButton::clicked, this, [this] { btnResetClick(); });
  connect(btnOk, &QPushButton::clicked, this, [this] { accept(); });
  connect(btnCancel, &QPushButton::clicked, this, [this] { reject(); });
}

void TPanCropForm::ShowTransform(const TClipTransform& t) {
  // Each setter below may signal a change. Without this flag the first one would read half-updated
  // controls into transform_, which may be the very object t refers to.
  loading_ = true;
  cbFit->setCurrentIndex(FitIndex(t.fit));
  // Brings any angle into 0..359: -90 becomes 270 and picks index 3, 450 becomes 90 and picks
  // index 1. An angle that is no multiple of 90 is shown as no rotation.
  int r = ((t.rotation % 360) + 360) % 360;
  cbRotation->setCurrentIndex(r % 90 == 0 ? r / 90 : 0);
  chkFlipH->setChecked(t.flip_h);
  chkFlipV->setChecked(t.flip_v);
  tbZoom->setValue(static_cast<int>(std::lround(t.zoom * 100)));
  tbOffsetX->setValue(static_cast<int>(std::lround(t.offset_x * 100)));
  tbOffsetY->setValue(static_cast<int>(std::lround(t.offset_y * 100)));
  loading_ = false;
  // Called once for all the setters, and even when no control changed. It also stores what the
  // controls could hold: a zoom of 1.234 becomes 123 on the slider and returns as 1.23, and 5.0 is
  // cut to 4.0.
  ControlChanged();
}

TClipTransform TPanCropForm::ReadControls() const {
  TClipTransform t;
  // An empty selection has index -1, which max turns into the first entry.
  t.fit = kFitOrder[std::max(0, cbFit->currentIndex())];
  t.rotation = std::max(0, cbRotation->currentIndex()) * 90;
  t.flip_h = chkFlipH->isChecked();
  t.flip_v = chkFlipV->isChecked();
  t.zoom = tbZoom->value() / 100.0;
  t.offset_x = tbOffsetX->value() / 100.0;
  t.offset_y = tbOffsetY->value() / 100.0;
  return t;
}

QString TPanCropForm::FilterText() const {
  return Q(TransformFilter(transform_, info_.width, info_.height, W_, H_));
}

void TPanCropForm::UpdateLabels() {
  lblZoom->setText(QString::asprintf("Увеличение: %d%%", tbZoom->value()));
  lblOffsetX->setText(QString::asprintf("Смещение по горизонтали: %d%%", tbOffsetX->value()));
  lblOffsetY->setText(QString::asprintf("Смещение по вертикали: %d%%", tbOffsetY->value()));
  lblFilter->setText(FilterText());
}

void TPanCropForm::ControlChanged() {
  if (loading_) return;
  // Must come before UpdateLabels, because the filter text is built from transform_, not from the
  // controls.
  transform_ = ReadControls();
  UpdateLabels();
  pbSource->SetArea(VisibleSourceArea(transform_, info_.width, info_.height, W_, H_));
  StartPreview();
}

void TPanCropForm::btnResetClick() { ShowTransform(TClipTransform{}); }

void TPanCropForm::AreaDragged(const TSourceArea& area, bool resize) {
  TClipTransform next =
      resize ? ResizeAreaTo(transform_, info_.width, info_.height, W_, H_, area.w, area.h)
             : MoveAreaTo(transform_, info_.width, info_.height, W_, H_, area.x, area.y);
  // The dragged area goes through the sliders, so it lands on whole percents: an offset of 0.127
  // is kept as 0.13. An unchanged transform is dropped, which saves a render.
  if (next != transform_) ShowTransform(next);
}

// ---- the grabbed frame and the preview ----

bool TPanCropForm::Idle() const {
  // The pending flag counts too, because PreviewEnded drops the finished job before it starts the
  // queued one.
  return grab_ == nullptr && render_ == nullptr && !render_pending_;
}

void TPanCropForm::StartGrab() {
  imgPreview->setText(QStringLiteral("Получаю кадр..."));
  if (!ForceDirectories(ExtractFileDir(source_frame_path_))) {
    imgPreview->setText(QStringLiteral("Не удалось получить кадр: нет каталога ") +
                        Q(ExtractFileDir(source_frame_path_)));
    // No grab is started, so grabbed_ stays unset and later changes of the controls render
    // nothing.
    return;
  }
  double time = info_.kind == TMediaKind::Image ? 0 : ThumbTime(info_.duration);
  grab_ = std::make_unique<TFrameJob>(
      FrameGrabArgs(ExpandFileName(path_), source_frame_path_, time, ""), source_frame_path_);
  grab_->OnTerminate = [this](TWorkerThread*) { GrabEnded(); };
  grab_->Start();
}

void TPanCropForm::GrabEnded() {
  // The result is copied out first, since the reset below destroys the job.
  bool ok = grab_->Ok;
  std::string message = grab_->Message;
  grab_.reset();
  QImage frame;
  // A finished job is not trusted alone; the picture must also load. On failure the controls still
  // edit the transform, only without a preview.
  if (!ok || !frame.load(Q(source_frame_path_))) {
    render_pending_ = false;
    imgPreview->setText(QStringLiteral("Не удалось получить кадр: ") + Q(message));
    return;
  }
  grabbed_ = true;
  pbSource->SetSource(frame, info_.width, info_.height);
  StartPreview();
}

// One render at a time; a change during a render asks for one more with the newest chain.
void TPanCropForm::StartPreview() {
  if (!grabbed_) return;
  if (render_) {
    // A flag, not a queue: three slider moves during one render lead to a single further render,
    // made from the last position.
    render_pending_ = true;
    return;
  }
  render_pending_ = false;
  std::string chain = TransformFilter(transform_, info_.width, info_.height, W_, H_);
  // Works on the grabbed still at time 0, so the media file is not opened again for each change.
  render_ = std::make_unique<TFrameJob>(FrameGrabArgs(source_frame_path_, preview_path_, 0, chain),
                                        preview_path_);
  render_->OnTerminate = [this](TWorkerThread*) { PreviewEnded(); };
  render_->Start();
}

void TPanCropForm::PreviewEnded() {
  bool ok = render_->Ok;
  std::string message = render_->Message;
  // Must precede StartPreview, which would otherwise see a render still running, set the flag
  // again and return without starting anything.
  render_.reset();
  // With a newer change waiting, this result is already out of date, so neither its picture nor
  // its error is shown.
  if (render_pending_) {
    StartPreview();
    return;
  }
  if (!ok || !preview_image_.load(Q(preview_path_))) {
    imgPreview->setText(QStringLiteral("Не удалось получить кадр: ") + Q(message));
    return;
  }
  ShowPreview();
}

void TPanCropForm::ShowPreview() {
  // Leaves 16 pixels free in each direction: the 420-pixel label gives 404, so a 1920x1080 picture
  // is shown at about 404x227 if the height allows.
  QSize room(imgPreview->width() - 16, imgPreview->height() - 16);
  imgPreview->setPixmap(QPixmap::fromImage(
      preview_image_.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

bool RunPanCropDialog(QWidget* owner, const std::string& path, const TMediaInfo& info,
                      int frame_width, int frame_height, TClipTransform& transform,
                      const std::string& preview_picture) {
  TPanCropForm form(owner, path, info, frame_width, frame_height, transform, preview_picture);
  // On cancel the caller's transform is left untouched; it is written only after the dialog is
  // accepted.
  if (form.exec() != QDialog::Accepted) return false;
  transform = form.Transform();
  return true;
}
