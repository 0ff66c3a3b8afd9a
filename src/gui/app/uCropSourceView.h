// The crop dialog's source view (pbSource): the grabbed source frame scaled to fit, with the
// visible area the transform keeps marked on it. The area can be moved by dragging inside it
// and resized from its bottom-right corner; each step is reported as a new area in source
// pixels. Owned by the crop dialog.
#pragma once

#include <QImage>
#include <QWidget>
#include <functional>

#include "pool/uCropArea.h"

class TCropSourceView : public QWidget {
 public:
  explicit TCropSourceView(QWidget* parent = nullptr);

  void SetSource(const QImage& frame, int source_width, int source_height);
  void SetArea(const TSourceArea& area);
  // Where the source (in source pixels) lies in the widget: its scale and top-left corner.
  double Scale() const;
  QPointF Origin() const;
  QRectF AreaRect() const;  // the visible area in widget pixels

  // A move (resize false) or a resize of the area, in source pixels.
  std::function<void(const TSourceArea& area, bool resize)> OnAreaDragged;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  enum class TDrag { None, Move, Resize };

  QImage frame_;
  int sw_ = 0, sh_ = 0;
  TSourceArea area_;
  TDrag drag_ = TDrag::None;
  QPointF press_;
  TSourceArea press_area_;
};
