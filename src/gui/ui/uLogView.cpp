#include "ui/uLogView.h"

#include <QScrollBar>
#include <QTextBlock>

#include "ui/uTheme.h"

TLogView::TLogView(QWidget* parent, int pixel_size) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setUndoRedoEnabled(false);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  setMaximumBlockCount(kMaxLines);
  // Selectable and copyable with the mouse and Ctrl+C, without a blinking text cursor.
  setTextInteractionFlags(Qt::TextSelectableByMouse);
  setFrameShape(QFrame::NoFrame);
  // Named families first: fontconfig's "Monospace" alias may pick a font Qt does not see as
  // fixed-pitch, and log columns only line up in a truly monospaced face.
  QFont mono;
  mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Liberation Mono"),
                    QStringLiteral("Noto Mono"), QStringLiteral("Monospace")});
  mono.setStyleHint(QFont::Monospace);
  mono.setFixedPitch(true);
  mono.setPixelSize(pixel_size);
  setFont(mono);
  QPalette p = palette();
  p.setColor(QPalette::Base, clThemeField);
  p.setColor(QPalette::Text, clThemeText);
  setPalette(p);
}

void TLogView::AddLine(const QString& line) {
  QString text = line;
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  appendPlainText(text);
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(bar->maximum());
  horizontalScrollBar()->setValue(0);
}

int TLogView::LineCount() const { return document()->isEmpty() ? 0 : document()->blockCount(); }

QString TLogView::LineAt(int index) const { return document()->findBlockByNumber(index).text(); }
