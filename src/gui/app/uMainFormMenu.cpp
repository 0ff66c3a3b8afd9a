// The main menu, built in code. Commands of windows and editing that live elsewhere are
// connected by their own code; until then their entries stay disabled.
#include <QMenu>

#include "app/uAboutForm.h"
#include "app/uDepsForm.h"
#include "app/uMainForm.h"
#include "app/uRemuxForm.h"
#include "model/uProject.h"
#include "model/uSettings.h"
#include "ui/uLogView.h"
#include "ui/uTheme.h"

namespace {

// Entries appear in the menu in the order of the calls. The new action belongs to the menu, so the
// returned pointer must not be deleted by the caller and dies with the menu. The name becomes the
// object name, by which the action can be found at run time; it is read as Latin-1, so keep it to
// plain ASCII.
QAction* AddItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                 const char* name) {
  QAction* action = menu->addAction(caption);
  action->setObjectName(QString::fromLatin1(name));
  // An empty sequence means the entry has no keys and is reached through the menu alone.
  if (!shortcut.isEmpty()) action->setShortcut(shortcut);
  // The keys work while this window is the active one, wherever the focus is inside it, unless the
  // focused widget claims them first.
  action->setShortcutContext(Qt::WindowShortcut);
  return action;
}

// Entries whose commands are wired by other parts of the window.
QAction* AddPending(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                    const char* name) {
  QAction* action = AddItem(menu, caption, shortcut, name);
  // A disabled action ignores its shortcut as well as the mouse, so code that connects one of
  // these must also enable it.
  action->setEnabled(false);
  return action;
}

}  // namespace

// The bar has to exist before the four builders run, since each adds its menus to MainMenu; their
// order is the order of the menus from left to right. The window takes ownership of the bar.
void TMainForm::BuildMenu() {
  MainMenu = new TThemedMenuBar(this);
  setMenuBar(MainMenu);
  BuildFileMenu();
  BuildEditMenu();
  BuildViewMenu();
  BuildProjectAndHelpMenus();
}

void TMainForm::BuildFileMenu() {
  mnuFile = MainMenu->addMenu(QStringLiteral("Файл"));
  actNewProject = AddItem(mnuFile, QStringLiteral("Новый проект"),
                          QKeySequence(Qt::CTRL | Qt::Key_N), "actNewProject");
  actOpenProject = AddItem(mnuFile, QStringLiteral("Открыть проект..."),
                           QKeySequence(Qt::CTRL | Qt::Key_O), "actOpenProject");
  mnuRecent = mnuFile->addMenu(QStringLiteral("Недавние проекты"));
  mnuRecent->setObjectName(QStringLiteral("mnuRecent"));
  // Qt does not show the tooltips of menu entries unless the menu is told to.
  mnuRecent->setToolTipsVisible(true);
  actSaveProject = AddItem(mnuFile, QStringLiteral("Сохранить проект"),
                           QKeySequence(Qt::CTRL | Qt::Key_S), "actSaveProject");
  actSaveProjectAs = AddItem(mnuFile, QStringLiteral("Сохранить проект как..."), QKeySequence(),
                             "actSaveProjectAs");
  mnuFile->addSeparator();
  actAddFiles = AddPending(mnuFile, QStringLiteral("Добавить файлы в проект..."),
                           QKeySequence(Qt::CTRL | Qt::Key_I), "actAddFiles");
  actRelink =
      AddItem(mnuFile, QStringLiteral("Найти пропавшие файлы..."), QKeySequence(), "actRelink");
  mnuFile->addSeparator();
  actExport = AddPending(mnuFile, QStringLiteral("Собрать ролик..."),
                         QKeySequence(Qt::CTRL | Qt::Key_E), "actExport");
  actExportEncoded = AddPending(mnuFile, QStringLiteral("Собрать с перекодированием..."),
                                QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), "actExportEncoded");
  actSoundCopy = AddItem(mnuFile, QStringLiteral("Копировать звук источников без пересжатия"),
                         QKeySequence(), "actSoundCopy");
  // The entry starts unchecked, and at this point nothing is listening yet, so building the menu
  // leaves the setting alone.
  actSoundCopy->setCheckable(true);
  actRemux = AddItem(mnuFile, QStringLiteral("Перепаковка файлов..."), QKeySequence(), "actRemux");
  mnuFile->addSeparator();
  actDependencies =
      AddItem(mnuFile, QStringLiteral("Зависимости..."), QKeySequence(), "actDependencies");
  // DependenciesCommand calls this hook and, once it returns, looks for the tools again and
  // retries libmpv. The start-up reminder comes the same way, so both open the same window.
  ShowDependenciesWindow = [](QWidget* owner) { ShowDepsDialog(owner); };
  mnuFile->addSeparator();
  actExit =
      AddItem(mnuFile, QStringLiteral("Выход"), QKeySequence(Qt::CTRL | Qt::Key_Q), "actExit");

  // The lambdas drop the checked flag that triggered carries. Passing the window as context ends
  // the connections when it is destroyed, so none can run on a dead form.
  connect(actNewProject, &QAction::triggered, this, [this] { NewProjectCommand(); });
  connect(actOpenProject, &QAction::triggered, this, [this] { OpenProjectCommand(); });
  connect(actSaveProject, &QAction::triggered, this, [this] { SaveProject(); });
  connect(actSaveProjectAs, &QAction::triggered, this, [this] { SaveProjectAs(); });
  connect(actRemux, &QAction::triggered, this, [this] { ShowRemuxForm(this); });
  // Unlike triggered, toggled also fires when code changes the check mark, so a setChecked call
  // writes the setting just as a click does. Setting the state it already has fires nothing.
  connect(actSoundCopy, &QAction::toggled, this,
          [this](bool checked) { settings_->sound_copy = checked; });
  connect(actDependencies, &QAction::triggered, this, [this] { DependenciesCommand(); });
  // Leaving through close() sends the window its close event, which may still refuse, where
  // quitting the application outright could not be held back this way.
  connect(actExit, &QAction::triggered, this, [this] { close(); });
}

// Every entry here is made disabled and none is connected, so even the bare keys S and Delete do
// nothing through this menu until other code enables them.
void TMainForm::BuildEditMenu() {
  mnuEdit = MainMenu->addMenu(QStringLiteral("Правка"));
  actUndo = AddPending(mnuEdit, QStringLiteral("Отменить"), QKeySequence(Qt::CTRL | Qt::Key_Z),
                       "actUndo");
  actRedo = AddPending(mnuEdit, QStringLiteral("Повторить"), QKeySequence(Qt::CTRL | Qt::Key_Y),
                       "actRedo");
  mnuEdit->addSeparator();
  actSplit = AddPending(mnuEdit, QStringLiteral("Разрезать по курсору"), QKeySequence(Qt::Key_S),
                        "actSplit");
  actSplitPrecise =
      AddPending(mnuEdit, QStringLiteral("Разрезать точно (с перекодированием стыка)"),
                 QKeySequence(Qt::SHIFT | Qt::Key_S), "actSplitPrecise");
  actDeleteSelected = AddPending(mnuEdit, QStringLiteral("Удалить выделенное"),
                                 QKeySequence(Qt::Key_Delete), "actDeleteSelected");
  actSelectAll = AddPending(mnuEdit, QStringLiteral("Выделить всё"),
                            QKeySequence(Qt::CTRL | Qt::Key_A), "actSelectAll");
  mnuEdit->addSeparator();
  actCloseGap = AddPending(mnuEdit, QStringLiteral("Схлопнуть дыру под курсором"),
                           QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), "actCloseGap");
  actAutoRipple = AddPending(mnuEdit, QStringLiteral("Автосхлопывание при перетаскивании"),
                             QKeySequence(Qt::CTRL | Qt::Key_K), "actAutoRipple");
  // The check mark is independent of the enabled state: it can be set from code while the entry is
  // still disabled.
  actAutoRipple->setCheckable(true);
}

// These entries work as soon as they are built: each is enabled and gets its handler below.
void TMainForm::BuildViewMenu() {
  mnuView = MainMenu->addMenu(QStringLiteral("Вид"));
  actGoToStart = AddItem(mnuView, QStringLiteral("В начало монтажа"), QKeySequence(Qt::Key_Home),
                         "actGoToStart");
  actGoToEnd =
      AddItem(mnuView, QStringLiteral("В конец монтажа"), QKeySequence(Qt::Key_End), "actGoToEnd");
  mnuView->addSeparator();
  actZoomToFit = AddItem(mnuView, QStringLiteral("Вписать весь проект"),
                         QKeySequence(Qt::CTRL | Qt::Key_0), "actZoomToFit");
  // The keypad modifier ties the shortcut to the plus of the numeric keypad. It is spelled with
  // QKeyCombination because the short Qt::CTRL family has no keypad member.
  actZoomIn =
      AddItem(mnuView, QStringLiteral("Приблизить"),
              QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Plus)),
              "actZoomIn");
  actZoomOut = AddItem(
      mnuView, QStringLiteral("Отдалить"),
      QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Minus)),
      "actZoomOut");
  mnuView->addSeparator();
  actShowLog = AddItem(mnuView, QStringLiteral("Журнал сообщений"),
                       QKeySequence(Qt::CTRL | Qt::Key_L), "actShowLog");

  connect(actGoToStart, &QAction::triggered, this, [this] { GoToStartCommand(); });
  connect(actGoToEnd, &QAction::triggered, this, [this] { GoToEndCommand(); });
  connect(actZoomToFit, &QAction::triggered, this, [this] { ZoomToFitCommand(); });
  // The two zoom factors undo each other up to rounding: 1.5 times the single-precision 2/3 is
  // about 1.00000003, so one step in and one step out land practically where they began.
  connect(actZoomIn, &QAction::triggered, this, [this] { ZoomCommand(1.5); });
  // The factor is the single-precision 2/3 the zoom has always used.
  connect(actZoomOut, &QAction::triggered, this,
          [this] { ZoomCommand(static_cast<double>(2.0f / 3.0f)); });
  // The state is read at each trigger, so the entry flips the log: hidden gives true and shows it,
  // shown gives false. isHidden() reports whether the log itself was hidden, not whether the
  // window happens to be on screen.
  connect(actShowLog, &QAction::triggered, this, [this] { ShowLog(memoLog->isHidden()); });
}

// The three project entries wait for other code to enable them, while the help entry is connected
// here and works at once.
void TMainForm::BuildProjectAndHelpMenus() {
  mnuProject = MainMenu->addMenu(QStringLiteral("Проект"));
  actProjectInfo = AddPending(mnuProject, QStringLiteral("Сведения о проекте..."), QKeySequence(),
                              "actProjectInfo");
  mnuProject->addSeparator();
  actAddTrack =
      AddPending(mnuProject, QStringLiteral("Добавить дорожку"), QKeySequence(), "actAddTrack");
  actRemoveTrack = AddPending(mnuProject, QStringLiteral("Удалить последнюю дорожку"),
                              QKeySequence(), "actRemoveTrack");
  mnuHelp = MainMenu->addMenu(QStringLiteral("Справка"));
  actAbout = AddItem(mnuHelp, QStringLiteral("О программе..."), QKeySequence(), "actAbout");
  connect(actAbout, &QAction::triggered, this, [this] { ShowAbout(this); });
}
