/*
 * Draws the media pool as fixed-height rows and starts the drags that carry a row to the timeline.
 * The delegate passes just a rectangle, a row number and the selected state to the list, which
 * looks up the item in the project and paints it, so the texts held by the list's own items are
 * not what appears. Row numbers therefore have to match pool positions. Pictures come through the
 * ThumbnailOf callback, asked anew at each painting.
 */
#include "app/uPoolList.h"

#include <QDrag>
#include <QLocale>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "base/uAppTypes.h"
#include "media/uMediaProbe.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "timeline/uTimelineStyle.h"
#include "ui/uTheme.h"

namespace {

const QColor kRowColor{0x18, 0x18, 0x18};
const QColor kNameColor{0xDC, 0xDC, 0xDC};

// Hands every row's painting to the list.
class TPoolDelegate : public QStyledItemDelegate {
 public:
  // Parented to the list, which frees it.
  explicit TPoolDelegate(TPoolList* list) : QStyledItemDelegate(list), list_(list) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    bool selected = option.state & QStyle::State_Selected;
    list_->lstPoolDrawItem(*painter, option.rect, index.row(), selected);
  }

  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    // Each row gets the same height, as setUniformItemSizes in the list's constructor requires.
    return {list_->viewport()->width(), TPoolList::kItemHeight};
  }

 private:
  TPoolList* list_;
};

}  // namespace

TPoolList::TPoolList(QWidget* parent) : QListWidget(parent) {
  setObjectName(QStringLiteral("lstPool"));
  setFrameShape(QFrame::NoFrame);
  setUniformItemSizes(true);
  setItemDelegate(new TPoolDelegate(this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setDefaultDropAction(Qt::CopyAction);
  // Makes Qt emit customContextMenuRequested, which the pool controller answers with its menu.
  setContextMenuPolicy(Qt::CustomContextMenu);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

void TPoolList::lstPoolDrawItem(QPainter& painter, const QRect& rect, int index,
                                bool selected) const {
  painter.save();
  painter.fillRect(rect, selected ? clThemeSelection : kRowColor);
  // The background is already filled, so a row without a pool item shows blank; each way out
  // restores the painter.
  if (!project || index < 0 || index >= static_cast<int>(project->pool.size())) {
    painter.restore();
    return;
  }
  const TMediaItem& item = *project->pool[index];
  // 5 pixels above, 90 of picture and 5 below make up the 100-pixel row.
  QRect picture(rect.left() + 4, rect.top() + 5, 160, 90);
  // The callback is tested first because calling an empty std::function throws; a missing file
  // never asks for a picture.
  const QImage* thumb = ThumbnailOf && !item.missing ? ThumbnailOf(item.path) : nullptr;
  if (item.missing) {
    // An offline file: hatched like its clips on the timeline, so the two are seen together.
    painter.fillRect(picture, Qt::black);
    painter.fillRect(picture, QBrush(TTimelineColors::Offline, Qt::BDiagPattern));
    painter.setPen(TTimelineColors::Offline);
    painter.drawText(picture, Qt::AlignCenter, QStringLiteral("нет файла"));
  } else if (thumb) {
    // Drawn unscaled, so the image itself must be 160x90 to fill its place.
    painter.drawImage(picture.topLeft(), *thumb);
  } else {
    painter.fillRect(picture, Qt::black);
    painter.setPen(clThemeDim);
    painter.drawText(
        QPoint(picture.left() + 20, picture.top() + 42 + painter.fontMetrics().ascent()),
        QStringLiteral("готовится..."));
  }
  // Text starts 8 pixels after the picture (4 + 160 + 8). In a row 400 wide at left 0, right() is
  // 399, so the width is 399 - 172 - 4 = 223.
  const int x = rect.left() + 172;
  const int width = rect.right() - x - 4;
  // Uses the painter's current font and pen, so both are set before each call; y counts from the
  // row's top.
  auto line = [&](int y, const QString& text) {
    painter.drawText(QRect(x, rect.top() + y, width, painter.fontMetrics().height()),
                     Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine,
                     painter.fontMetrics().elidedText(text, Qt::ElideRight, width));
  };
  QFont bold = font();
  bold.setBold(true);
  painter.setFont(bold);
  painter.setPen(selected ? clThemeWhite : kNameColor);
  line(8, QString::fromStdString(ExtractFileName(item.path)) +
              (item.missing ? QStringLiteral(" — нет файла") : QString()));
  QFont small = font();
  small.setPixelSize(11);
  painter.setFont(small);
  painter.setPen(selected ? clThemeWhite : clThemeDim);
  line(30, QString::fromStdString(DescribeMedia(item.info, DecimalSeparator)));
  // An item without a known length leaves this line empty; the mark below keeps its place.
  if (item.info.duration > 0)
    line(50, QString::fromStdString(SecondsToText(item.info.duration)) + QStringLiteral(" с"));
  if (!item.normalized_path.empty()) line(70, QStringLiteral("приведён к проекту"));
  painter.restore();
}

// The right button selects the row under the pointer before the pop-up opens.
void TPoolList::mousePressEvent(QMouseEvent* event) {
  // The press is not passed to the base class, so it cannot begin a drag; over empty space the
  // selection stays.
  if (event->button() == Qt::RightButton) {
    QListWidgetItem* under = itemAt(event->position().toPoint());
    if (under) setCurrentItem(under);
    event->accept();
    return;
  }
  QListWidget::mousePressEvent(event);
}

// A copy drag without file addresses: the timeline takes it as a pool item, and the list
// keeps its rows whatever the target answers.
void TPoolList::startDrag(Qt::DropActions) {
  if (currentRow() < 0) return;
  auto* data = new QMimeData;
  // The row number travels as decimal text: row 2 is sent as "2".
  data->setData(QStringLiteral("application/x-ruko-pool-item"), QByteArray::number(currentRow()));
  auto* drag = new QDrag(this);
  // The drag takes ownership of the data.
  drag->setMimeData(data);
  drag->exec(Qt::CopyAction, Qt::CopyAction);
}

char UserDecimalSeparator() {
  QString point = QLocale::system().decimalPoint();
  // A comma is returned as it is; the Arabic separator U+066B is code 1643, beyond ASCII, and
  // would not survive the cast to char, so it gives a full stop.
  return point.size() == 1 && point[0].unicode() < 128 ? static_cast<char>(point[0].unicode())
                                                       : '.';
}
