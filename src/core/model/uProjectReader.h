// Reads a project document straight into model records with nlohmann's streaming (SAX)
// parser: undo applies a whole-project snapshot on every step, and a DOM costs several times
// more than the model it describes. Missing keys and keys of another JSON type keep defaults.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "model/uProject.h"

struct TProjectDocument {
  bool is_object = false;  // the text was a JSON object; otherwise only pool and tracks empty
  int64_t next_id = 1;
  TMediaInfo master;
  std::vector<std::unique_ptr<TMediaItem>> pool;
  std::vector<std::unique_ptr<TTrack>> tracks;
  bool has_settings = false;
  TRippleMode ripple_mode = TRippleMode::Current;
  bool ripple_enabled = false;
  std::vector<TClip*> clips_without_transform;  // inherit their pool item's transform
  // A picture's info without a rotation: the file was written before rotations were kept.
  bool rotations_missing = false;
};

// False with the parser's message when the text is not JSON (or nested absurdly deep).
[[nodiscard]] bool ReadProjectDocument(std::string_view text, TProjectDocument& document,
                                       std::string& error);
// Reads one info object (as the project file stores it).
[[nodiscard]] bool ReadMediaInfoText(std::string_view text, TMediaInfo& info, std::string& error);
