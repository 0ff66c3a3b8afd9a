// What the main window keeps about the preview between rebuilds: the insert generator, the
// descriptions last loaded into the player, the sound tracks they belong to, the seek
// bookkeeping that filters the player's position reports, and the render plan of the edit.
// Owned by the main window; GUI thread only (the generator reports through its events).
#pragma once

#include <QString>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "assembly/uFlatTypes.h"
#include "assembly/uGenerate.h"
#include "assembly/uPreviewEdit.h"
#include "assembly/uRenderPlan.h"

struct TPreviewState {
  std::thread mpv_loader;                      // loads libmpv after the first show
  bool generating = false;                     // an insert generator is running
  std::unique_ptr<TGenerateThread> generator;  // at most one
  std::string generator_status;  // its last status, handed over by its progress events
  // Makes the sources' Matroska copies (uPreviewCopy.h) while the preview plays the sources
  // and the edit rebuilds as usual; at most one.
  std::unique_ptr<TGenerateThread> copier;
  std::set<std::string> failed_copies;          // not tried again: the sources themselves play
  std::string loaded_audio_key;                 // the audio descriptions last loaded, "|"-joined
  std::vector<std::string> audio_descriptions;  // one per audible audio track
  std::vector<std::string> audio_tracks;        // the ids of those tracks, same order
  TFlatSegmentArray segments;                   // the picture segments of the loaded preview
  std::string picture_filter;                   // the player's picture filter for them
  std::string volume_key;                       // the per-track volumes last sent
  double seek_target = 0;                       // position of the last seek or load
  bool seeking = false;                         // reports are held back until the player arrives
  int seek_reports = 0;                         // reports seen since the seek
  bool cursor_from_player = false;  // the cursor is being moved to the player's position
  std::unique_ptr<TPreviewEditThread> builder;  // builds the edit off the GUI thread
  bool build_again = false;                     // the edit changed while it was built
  std::vector<QString> statuses;                // the latest status texts (for tests)
  int loads = 0;                                // descriptions loaded into the player (for tests)
  int rebuilds = 0;                             // rebuilds run (for tests)

  // The render plan: facts about the sources (keyframes, copy ends) gathered off the GUI
  // thread, and the plan of the last rebuild.
  std::shared_ptr<TPlanFacts> facts = std::make_shared<TPlanFacts>();
  std::unique_ptr<TRenderPlanThread> facts_worker;  // gathers what the facts lack
  TRenderPlan plan;
};
