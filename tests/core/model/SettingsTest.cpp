/*
 * Checks how TSettings reads, repairs and writes its JSON file, and how it keeps the list of
 * recent projects. Tests that touch the disk use a fixture with a temporary folder of their own,
 * where the settings path lies two folders deep and does not exist until Write or SaveTo creates
 * it. They load through LoadFrom and compare fields or the whole ToJson text. The remaining tests
 * work on an object in memory or on the environment.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "base/uAppTypes.h"
#include "model/uSettings.h"

namespace {

// Gives each test a new root folder and removes it afterwards, so no settings file carries over
// from one test to the next.
class SettingsFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // An array and not a pointer to a literal, because mkdtemp overwrites the X characters.
    char pattern[] = "/tmp/ruko-settings-XXXXXX";
    root_ = std::string(mkdtemp(pattern)) + "/";
    path_ = root_ + "cfg/ruko/settings.json";
  }
  void TearDown() override { std::filesystem::remove_all(root_); }
  void Write(const std::string& text) {
    std::filesystem::create_directories(root_ + "cfg/ruko");
    std::ofstream(path_) << text;
  }
  // Creates a real file, because loading drops recent projects whose file does not exist.
  std::string Touch(const std::string& name) {
    std::string file = root_ + name;
    std::ofstream(file) << "{}";
    return file;
  }
  std::string root_, path_;
};

}  // namespace

TEST_F(SettingsFolder, RangeRulesAfterLoading) {
  // A value out of range or of the wrong type returns to its default and is not clamped: a gain of
  // 100 gives 1, not 64. The bounds themselves pass, as the gain of 64 and the 640 by 480 window
  // show.
  struct Case {
    const char* json;
    int width, height, track_height, panel;
    double gain;
  } cases[] = {
      {R"({"window_width":300,"window_height":200})", 1600, 900, 64, 400, 1},
      {R"({"window_width":640,"window_height":480})", 640, 480, 64, 400, 1},
      {R"({"wave_gain":0.5})", 1600, 900, 64, 400, 1},
      {R"({"wave_gain":100})", 1600, 900, 64, 400, 1},
      {R"({"wave_gain":64,"track_height":300})", 1600, 900, 300, 400, 64},
      {R"({"track_height":20,"video_panel_height":99})", 1600, 900, 64, 400, 1},
      {R"({"track_height":"100","wave_gain":"2","window_width":1e9})", 1600, 900, 64, 400, 1},
  };
  for (const Case& c : cases) {
    Write(c.json);
    TSettings s;
    s.LoadFrom(path_);
    EXPECT_EQ(s.window_width, c.width) << c.json;
    EXPECT_EQ(s.window_height, c.height) << c.json;
    EXPECT_EQ(s.track_height, c.track_height) << c.json;
    EXPECT_EQ(s.video_panel_height, c.panel) << c.json;
    EXPECT_EQ(s.wave_gain, c.gain) << c.json;
  }
}

TEST_F(SettingsFolder, BrokenFilesLeaveTheDefaults) {
  // In turn: empty, a list instead of an object, cut off, not UTF-8, and a valid null.
  for (const char* text : {"", "[1]", "{\"window_left\":", "\xff\xfe", "null"}) {
    Write(text);
    TSettings s;
    s.LoadFrom(path_);
    EXPECT_EQ(s.ToJson(), TSettings().ToJson()) << text;
  }
  TSettings s;
  s.LoadFrom(root_ + "missing.json");
  EXPECT_EQ(s.ToJson(), TSettings().ToJson());
}

TEST_F(SettingsFolder, SaveAndLoadRoundTripInKeyOrder) {
  // The sizes and the gain differ from their defaults, so a field skipped by saving or loading
  // would show up in the comparison.
  TSettings s;
  s.window_left = 10;
  s.window_top = 20;
  s.window_width = 1280;
  s.window_height = 720;
  s.window_maximized = true;
  s.last_media_dir = "/видео";
  s.last_project_dir = "/p";
  s.last_export_dir = "/e";
  s.ripple_all_tracks = true;
  s.ripple_enabled = true;
  s.track_height = 80;
  s.wave_gain = 2.5;
  s.video_panel_height = 300;
  s.log_visible = false;
  s.deps_reminder = false;
  s.snap_enabled = false;
  s.pool_width = 300;
  s.sound_copy = false;
  s.recent_projects = {Touch("a.ruko"), Touch("b.ruko")};
  ASSERT_TRUE(s.SaveTo(path_));  // creates the folder
  TSettings loaded;
  loaded.LoadFrom(path_);
  EXPECT_EQ(loaded.ToJson(), s.ToJson());
  // The ordered type keeps the keys as written; plain nlohmann::json would sort them and hide the
  // order being checked.
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(s.ToJson());
  std::vector<std::string> keys;
  for (auto it = doc.begin(); it != doc.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys.front(), "window_left");
  EXPECT_EQ(keys[8], "ripple_all_tracks");
  EXPECT_EQ(keys[keys.size() - 2], "sound_copy");
  EXPECT_EQ(keys.back(), "recent_projects");
  // One key for each field set above. A new setting needs a value there and a higher count here.
  EXPECT_EQ(keys.size(), 19u);
}

TEST_F(SettingsFolder, RecentListDropsMissingFilesAndNonStrings) {
  std::string a = Touch("a.ruko");
  std::string b = Touch("b.ruko");
  nlohmann::json doc;
  // The missing file and the number are skipped one by one; the entries around them stay, in their
  // order.
  doc["recent_projects"] = {a, root_ + "gone.ruko", 5, b};
  Write(doc.dump());
  TSettings s;
  s.LoadFrom(path_);
  EXPECT_EQ(s.recent_projects, (std::vector<std::string>{a, b}));
}

TEST(Settings, AddRecentKeepsTenNewestWithoutCaseDuplicates) {
  TSettings s;
  // Starts with 12 entries, over the limit. The new one goes in front and the list is cut to ten,
  // so 0 to 8 remain behind it and index 9 holds 8.
  for (int i = 0; i < 12; ++i) s.recent_projects.push_back("/p/" + std::to_string(i) + ".ruko");
  s.AddRecent("/p/new.ruko");
  ASSERT_EQ(s.recent_projects.size(), 10u);
  EXPECT_EQ(s.recent_projects[0], "/p/new.ruko");
  EXPECT_EQ(s.recent_projects[9], "/p/8.ruko");
  // The argument is an element of the list being rearranged, so its text must survive the change.
  // It moves from index 2 to the front, and the size stays ten.
  s.AddRecent(s.recent_projects[2]);
  EXPECT_EQ(s.recent_projects[0], "/p/1.ruko");
  EXPECT_EQ(s.recent_projects.size(), 10u);
  // The same path in other letter case replaces the old entry, and the newest spelling is kept.
  s.AddRecent("/P/NEW.RUKO");
  EXPECT_EQ(s.recent_projects[0], "/P/NEW.RUKO");
  EXPECT_EQ(
      std::count_if(s.recent_projects.begin(), s.recent_projects.end(),
                    [](const std::string& e) { return SameTextIgnoreCase(e, "/p/new.ruko"); }),
      1);
  s.AddRecent("");
  EXPECT_EQ(s.recent_projects[0], "/P/NEW.RUKO");
}

TEST(Settings, PathIsInTheUserConfigFolder) {
  setenv("XDG_CONFIG_HOME", "/tmp/ruko-xdg", 1);
  EXPECT_EQ(TSettings::SettingsPath(), "/tmp/ruko-xdg/ruko/settings.json");
  unsetenv("XDG_CONFIG_HOME");
  // The home folder differs between machines, so only the end of the path is looked for.
  EXPECT_NE(TSettings::SettingsPath().find("/.config/ruko/settings.json"), std::string::npos);
}
