/*
 * Returns one constant Qt style sheet that restyles scroll bars and the corner between them.
 */
#include "ui/uThemedScroll.h"

QString ThemedScrollStyleSheet() {
  // The 2px margin inside the 12px trough leaves an 8px thumb. Zero-sized add-line and sub-line
  // remove the arrow buttons, and empty pages let the trough colour show.
  return QStringLiteral(
      "QScrollBar:vertical { background: #202020; width: 12px; margin: 0; border: none; }"
      "QScrollBar:horizontal { background: #202020; height: 12px; margin: 0; border: none; }"
      "QScrollBar::handle:vertical { background: #3A3A3A; min-height: 24px; margin: 2px;"
      " border-radius: 3px; }"
      "QScrollBar::handle:horizontal { background: #3A3A3A; min-width: 24px; margin: 2px;"
      " border-radius: 3px; }"
      "QScrollBar::handle:hover { background: #4A4A4A; }"
      "QScrollBar::handle:pressed { background: #909090; }"
      "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
      "QAbstractScrollArea::corner { background: #202020; }");
}
