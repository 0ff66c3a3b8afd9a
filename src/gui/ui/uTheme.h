// The dark look of every window: the palette, the application-wide hook that themes each
// window when it is first shown, recolouring by control class, the themed menu bar and its
// diagnostic, and the hint (tool-tip) timings. Process-wide; GUI thread only.
#pragma once

#include <QColor>
#include <QMenuBar>
#include <QRect>
#include <QString>

class QMainWindow;
class QWidget;

// The palette.
inline const QColor clThemeForm{0x20, 0x20, 0x20};
inline const QColor clThemeText{0xDC, 0xDC, 0xDC};
inline const QColor clThemePanel{0x26, 0x26, 0x26};
inline const QColor clThemeField{0x18, 0x18, 0x18};
inline const QColor clThemeGridLine{0x3A, 0x3A, 0x3A};
inline const QColor clThemeSelection{0x34, 0x54, 0x78};
inline const QColor clThemeSplitter{0x46, 0x46, 0x46};
inline const QColor clThemeTrough{0x2A, 0x2A, 0x2A};
inline const QColor clThemeRaised{0x3A, 0x3A, 0x3A};
inline const QColor clThemeHover{0x4A, 0x4A, 0x4A};
inline const QColor clThemeBorder{0x46, 0x46, 0x46};
inline const QColor clThemeDim{0x90, 0x90, 0x90};
inline const QColor clThemeWhite{0xFF, 0xFF, 0xFF};
inline const QColor clThemeAccent{0xC8, 0x5A, 0x1E};

// Set-up call 1: the style, the application palette and the scroll-bar look.
void InitTheme();
// Set-up call 2: every window is themed as it is first shown.
void HookFormCreation();

// Recolours the widget and, recursively, every control in it by class.
void ApplyTheme(QWidget* widget);

// Tool-tip timings of the whole application.
void SetHintTimes(int delay_ms, int display_ms);
int HintDelay();
int HintDisplayTime();

// The main window's menu bar: paints the strip right of the last item in the panel colour.
class TThemedMenuBar : public QMenuBar {
 public:
  explicit TThemedMenuBar(QWidget* parent = nullptr);
  void SetRemainder(const QRect& rect);  // in the bar's coordinates; empty paints nothing
  QRect Remainder() const { return remainder_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QRect remainder_;
};

// Works out and paints the menu-bar remainder of the window; leaves a diagnostic text.
void PaintMenuBarRemainder(QMainWindow* window);
QString MenuBarDiagnostic();
