// The About window: two pages of text (about the program and its credits, and its features)
// switched by two buttons. Built, shown modally and freed by ShowAbout.
#pragma once

#include <QDialog>

class TArticleView;
class TThemedButton;

class TAboutDialog : public QDialog {
 public:
  explicit TAboutDialog(QWidget* owner);

  // 0: "Ресурсы" (the About article), 1: "Возможности" (the features article).
  void SelectPage(int page);
  int Page() const { return page_; }

  TThemedButton* btnResources;
  TThemedButton* btnFeatures;
  TArticleView* viewAbout;
  TArticleView* viewFeatures;
  TThemedButton* btnClose;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  int page_ = 0;
};

void ShowAbout(QWidget* owner);

// The two articles.
QString AboutArticle();
QString FeaturesArticle();
