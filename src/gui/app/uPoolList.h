// The media pool's list (lstPool): one 100-pixel row per pool item, drawn by hand with its
// thumbnail, name, description, length and normalised mark; the right button selects the
// row under the pointer before the pop-up opens; dragging a row onto the timeline places it.
// Owned by the main window's left panel; reads the project the window gives it.
#pragma once

#include <QListWidget>
#include <functional>
#include <string>

class QImage;
class TProject;

class TPoolList : public QListWidget {
 public:
  explicit TPoolList(QWidget* parent = nullptr);

  static constexpr int kItemHeight = 100;

  TProject* project = nullptr;
  // The thumbnail of a source path, or nullptr while it is being made.
  std::function<const QImage*(const std::string& path)> ThumbnailOf;
  // Decimal separator for the descriptions (the user's number format).
  char DecimalSeparator = '.';

  // Paints row index into rect (the owner-drawn item).
  void lstPoolDrawItem(QPainter& painter, const QRect& rect, int index, bool selected) const;

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void startDrag(Qt::DropActions supported) override;
};

// The decimal separator of the user's number format (a full stop when it is not one ASCII
// character).
char UserDecimalSeparator();
