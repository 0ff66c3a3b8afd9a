/*
 * Builds a dialog whose two article views share one rectangle, with one of them visible at a time.
 * The constructor creates and themes the controls, then calls SelectPage, which the two page
 * buttons also call. SelectPage derives both the pressed button and the visible view from page_,
 * so they cannot disagree.
 */
#include "app/uAboutForm.h"

#include <QGuiApplication>
#include <QScreen>

#include "ui/uAnchors.h"
#include "ui/uArticleView.h"
#include "ui/uTheme.h"
#include "ui/uThemedButton.h"

TAboutDialog::TAboutDialog(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("AboutDialog"));
  setWindowTitle(QStringLiteral("О программе"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // The geometry below is laid out for this size: the close button ends 12 pixels from the right
  // edge (720 - 608 - 100) and from the bottom (560 - 520 - 28).
  QSize designed(720, 560);
  resize(designed);
  setMinimumSize(420, 300);
  btnResources = new TThemedButton(this, QStringLiteral("Ресурсы"));
  btnResources->setObjectName(QStringLiteral("btnResources"));
  btnResources->setGeometry(12, 12, 140, 28);
  btnFeatures = new TThemedButton(this, QStringLiteral("Возможности"));
  btnFeatures->setObjectName(QStringLiteral("btnFeatures"));
  btnFeatures->setGeometry(158, 12, 140, 28);
  viewAbout = new TArticleView(this);
  viewAbout->setObjectName(QStringLiteral("viewAbout"));
  viewFeatures = new TArticleView(this);
  viewFeatures->setObjectName(QStringLiteral("viewFeatures"));
  for (TArticleView* view : {viewAbout, viewFeatures}) {
    view->setGeometry(12, 48, 696, 460);
    Anchor(view, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge, designed);
  }
  viewAbout->SetArticle(AboutArticle());
  viewFeatures->SetArticle(FeaturesArticle());
  btnClose = new TThemedButton(this, QStringLiteral("Закрыть"));
  btnClose->setObjectName(QStringLiteral("btnClose"));
  btnClose->setGeometry(608, 520, 100, 28);
  btnClose->setDefault(true);
  btnClose->SetCancel(true);
  Anchor(btnClose, Qt::RightEdge | Qt::BottomEdge, designed);
  connect(btnResources, &QPushButton::clicked, this, [this] { SelectPage(0); });
  connect(btnFeatures, &QPushButton::clicked, this, [this] { SelectPage(1); });
  connect(btnClose, &QPushButton::clicked, this, [this] { accept(); });
  ApplyTheme(this);
  SelectPage(0);
}

// A number other than 1 selects page 0, so one page is shown whatever is passed.
void TAboutDialog::SelectPage(int page) {
  page_ = page == 1 ? 1 : 0;
  btnResources->SetDown(page_ == 0);
  btnFeatures->SetDown(page_ == 1);
  viewAbout->setVisible(page_ == 0);
  viewFeatures->setVisible(page_ == 1);
}

// Centred on each show within the screen area left free by panels. Without a primary screen the
// position stays as it was.
void TAboutDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    move(screen->availableGeometry().center() - rect().center());
}

void ShowAbout(QWidget* owner) {
  TAboutDialog dialog(owner);
  dialog.exec();
}
