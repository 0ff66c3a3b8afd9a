// Shared by the editor-window tests that need a real edit: a private home for the window
// (settings, log, program folder), scripted message boxes and file dialogs, the Qt hand-over
// for workers, and clips of generated media placed on the window's own project.
#pragma once

#include <QStringList>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "support/TempDir.h"

class TMainForm;
class TQtGuiDispatcher;
struct TClip;
struct TMediaItem;

struct TAskedQuestion {
  std::string text;
  std::vector<std::string> buttons;
};

class TEditorKit {
 public:
  TEditorKit();
  ~TEditorKit();

  // Creates, shows the window and waits for its start-up check.
  TMainForm& Start();
  TMainForm& Form() { return *form_; }
  // Probes and adds a file to the window's project (the first video sets the master).
  TMediaItem* Add(const std::string& path);
  // A picture clip on video track n and, when the file has sound, its linked sound clip.
  TClip* Place(TMediaItem* item, double src_in, double duration, double tl_start, int n = 0);
  // After changing the project from outside: repaint and ask for a rebuild.
  void Edited();
  bool LogHas(const std::string& part) const;
  std::string LogText() const;

  TempDir dir{"ruko-editor"};
  std::deque<int> answers;               // message-box answers, in order (then -1)
  std::vector<TAskedQuestion> asked;     // every message box shown
  std::deque<std::string> save_files;    // file-dialog answers (then cancel)
  std::vector<std::string> dialog_dirs;  // initial_dir of every file dialog
  std::vector<std::string> dialog_suffixes;

 private:
  std::unique_ptr<TQtGuiDispatcher> dispatcher_;
  std::unique_ptr<TMainForm> form_;
};

// 160x90 at 25 fps with a keyframe every gop frames, B-frames and a tone; length seconds.
std::string MakeEditSource(const std::string& path, double length, int gop = 10, int width = 160,
                           int height = 90);
