// A plain panel: a container that fills itself with its colour (the theme's panel colour
// unless the owner gave it its own, as the black video panel does). Owned by its parent.
#pragma once

#include <QColor>
#include <QWidget>

class TPanel : public QWidget {
 public:
  explicit TPanel(QWidget* parent = nullptr, const char* name = nullptr);
  // A colour of the owner's choice; the theme leaves such panels alone.
  void SetOwnColor(const QColor& color);
  bool HasOwnColor() const { return own_color_; }
  void SetThemeColor(const QColor& color);
  QColor Color() const { return color_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
  bool own_color_ = false;
};
