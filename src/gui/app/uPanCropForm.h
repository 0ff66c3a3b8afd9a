// "Кадрирование и поворот": edits a picture transform (fit, rotation, mirroring, zoom,
// offsets) for one source and the project frame, showing the source frame with the visible
// area (movable and resizable with the mouse), the filter chain as text and a preview of the
// result made by ffmpeg from one grabbed frame. Frames are grabbed and rendered on workers,
// so the window never waits. Built, shown modally and freed by RunPanCropDialog.
#pragma once

#include <QDialog>
#include <QImage>
#include <memory>
#include <string>

#include "model/uProject.h"
#include "pool/uCropArea.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;
class TCropSourceView;
class TFrameJob;
class TPanel;
class TThemedButton;

class TPanCropForm : public QDialog {
 public:
  // preview_picture: where the result preview is written; the grabbed source frame goes
  // beside it with ".src.png" and is removed with the window.
  TPanCropForm(QWidget* owner, const std::string& path, const TMediaInfo& info, int frame_width,
               int frame_height, const TClipTransform& transform,
               const std::string& preview_picture);
  ~TPanCropForm() override;

  TClipTransform Transform() const { return transform_; }
  QString FilterText() const;
  // The grab and the preview have been made (or failed); for tests and screenshots.
  bool Idle() const;

  void ControlChanged();
  void btnResetClick();

  QLabel* lblSource;
  QLabel* lblFit;
  QComboBox* cbFit;
  QLabel* lblRotation;
  QComboBox* cbRotation;
  QCheckBox* chkFlipH;
  QCheckBox* chkFlipV;
  QLabel* lblZoom;
  QSlider* tbZoom;
  QLabel* lblOffsetX;
  QSlider* tbOffsetX;
  QLabel* lblOffsetY;
  QSlider* tbOffsetY;
  QLabel* lblFilter;
  TThemedButton* btnReset;
  TThemedButton* btnOk;
  TThemedButton* btnCancel;
  TCropSourceView* pbSource;
  QLabel* imgPreview;

 private:
  void BuildLeftPanel(TPanel* panel);
  void ShowTransform(const TClipTransform& transform);
  TClipTransform ReadControls() const;
  void UpdateLabels();
  void AreaDragged(const TSourceArea& area, bool resize);
  void StartGrab();
  void GrabEnded();
  void StartPreview();
  void PreviewEnded();
  void ShowPreview();

  const std::string path_;
  const TMediaInfo info_;
  const int W_, H_;
  const std::string preview_path_;
  const std::string source_frame_path_;
  TClipTransform transform_;
  bool loading_ = false;  // the controls are being set from a transform
  std::unique_ptr<TFrameJob> grab_;
  std::unique_ptr<TFrameJob> render_;
  bool grabbed_ = false;
  bool render_pending_ = false;
  QImage preview_image_;
};

// Shows the dialog; true with the edited transform when "Применить" closed it.
bool RunPanCropDialog(QWidget* owner, const std::string& path, const TMediaInfo& info,
                      int frame_width, int frame_height, TClipTransform& transform,
                      const std::string& preview_picture);
