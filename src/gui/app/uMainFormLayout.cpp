// The main window's designed controls: log, bottom bar, pool panel, video and timeline hosts.
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "app/uMainForm.h"
#include "app/uPoolList.h"
#include "ui/uLogView.h"
#include "ui/uPanel.h"
#include "ui/uSplitterBar.h"
#include "ui/uThemedButton.h"

namespace {

// 156 pixels, used both as the timeline host's minimum height and as a limit of its splitter bar,
// so the two agree.
constexpr int kTimelineMinHeight = 28 + 2 * 64;  // the ruler and two track rows
constexpr int kMainMinWidth = 480;               // preview and timeline beside the pool
// The pool and the preview take the size their splitter bars allow before anything else grows.
constexpr int kPanelStretch = 1000;

// The style hint lets Qt pick another fixed-pitch font if this family is absent. Digits of equal
// width keep the time label from shifting as it counts.
QFont MonospaceFont(int pixel_size) {
  QFont font(QStringLiteral("Monospace"));
  font.setStyleHint(QFont::Monospace);
  font.setPixelSize(pixel_size);
  return font;
}

}  // namespace

// Stacks three parts in one column: a row with the pool, its splitter bar and the main panel, then
// the bottom bar, then the log. The main panel repeats the idea vertically with the preview, a bar
// and the timeline host.
void TMainForm::BuildLayout() {
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("pnlClient"));
  setCentralWidget(central);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* row = new QHBoxLayout();
  row->setSpacing(0);
  // The only stretching item of the column. The bottom bar and the log have fixed heights of 40
  // and 130, so a central area 900 high leaves 730 for this row.
  column->addLayout(row, 1);

  pnlLeft = new TPanel(central, "pnlLeft");
  pnlLeft->setFixedWidth(420);
  pnlLeft->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* left = new QVBoxLayout(pnlLeft);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);
  lstPool = new TPoolList(pnlLeft);
  left->addWidget(lstPool, 1);
  lblPoolInfo = new QLabel(QStringLiteral("Файлов в проекте: 0"), pnlLeft);
  lblPoolInfo->setObjectName(QStringLiteral("lblPoolInfo"));
  lblPoolInfo->setFixedHeight(20);
  lblPoolInfo->setContentsMargins(8, 0, 8, 0);
  left->addWidget(lblPoolInfo);
  // Stretch 1000 against 1 for the main panel: the pool is served first, up to the width it is
  // limited to, and the main panel takes the remainder.
  row->addWidget(pnlLeft, kPanelStretch);
  // The bar is given the panel it resizes, so the panel has to be created first; the same holds
  // for splitVideo and pnlVideo.
  splitPool = new TSplitterBar(central, pnlLeft, 6, TSplitterBar::TSide::Left);
  splitPool->setObjectName(QStringLiteral("splitPool"));
  row->addWidget(splitPool);

  pnlMain = new TPanel(central, "pnlMain");
  auto* main = new QVBoxLayout(pnlMain);
  main->setContentsMargins(0, 0, 0, 0);
  main->setSpacing(0);
  pnlVideo = new TPanel(pnlMain, "pnlVideo");
  pnlVideo->SetOwnColor(Qt::black);
  pnlVideo->setFixedHeight(400);
  pnlVideo->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  main->addWidget(pnlVideo, kPanelStretch);
  splitVideo = new TSplitterBar(pnlMain, pnlVideo, 6);
  splitVideo->setObjectName(QStringLiteral("splitVideo"));
  main->addWidget(splitVideo);
  pnlTimelineHost = new TPanel(pnlMain, "pnlTimelineHost");
  // However small the window, the timeline keeps its ruler and two rows, and the preview and
  // the pool give way first.
  pnlTimelineHost->setMinimumHeight(kTimelineMinHeight);
  pnlMain->setMinimumWidth(kMainMinWidth);
  // Their own size hints must not squeeze the pool and the preview below what the bars allow.
  pnlTimelineHost->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  // Ignored discards the size hint but not an explicit minimum, so the minimum height and width
  // set above still hold.
  pnlMain->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The second limit in both calls is the minimum size of the neighbour across the bar, so
  // dragging and the layout follow the same bound.
  splitVideo->SetLimits(60, kTimelineMinHeight);
  splitPool->SetLimits(160, kMainMinWidth);
  auto* host = new QVBoxLayout(pnlTimelineHost);
  host->setContentsMargins(0, 0, 0, 0);
  host->setSpacing(0);
  main->addWidget(pnlTimelineHost, 1);
  row->addWidget(pnlMain, 1);

  // Needs the central widget set above, because it creates pnlBottom as a child of
  // centralWidget(). It also has to run before the panel is added to the column.
  BuildBottomBar();
  column->addWidget(pnlBottom);
  memoLog = new TLogView(central, 11);
  memoLog->setObjectName(QStringLiteral("memoLog"));
  memoLog->setFixedHeight(130);
  // Added last, so it lies under the bottom bar. Hiding it through ShowLog gives its height back
  // to the stretching row.
  column->addWidget(memoLog);
  SetupDialogs();
}

// Places its controls by fixed coordinates rather than a layout. The gap between the ripple menu
// button, which ends at 378, and the status line at 428 is where BuildBottomBarAdditions puts the
// log button, so moving one control means checking its neighbours in both methods.
void TMainForm::BuildBottomBar() {
  pnlBottom = new TPanel(centralWidget(), "pnlBottom");
  pnlBottom->setFixedHeight(40);
  btnPlay = new TThemedButton(pnlBottom);
  btnPlay->setObjectName(QStringLiteral("btnPlay"));
  btnPlay->setGeometry(8, 6, 28, 28);
  lblTime = new QLabel(QStringLiteral("00:00:00.000 / 00:00:00.000"), pnlBottom);
  lblTime->setObjectName(QStringLiteral("lblTime"));
  lblTime->setGeometry(42, 10, 240, 20);
  lblTime->setFont(MonospaceFont(14));
  btnSnap = new TThemedButton(pnlBottom);
  btnSnap->setObjectName(QStringLiteral("btnSnap"));
  btnSnap->setGeometry(290, 6, 28, 28);
  btnSnap->SetIcon(tiSnap);
  btnSnap->SetDown(true);
  btnRipple = new TThemedButton(pnlBottom);
  btnRipple->setObjectName(QStringLiteral("btnRipple"));
  btnRipple->setGeometry(326, 6, 28, 28);
  btnRipple->SetIcon(tiRipple);
  btnRippleMenu = new TThemedButton(pnlBottom);
  btnRippleMenu->setObjectName(QStringLiteral("btnRippleMenu"));
  btnRippleMenu->setGeometry(356, 6, 22, 28);
  btnRippleMenu->SetArrow(true);
  connect(btnSnap, &QPushButton::clicked, this, [this] { btnSnapClick(); });
  connect(btnRipple, &QPushButton::clicked, this, [this] { btnRippleClick(); });
  connect(btnRippleMenu, &QPushButton::clicked, this, [this] { btnRippleMenuClick(); });
  lblStatus = new QLabel(QStringLiteral("Готов."), pnlBottom);
  lblStatus->setObjectName(QStringLiteral("lblStatus"));
  // Status texts include track names, paths and error messages; plain text shows any markup-like
  // characters in them literally.
  lblStatus->setTextFormat(Qt::PlainText);
  // Gives 818 pixels, the same width PlaceBottomBar computes for a 1600-pixel bar with the
  // activity shown.
  lblStatus->setGeometry(428, 10, 1600 - 428 - 354, 20);
}

// Prepares the descriptions that the commands pass to RunFileDialog. The values go by field order:
// the fifth is true for the two dialogs that save, the sixth only for adding media. The start
// folder stays empty here, and the project commands fill it in just before use.
void TMainForm::SetupDialogs() {
  const QString project_filter = QStringLiteral("Проект ruko (*.ruko);;Все файлы (*)");
  OpenProjectDialog = {QStringLiteral("Открыть проект"),
                       project_filter,
                       QStringLiteral("ruko"),
                       QString(),
                       false,
                       false};
  SaveProjectDialog = {QStringLiteral("Сохранить проект"),
                       project_filter,
                       QStringLiteral("ruko"),
                       QString(),
                       true,
                       false};
  // Each extension is listed in lower and upper case because filter matching can be
  // case-sensitive. A mixed form such as ".Mp4" may then need the all-files entry.
  OpenMediaDialog = {QStringLiteral("Добавить файлы в проект"),
                     QStringLiteral("Видео и картинки (*.mp4 *.MP4 *.mkv *.MKV *.mov *.MOV *.avi "
                                    "*.AVI *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG);;Все файлы (*)"),
                     QString(),
                     QString(),
                     false,
                     true};
  // Only the title and the flags are fixed here: the folder, suffix and filter depend on the
  // assembly plan, and ExportCommand sets them on its own copy.
  SaveExportDialog = {
      QStringLiteral("Собрать ролик"), QString(), QString(), QString(), true, false};
}
