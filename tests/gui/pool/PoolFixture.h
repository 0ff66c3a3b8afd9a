// The main window with real ffprobe and ffmpeg on tiny generated files: adding them through
// the pool (waiting for the background probe), reading the log, answering modal windows.
#pragma once

#include <QApplication>
#include <QTimer>
#include <functional>

#include "app/uPoolController.h"
#include "gui/app/MainFormFixture.h"
#include "model/uProject.h"
#include "support/MediaFixtures.h"
#include "ui/uLogView.h"

class PoolTest : public MainFormTest {
 protected:
  TPoolController& Pool() { return *form->Pool(); }
  TProject& Project() { return *form->Project(); }

  std::string Video(const std::string& name, TVideoSpec spec = TVideoSpec()) {
    std::string path = home->File(name), error;
    EXPECT_TRUE(MakeVideo(path, spec, error)) << error;
    return path;
  }
  std::string Picture(const std::string& name, int w = 64, int h = 48) {
    std::string path = home->File(name), error;
    EXPECT_TRUE(MakePicture(path, w, h, error)) << error;
    return path;
  }

  // Adds as the menu does and waits for the background probe.
  void Add(const std::vector<std::string>& paths) {
    QStringList list;
    for (const auto& p : paths) list << QString::fromStdString(p);
    Pool().AddMediaFiles(list, [this](int) { Pool().RefreshPool(); });
    ASSERT_TRUE(PumpUntil([this] { return !Pool().Probing(); }, 30000));
  }

  bool Logged(const QString& line) const {
    for (int i = 0; i < form->memoLog->LineCount(); ++i)
      if (form->memoLog->LineAt(i) == line) return true;
    return false;
  }
  int CountLogged(const QString& line) const {
    int n = 0;
    for (int i = 0; i < form->memoLog->LineCount(); ++i) n += form->memoLog->LineAt(i) == line;
    return n;
  }

  // Runs act on the first modal window of type T that appears (polled from the event loop).
  template <class T>
  void WhenModal(std::function<void(T*)> act) {
    auto* timer = new QTimer(form.get());
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, act] {
      auto* window = dynamic_cast<T*>(QApplication::activeModalWidget());
      if (!window) return;
      timer->stop();
      timer->deleteLater();
      act(window);
    });
    timer->start();
  }
};

// Consistency of the project after an edit: sorted clips, unique ids, every clip's media.
inline void ExpectConsistent(const TProject& project) {
  std::vector<std::string> ids;
  for (const auto& item : project.pool) ids.push_back(item->id);
  for (const auto& track : project.tracks) {
    ids.push_back(track->id);
    for (int i = 0; i < track->Count(); ++i) {
      const TClip& clip = *track->clips[i];
      ids.push_back(clip.id);
      EXPECT_NE(project.FindMediaById(clip.media), nullptr) << clip.id;
      if (i > 0) {
        EXPECT_LE(track->clips[i - 1]->tl_start, clip.tl_start);
      }
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}
