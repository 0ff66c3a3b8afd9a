/*
 * Runs a real main window in a temporary home, with message boxes and file dialogs answered from
 * queues so that no test waits for a person. The constructor redirects the folders and installs
 * the dispatcher and both handlers; Start then creates the window. Add, Place, Edited and the log
 * readers go through form_, which is null until Start, so Start has to come first. The destructor
 * drops the window before the things it relies on.
 */
#include "gui/EditorKit.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "app/uMainForm.h"
#include "app/uMessageBox.h"
#include "app/uQtDispatcher.h"
#include "base/uAppTypes.h"
#include "gui/GuiTestApp.h"
#include "media/uMediaProbe.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "support/MediaFixtures.h"
#include "timeline/uTimelineCtrl.h"
#include "ui/uLogView.h"

TEditorKit::TEditorKit() {
  GuiTestApp();
  // Set before Start creates the window, so that its settings and state land under dir and not in
  // the user's own folders.
  setenv("XDG_CONFIG_HOME", (dir.Path() + "config").c_str(), 1);
  setenv("XDG_STATE_HOME", (dir.Path() + "state").c_str(), 1);
  ForceDirectories(dir.Path() + "prog");
  SetProgramFolderOverride(dir.Path() + "prog/");
  dispatcher_ = std::make_unique<TQtGuiDispatcher>();
  InstallGuiDispatcher(dispatcher_.get());
  SetMessageBoxHandler([this](QWidget*, const QString&, const QString& text, TMsgKind,
                              const QStringList& buttons, int) {
    TAskedQuestion question{text.toStdString(), {}};
    for (const QString& button : buttons) question.buttons.push_back(button.toStdString());
    asked.push_back(question);
    // With no scripted answer left the result is -1, which is no button's index; the unexpected
    // question still shows up in asked.
    if (answers.empty()) return -1;
    const int answer = answers.front();
    answers.pop_front();
    return answer;
  });
  SetFileDialogHandler([this](QWidget*, const TFileDialogSpec& spec) {
    dialog_dirs.push_back(spec.initial_dir.toStdString());
    dialog_suffixes.push_back(spec.default_suffix.toStdString());
    if (save_files.empty()) return QStringList();
    const QString file = QString::fromStdString(save_files.front());
    save_files.pop_front();
    return QStringList{file};
  });
}

TEditorKit::~TEditorKit() {
  // Edits a test leaves behind are marked as saved, so the closing window has no unsaved project
  // to ask about.
  if (form_) form_->Project()->Modified = false;
  form_.reset();
  // Uninstalled before it is freed: the installer was given a bare pointer, which would dangle
  // otherwise.
  InstallGuiDispatcher(nullptr);
  dispatcher_.reset();
  SetMessageBoxHandler({});
  SetFileDialogHandler({});
  SetProgramFolderOverride("");
}

TMainForm& TEditorKit::Start() {
  form_ = std::make_unique<TMainForm>();
  form_->SetCommandLine({});
  form_->show();
  EXPECT_TRUE(PumpUntil([this] { return form_->PreviewCheckDone(); }));
  std::string error;
  // Saving at once gives the project a file name under dir, so tests work on a saved project.
  EXPECT_TRUE(form_->Project()->SaveToFile(dir.File("edit.ruko"), error)) << error;
  return *form_;
}

TMediaItem* TEditorKit::Add(const std::string& path) {
  TMediaInfo info;
  std::string error;
  EXPECT_TRUE(ProbeMedia(path, info, error)) << path << ": " << error;
  TProject& project = *form_->Project();
  if (!project.HasMaster() && info.kind == TMediaKind::Video) project.SetMaster(info);
  return project.AddMedia(path, info);
}

TClip* TEditorKit::Place(TMediaItem* item, double src_in, double duration, double tl_start, int n) {
  TProject& project = *form_->Project();
  TTrack* track = project.TrackOfKind(TTrackKind::Video, n);
  // A still image has no sound to link, so it takes the plain call.
  if (item->info.kind == TMediaKind::Image)
    return project.AddClip(track, item, src_in, duration, tl_start);
  return project.AddClipLinked(track, item, src_in, duration, tl_start);
}

void TEditorKit::Edited() {
  form_->RefreshPool();
  form_->timeline->Refresh();
  form_->RequestPreviewRebuild();
}

bool TEditorKit::LogHas(const std::string& part) const {
  return LogText().find(part) != std::string::npos;
}

std::string TEditorKit::LogText() const {
  std::string text;
  for (int i = 0; i < form_->memoLog->LineCount(); ++i)
    text += form_->memoLog->LineAt(i).toStdString() + "\n";
  return text;
}

std::string MakeEditSource(const std::string& path, double length, int gop, int width, int height) {
  TVideoSpec spec = H264Spec();
  spec.width = width;
  spec.height = height;
  spec.duration = length;
  spec.gop = gop;
  std::string error;
  EXPECT_TRUE(MakeVideo(path, spec, error)) << error;
  return path;
}
