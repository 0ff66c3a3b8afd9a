// The owner-drawn push button used in every window: caption, optional icon glyph, a "down"
// look for toggles, a drop-down arrow variant, hover and press. Owned by its parent widget.
#pragma once

#include <QPushButton>

class QShortcut;

enum TThemedIcon { tiNone, tiSnap, tiRipple, tiLog, tiPlay, tiPause };

class TThemedButton : public QPushButton {
 public:
  explicit TThemedButton(QWidget* parent = nullptr, const QString& caption = QString());

  TThemedIcon Icon() const { return icon_; }
  void SetIcon(TThemedIcon icon);
  // Shown pressed (a toggle that is on); independent of the mouse press.
  bool Down() const { return down_; }
  void SetDown(bool down);
  bool Arrow() const { return arrow_; }
  void SetArrow(bool arrow);
  // The button answers Esc in its window.
  bool Cancel() const { return cancel_ != nullptr; }
  void SetCancel(bool cancel);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TThemedIcon icon_ = tiNone;
  bool down_ = false;
  bool arrow_ = false;
  QShortcut* cancel_ = nullptr;  // owned by this button
};

// Paints one icon glyph centred in rect.
void PaintThemedIcon(QPainter& painter, TThemedIcon icon, const QRectF& rect, const QColor& color);
