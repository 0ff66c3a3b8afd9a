/*
 * Gives the application's windows one dark look through a Fusion-based style, an application
 * palette and an application-wide style sheet, all set by InitTheme. HookFormCreation then
 * installs an event filter on the application that recolours a window, control by control, at its
 * first show. The same filter shows tool tips for the display time while the style supplies their
 * delay; both times are globals that SetHintTimes changes. PaintMenuBarRemainder measures the
 * strip right of the last menu item, hands it to the menu bar to paint and records the outcome as
 * text.
 */
#include "ui/uTheme.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QRadioButton>
#include <QSlider>
#include <QSplitter>
#include <QStyleFactory>
#include <QTableView>
#include <QTextEdit>
#include <QToolTip>

#include "ui/uPanel.h"
#include "ui/uThemedScroll.h"

namespace {

// Both are in milliseconds and read at each use, so a change needs no new style or filter.
int g_hint_delay = 100;
int g_hint_display = 15000;
// Holds the outcome of the latest PaintMenuBarRemainder call; this text stands until the first
// one.
QString g_menu_diagnostic = QStringLiteral("закраска полосы меню не вызывалась");
const char* const kThemedProperty = "rukoThemed";

// Fusion with the application's tool-tip delay.
class TThemeStyle : public QProxyStyle {
 public:
  TThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return g_hint_delay;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }
};

// Themes each window at its first show and keeps tool tips up for the display time.
class TThemeHook : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    // An application-wide filter also sees events of objects that are not widgets, for which the
    // cast below would be invalid.
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show && widget->isWindow() &&
        !widget->property(kThemedProperty).toBool()) {
      // Marks the window as themed, so hiding and showing it again does not overwrite colours set
      // since.
      widget->setProperty(kThemedProperty, true);
      ApplyTheme(widget);
    } else if (event->type() == QEvent::ToolTip && !widget->toolTip().isEmpty()) {
      auto* help = static_cast<QHelpEvent*>(event);
      // Qt's own handling would not use g_hint_display, so the tip is shown here and the event
      // stops. Widgets without a tip of their own fall through, which lets item views show tips
      // per item.
      QToolTip::showText(help->globalPos(), widget->toolTip(), widget, QRect(), g_hint_display);
      return true;
    }
    return false;
  }
};

QPalette ApplicationPalette() {
  QPalette p;
  p.setColor(QPalette::Window, clThemeForm);
  p.setColor(QPalette::WindowText, clThemeText);
  p.setColor(QPalette::Base, clThemeField);
  p.setColor(QPalette::AlternateBase, clThemeField);
  p.setColor(QPalette::Text, clThemeText);
  p.setColor(QPalette::Button, clThemeTrough);
  p.setColor(QPalette::ButtonText, clThemeText);
  p.setColor(QPalette::BrightText, clThemeWhite);
  p.setColor(QPalette::Highlight, clThemeSelection);
  p.setColor(QPalette::HighlightedText, clThemeWhite);
  p.setColor(QPalette::ToolTipBase, clThemePanel);
  p.setColor(QPalette::ToolTipText, clThemeText);
  p.setColor(QPalette::PlaceholderText, clThemeDim);
  p.setColor(QPalette::Link, clThemeAccent);
  p.setColor(QPalette::LinkVisited, clThemeAccent);
  p.setColor(QPalette::Light, clThemeHover);
  p.setColor(QPalette::Midlight, clThemeRaised);
  p.setColor(QPalette::Mid, clThemeGridLine);
  p.setColor(QPalette::Dark, clThemeField);
  p.setColor(QPalette::Shadow, QColor(0x10, 0x10, 0x10));
  // setColor without a group writes all groups, so the dimmed disabled colours have to come after
  // the calls above.
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, clThemeDim);
  return p;
}

// The hex values repeat palette constants, such as #262626 for clThemePanel and #345478 for
// clThemeSelection, so a colour change has to be made in both places.
QString MenuStyleSheet() {
  return QStringLiteral(
      "QMenu { background: #262626; color: #DCDCDC; border: 1px solid #3A3A3A; padding: 4px 0; }"
      "QMenu::item { padding: 5px 28px 5px 24px; }"
      "QMenu::item:selected { background: #345478; color: #FFFFFF; }"
      "QMenu::item:disabled { color: #909090; }"
      "QMenu::separator { height: 1px; background: #3A3A3A; margin: 4px 8px; }"
      "QMenu::indicator { width: 12px; height: 12px; left: 6px; }"
      "QToolTip { background: #262626; color: #DCDCDC; border: 1px solid #464646; }"
      "QSplitter::handle { background: #464646; }"
      "QHeaderView::section { background: #262626; color: #DCDCDC; border: none;"
      " border-right: 1px solid #3A3A3A; border-bottom: 1px solid #3A3A3A; padding: 3px; }"
      "QTableView { gridline-color: #3A3A3A; }");
}

// Starts from the widget's current palette, so roles not named here stay as they are. With fill
// set, Qt paints the background before the widget's own paintEvent.
void SetColors(QWidget* widget, QPalette::ColorRole background, const QColor& color, bool fill) {
  QPalette p = widget->palette();
  p.setColor(background, color);
  p.setColor(QPalette::WindowText, clThemeText);
  p.setColor(QPalette::Text, clThemeText);
  widget->setPalette(p);
  if (fill) widget->setAutoFillBackground(true);
}

// One control, by class; labels and panels that carry their owner's colour keep it.
void ThemeOne(QWidget* w) {
  // The first match wins, so order matters: QTableView has to precede its base class
  // QAbstractItemView, or tables would miss their highlight colour. A class that no branch matches
  // keeps the palette it has.
  if (w->isWindow() && (qobject_cast<QMainWindow*>(w) || qobject_cast<QDialog*>(w))) {
    SetColors(w, QPalette::Window, clThemeForm, true);
  } else if (auto* panel = dynamic_cast<TPanel*>(w)) {
    // TPanel has no Q_OBJECT macro, so dynamic_cast finds it; SetThemeColor itself skips panels
    // with their own colour.
    panel->SetThemeColor(clThemePanel);
  } else if (auto* table = qobject_cast<QTableView*>(w)) {
    SetColors(table, QPalette::Base, clThemeField, false);
    QPalette p = table->palette();
    p.setColor(QPalette::AlternateBase, clThemeField);
    p.setColor(QPalette::Highlight, clThemeSelection);
    table->setPalette(p);
  } else if (qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
             qobject_cast<QAbstractItemView*>(w) || qobject_cast<QComboBox*>(w) ||
             qobject_cast<QLineEdit*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
    SetColors(w, QPalette::Base, clThemeField, false);
  } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w) ||
             qobject_cast<QSlider*>(w)) {
    SetColors(w, QPalette::Window, clThemePanel, true);
  } else if (qobject_cast<QLabel*>(w) && !w->property("rukoOwnColor").toBool()) {
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText, clThemeText);
    w->setPalette(p);
  } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
    SetColors(bar, QPalette::Window, clThemePanel, true);
    QPalette p = bar->palette();
    p.setColor(QPalette::Button, clThemePanel);
    bar->setPalette(p);
  }
}

}  // namespace

void InitTheme() {
  // QApplication must already exist; it takes ownership of the style.
  QApplication::setStyle(new TThemeStyle);
  QApplication::setPalette(ApplicationPalette());
  // A second setStyleSheet call would replace the first, so both texts go in together.
  qApp->setStyleSheet(ThemedScrollStyleSheet() + MenuStyleSheet());
}

// Further calls do nothing, so there is one filter, owned by qApp.
void HookFormCreation() {
  static TThemeHook* hook = nullptr;
  if (hook) return;
  hook = new TThemeHook(qApp);
  qApp->installEventFilter(hook);
}

// Colours the parent, then recurses one level at a time; taking only direct children keeps a
// widget from being visited once per ancestor. An owned dialog is a child too, so it can be
// coloured here and again at its own first show.
void ApplyTheme(QWidget* widget) {
  if (!widget) return;
  ThemeOne(widget);
  for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    ApplyTheme(child);
}

void SetHintTimes(int delay_ms, int display_ms) {
  g_hint_delay = delay_ms;
  g_hint_display = display_ms;
}

int HintDelay() { return g_hint_delay; }
int HintDisplayTime() { return g_hint_display; }

TThemedMenuBar::TThemedMenuBar(QWidget* parent) : QMenuBar(parent) {
  setObjectName(QStringLiteral("MainMenu"));
  // Keeps the bar inside the window on platforms with a global menu bar, so that paintEvent draws
  // it.
  setNativeMenuBar(false);
}

// The strip is stored, not derived from the bar's size, so it stays as it is until the next call.
void TThemedMenuBar::SetRemainder(const QRect& rect) {
  if (rect == remainder_) return;
  remainder_ = rect;
  update();
}

void TThemedMenuBar::paintEvent(QPaintEvent* event) {
  QPainter background(this);
  background.fillRect(rect(), clThemePanel);
  // Ended before the base class paints, since a widget can have only one active painter at a time.
  background.end();
  QMenuBar::paintEvent(event);
  if (remainder_.isEmpty()) return;
  QPainter painter(this);
  painter.fillRect(remainder_, clThemePanel);
}

QString MenuBarDiagnostic() { return g_menu_diagnostic; }

namespace {

// Last in action order; count receives the number of visible actions, and the result is null when
// that is zero.
QAction* LastVisibleAction(QMenuBar* bar, int& count) {
  QAction* last = nullptr;
  count = 0;
  for (QAction* action : bar->actions()) {
    if (!action->isVisible()) continue;
    ++count;
    last = action;
  }
  return last;
}

}  // namespace

// Qt's queries cannot fail the way the window system's could; the checks that remain are
// the window, the bar, its items and whether the bar is on screen to paint.
void PaintMenuBarRemainder(QMainWindow* window) {
  if (!window) {
    g_menu_diagnostic = QStringLiteral("полоса: нет окна или кисти");
    return;
  }
  // menuBar() would create an empty bar in a window that has none; menuWidget() does not.
  auto* bar = qobject_cast<QMenuBar*>(window->menuWidget());
  if (!bar) {
    g_menu_diagnostic = QStringLiteral("полоса: у меню нет дескриптора");
    return;
  }
  int count = 0;
  QAction* last = LastVisibleAction(bar, count);
  if (!last) {
    g_menu_diagnostic = QStringLiteral("полоса: пунктов не найдено");
    return;
  }
  QRect bar_screen(bar->mapToGlobal(QPoint(0, 0)), bar->size());
  QRect item = bar->actionGeometry(last);
  // QRect::right() is the last pixel inside, hence the + 1. With bar and frame both starting at
  // screen x 100, a bar 800 wide and a last item ending at bar pixel 199, item_edge is 300 and
  // paint runs from 200 to 799.
  int item_edge = bar->mapToGlobal(item.topRight()).x() + 1;
  QRect frame = window->frameGeometry();
  QRect paint(QPoint(item_edge - frame.left(), bar_screen.top() - frame.top()),
              QPoint(bar_screen.right() - frame.left(), bar_screen.bottom() - frame.top()));
  g_menu_diagnostic = QString::asprintf(
      "полоса: пунктов %d, полоса экрана %d,%d..%d,%d, край пункта %d, окно %d,%d, красим "
      "%d,%d..%d,%d",
      count, bar_screen.left(), bar_screen.top(), bar_screen.right() + 1, bar_screen.bottom() + 1,
      item_edge, frame.left(), frame.top(), paint.left(), paint.top(), paint.right() + 1,
      paint.bottom() + 1);
  auto* themed = dynamic_cast<TThemedMenuBar*>(bar);
  // Empty when the last item reaches the bar's right edge; the old strip is then cleared so that
  // it does not cover the item.
  if (paint.isEmpty()) {
    g_menu_diagnostic += QStringLiteral(" — красить нечего");
    if (themed) themed->SetRemainder(QRect());
    return;
  }
  if (!themed || !bar->isVisible()) {
    g_menu_diagnostic += QStringLiteral(" — окно не дало холста");
    return;
  }
  // paint is relative to the window frame, but the strip needs bar coordinates: in the example
  // above, x 200 and width 800 - 199 - 1 = 600.
  themed->SetRemainder(QRect(item.right() + 1, 0, bar->width() - item.right() - 1, bar->height()));
}
