/*
 * Loads the preferences from JSON, repairs values out of range, writes them back and maintains the
 * list of recent projects. LoadFrom lays the file's values over those the object already holds and
 * then applies the range rules. ToJson and LoadFrom must use the same key names, since a key known
 * to one side only is lost between runs.
 */
#include "model/uSettings.h"

#include <nlohmann/json.hpp>

#include "base/uAppTypes.h"
#include "model/uJsonRead.h"
#include "model/uProjectJson.h"
#include "platform/uPaths.h"

using TJson = nlohmann::json;

std::string TSettings::SettingsPath() {
  return UserConfigFolder() + "ruko" + PathDelim + "settings.json";
}

namespace {

// A value out of range is replaced by the usual one, not moved to the nearest limit: a window
// width of 500 becomes 1600, not 640.
void ApplyRangeRules(TSettings& s) {
  if (s.window_width < 640) s.window_width = 1600;
  if (s.window_height < 480) s.window_height = 900;
  if (s.track_height < 24 || s.track_height > 300) s.track_height = 64;
  if (s.wave_gain < 1 || s.wave_gain > 64) s.wave_gain = 1;
  if (s.video_panel_height < 100) s.video_panel_height = 400;
  if (s.pool_width < 120 || s.pool_width > 2000) s.pool_width = 420;
}

}  // namespace

void TSettings::LoadFrom(const std::string& path) {
  std::string text;
  std::string error;
  TJson doc;
  // The tests run in this order and stop at the first failure, so a missing, unreadable or
  // malformed file leaves every setting as it was.
  if (!FileExists(path) || !ReadFileText(path, text, error) ||
      !json_read::Parse(text, doc, error) || !doc.is_object())
    return;
  // The current value is passed as the fallback for each setting, so a file lacking a key keeps
  // what the object holds.
  window_left = json_read::Int(doc, "window_left", window_left);
  window_top = json_read::Int(doc, "window_top", window_top);
  window_width = json_read::Int(doc, "window_width", window_width);
  window_height = json_read::Int(doc, "window_height", window_height);
  window_maximized = json_read::Bool(doc, "window_maximized", window_maximized);
  last_media_dir = json_read::String(doc, "last_media_dir", last_media_dir);
  last_project_dir = json_read::String(doc, "last_project_dir", last_project_dir);
  last_export_dir = json_read::String(doc, "last_export_dir", last_export_dir);
  ripple_all_tracks = json_read::Bool(doc, "ripple_all_tracks", ripple_all_tracks);
  ripple_enabled = json_read::Bool(doc, "ripple_enabled", ripple_enabled);
  track_height = json_read::Int(doc, "track_height", track_height);
  wave_gain = json_read::Double(doc, "wave_gain", wave_gain);
  video_panel_height = json_read::Int(doc, "video_panel_height", video_panel_height);
  log_visible = json_read::Bool(doc, "log_visible", log_visible);
  deps_reminder = json_read::Bool(doc, "deps_reminder", deps_reminder);
  snap_enabled = json_read::Bool(doc, "snap_enabled", snap_enabled);
  pool_width = json_read::Int(doc, "pool_width", pool_width);
  sound_copy = json_read::Bool(doc, "sound_copy", sound_copy);
  // Unlike the other settings the list is emptied even when the file has none. Entries whose file
  // no longer exists are dropped here, so the next save forgets them.
  recent_projects.clear();
  if (const TJson* recent = json_read::Array(doc, "recent_projects"))
    for (const TJson& entry : *recent)
      if (entry.is_string() && FileExists(entry.get<std::string>()))
        recent_projects.push_back(entry.get<std::string>());
  ApplyRangeRules(*this);
}

std::string TSettings::ToJson() const {
  // ordered_json writes the keys in the order they are added, which plain json would sort by name.
  nlohmann::ordered_json doc;
  doc["window_left"] = window_left;
  doc["window_top"] = window_top;
  doc["window_width"] = window_width;
  doc["window_height"] = window_height;
  doc["window_maximized"] = window_maximized;
  doc["last_media_dir"] = last_media_dir;
  doc["last_project_dir"] = last_project_dir;
  doc["last_export_dir"] = last_export_dir;
  doc["ripple_all_tracks"] = ripple_all_tracks;
  doc["ripple_enabled"] = ripple_enabled;
  doc["track_height"] = track_height;
  doc["wave_gain"] = wave_gain;
  doc["video_panel_height"] = video_panel_height;
  doc["log_visible"] = log_visible;
  doc["deps_reminder"] = deps_reminder;
  doc["snap_enabled"] = snap_enabled;
  doc["pool_width"] = pool_width;
  doc["sound_copy"] = sound_copy;
  doc["recent_projects"] = recent_projects;
  return DumpJson(doc);
}

bool TSettings::SaveTo(const std::string& path) const {
  // The folder may not exist yet on a first run, and the file cannot be written without it.
  if (!ForceDirectories(ExtractFileDir(path))) return false;
  std::string error;
  return WriteFileAtomic(path, ToJson(), error);
}

void TSettings::AddRecent(const std::string& path_ref) {
  if (path_ref.empty()) return;
  // A copy: the caller may pass one of our own entries, which the loop below erases.
  const std::string path = path_ref;  // NOLINT(performance-unnecessary-copy-initialization)
  for (size_t i = 0; i < recent_projects.size();)
    if (SameTextIgnoreCase(recent_projects[i], path))
      recent_projects.erase(recent_projects.begin() + static_cast<long>(i));
    else
      ++i;
  recent_projects.insert(recent_projects.begin(), path);
  // The newest entry is at the front, so cutting the tail drops the oldest: an eleventh project
  // pushes out the last one.
  if (recent_projects.size() > kRecentLimit) recent_projects.resize(kRecentLimit);
}
