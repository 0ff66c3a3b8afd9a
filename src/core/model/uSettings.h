// The user's preferences between runs, in settings.json of the per-user config folder.
// Owned by the main window: loaded once at start-up, saved once at shutdown. Never fails loudly.
#pragma once

#include <string>
#include <vector>

class TSettings {
 public:
  int window_left = -1;
  int window_top = -1;
  int window_width = 1600;
  int window_height = 900;
  bool window_maximized = false;
  std::string last_media_dir;
  std::string last_project_dir;
  std::string last_export_dir;
  bool ripple_all_tracks = false;
  bool ripple_enabled = false;
  int track_height = 64;
  double wave_gain = 1.0;
  int video_panel_height = 400;
  bool log_visible = true;
  bool deps_reminder = true;
  bool snap_enabled = true;  // the timeline's snap switch
  int pool_width = 420;      // width of the pool panel beside the preview
  // The assembly copies the sources' own sound frames where it can (each piece's sound then
  // lies up to half an AAC frame off its picture); off, the whole sound is encoded.
  bool sound_copy = true;
  std::vector<std::string> recent_projects;  // newest first, at most kRecentLimit

  static constexpr size_t kRecentLimit = 10;

  // ~/.config/ruko/settings.json (or under $XDG_CONFIG_HOME).
  static std::string SettingsPath();

  void Load() { LoadFrom(SettingsPath()); }
  void Save() const { SaveTo(SettingsPath()); }
  void LoadFrom(const std::string& path);
  // Writes atomically; false when the folder or the file could not be written.
  bool SaveTo(const std::string& path) const;
  void AddRecent(const std::string& path);
  std::string ToJson() const;
};
