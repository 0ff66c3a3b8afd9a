/*
 * Repositions child widgets when their parent changes size. Anchor finds or creates one keeper
 * object per parent and hands it the child's current geometry; the keeper filters the parent's
 * events and places its children again on each resize.
 */
#include "ui/uAnchors.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace {

// The geometry stays as designed and placements start from it, so a child squeezed to zero width
// regains its size. The QPointer turns null when the child is deleted, and Place then skips it.
struct TAnchored {
  QPointer<QWidget> child;
  Qt::Edges edges;
  QRect designed_geometry;
  QSize designed_parent;
};

class TAnchorKeeper : public QObject {
 public:
  explicit TAnchorKeeper(QWidget* parent) : QObject(parent) { parent->installEventFilter(this); }
  void Add(const TAnchored& item) {
    items_.push_back(item);
    // Placed at once, since the parent may already differ from its designed size.
    Place(item, static_cast<QWidget*>(parent())->size());
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::Resize)
      for (const TAnchored& item : items_) Place(item, static_cast<QWidget*>(parent())->size());
    return false;
  }

 private:
  static void Place(const TAnchored& item, const QSize& size) {
    if (!item.child) return;
    QRect g = item.designed_geometry;
    // QRect::right() is left + width - 1, hence the extra 1. A child at 300, 80 wide, in a
    // 400-wide parent has a gap of 20; at 500 it moves to 400, or stretches to 180 if also
    // anchored left.
    int right_gap = item.designed_parent.width() - g.right() - 1;
    int bottom_gap = item.designed_parent.height() - g.bottom() - 1;
    if (item.edges & Qt::RightEdge) {
      if (item.edges & Qt::LeftEdge)
        g.setWidth(qMax(0, size.width() - right_gap - g.left()));
      else
        g.moveLeft(size.width() - right_gap - g.width());
    }
    if (item.edges & Qt::BottomEdge) {
      if (item.edges & Qt::TopEdge)
        g.setHeight(qMax(0, size.height() - bottom_gap - g.top()));
      else
        g.moveTop(size.height() - bottom_gap - g.height());
    }
    item.child->setGeometry(g);
  }

  std::vector<TAnchored> items_;
};

}  // namespace

// Call after the child has its parent and designed geometry, as both are read here.
void Anchor(QWidget* child, Qt::Edges edges, const QSize& designed) {
  QWidget* parent = child->parentWidget();
  if (!parent) return;
  TAnchorKeeper* keeper = nullptr;
  for (QObject* object : parent->children())
    if ((keeper = dynamic_cast<TAnchorKeeper*>(object))) break;
  if (!keeper) keeper = new TAnchorKeeper(parent);
  keeper->Add({child, edges, child->geometry(), designed});
}
