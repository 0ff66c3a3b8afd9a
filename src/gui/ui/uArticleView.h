// The article view: a read-only, scrolling text in which a line starting with "# " is a
// heading and http:// or https:// addresses are links that open in the user's browser.
// Owned by its parent window.
#pragma once

#include <QTextBrowser>

class TArticleView : public QTextBrowser {
 public:
  explicit TArticleView(QWidget* parent = nullptr);

  void SetArticle(const QString& text);
  const QString& Article() const { return article_; }
  // The HTML shown for an article text.
  static QString ArticleToHtml(const QString& text);

 private:
  QString article_;
};
