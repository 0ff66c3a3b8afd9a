/*
 * Shows plain text as a styled, read-only page. SetArticle passes the text through ArticleToHtml,
 * which makes a heading or paragraph of each non-blank line, and LinkifyLine makes addresses in
 * paragraphs clickable.
 */
#include "ui/uArticleView.h"

#include <QRegularExpression>

#include "ui/uTheme.h"

namespace {

// Escapes the text and turns web addresses into links; nothing else becomes markup.
QString LinkifyLine(const QString& line) {
  static const QRegularExpression address(QStringLiteral("https?://[^\\s<>\"]+"));
  QString html;
  qsizetype last = 0;
  for (auto it = address.globalMatch(line); it.hasNext();) {
    QRegularExpressionMatch match = it.next();
    QString url = match.captured();
    while (!url.isEmpty() && QStringLiteral(".,;:)»").contains(url.back())) url.chop(1);
    html += line.mid(last, match.capturedStart() - last).toHtmlEscaped();
    // Both markers are filled in a single call, so percent sequences inside the address are not
    // mistaken for markers.
    html += QStringLiteral("<a href=\"%1\">%2</a>").arg(url.toHtmlEscaped(), url.toHtmlEscaped());
    // Advances by the shortened address, so punctuation cut from its end is output as ordinary
    // text with the next piece.
    last = match.capturedStart() + url.size();
  }
  html += line.mid(last).toHtmlEscaped();
  return html;
}

}  // namespace

TArticleView::TArticleView(QWidget* parent) : QTextBrowser(parent) {
  setReadOnly(true);
  setOpenLinks(true);
  setOpenExternalLinks(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QPalette p = palette();
  p.setColor(QPalette::Base, clThemeField);
  p.setColor(QPalette::Text, clThemeText);
  setPalette(p);
  document()->setDocumentMargin(14);
  // Set before any article is loaded, because Qt applies the default style sheet while parsing
  // HTML.
  document()->setDefaultStyleSheet(
      QStringLiteral("h2 { color: #FFFFFF; font-size: 16px; margin-top: 14px; margin-bottom: 6px; }"
                     "p { margin-top: 0; margin-bottom: 3px; }"
                     "a { color: #C85A1E; text-decoration: none; }"));
}

QString TArticleView::ArticleToHtml(const QString& text) {
  QString html;
  QString source = text;
  // Otherwise a carriage return would stay at the end of each line.
  source.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  for (const QString& line : source.split(QLatin1Char('\n'))) {
    // Needs the mark and a space at the very start; a line beginning with "## " becomes a
    // paragraph.
    if (line.startsWith(QStringLiteral("# ")))
      html += QStringLiteral("<h2>%1</h2>").arg(line.mid(2).toHtmlEscaped());
    else if (!line.trimmed().isEmpty())
      html += QStringLiteral("<p>%1</p>").arg(LinkifyLine(line));
  }
  return html;
}

void TArticleView::SetArticle(const QString& text) {
  article_ = text;
  setHtml(ArticleToHtml(text));
}
