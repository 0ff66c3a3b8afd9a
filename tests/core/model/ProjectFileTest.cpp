/*
 * Exercises saving and loading a project: the JSON text it writes, how missing, mistyped or
 * out-of-range values are read, what is repaired in older documents, and what is refused. A
 * builder fills a project with non-default values, and the tests send it through ToJson and
 * FromJson in memory or through SaveToFile and LoadFromFile inside a temporary folder. Reading is
 * lenient about single values but strict about broken JSON and about limits on the whole project.
 * A refused load must leave the open project as it was, and a refused save must leave the file on
 * disk as it was, so those tests take a copy beforehand and compare afterwards.
 */
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "model/uProject.h"

namespace {

// Owns a fresh folder for one test and deletes it with its contents when the scope ends, also when
// an ASSERT returns early. Declare it before the paths built from it are used.
class ScratchFolder {
 public:
  ScratchFolder() {
    // The pattern has to be a writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/ruko-model-XXXXXX";
    // The trailing slash lets File join names by plain concatenation. File("") therefore gives the
    // folder itself, which some tests rely on.
    path_ = std::string(mkdtemp(pattern)) + "/";
  }
  ~ScratchFolder() { std::filesystem::remove_all(path_); }
  std::string File(const std::string& name) const { return path_ + name; }

 private:
  std::string path_;
};

// Binary mode keeps the bytes exactly as stored, so comparing two results compares the files byte
// for byte.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary, destroyed at the end of the statement, so the text is flushed and the
// file closed before a caller opens it for loading.
void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Media parameters with a value in each field this test file expects in the JSON. The rate
// 30000/1001 is about 29.97 and shows that numerator and denominator are kept apart. The video
// bitrate of 8000000000 does not fit in 32 bits, so a narrowing anywhere on the way would show up.
TMediaInfo RichInfo() {
  TMediaInfo info;
  info.valid = true;
  info.kind = TMediaKind::Video;
  info.format_name = "mov,mp4,m4a,3gp,3g2,mj2";
  info.duration = 12.345678;
  info.has_video = true;
  info.video_codec = "h264";
  info.video_profile = "High";
  info.pix_fmt = "yuv420p";
  info.width = 1920;
  info.height = 1080;
  info.fps_num = 30000;
  info.fps_den = 1001;
  info.video_bitrate = 8000000000LL;
  info.rotation = 270;
  info.has_audio = true;
  info.audio_codec = "aac";
  info.sample_rate = 48000;
  info.channels = 2;
  info.channel_layout = "stereo";
  info.audio_bitrate = 192000;
  info.extra_streams = 3;
  return info;
}

// A project with every saved field away from its default.
void BuildRichProject(TProject& p) {
  // InitNew must come first, since the code below uses tracks 0, 1 and 2 without adding any. The
  // order of creation matters too: another test expects the first clip to have the id c6.
  p.InitNew();
  TMediaItem* item = p.AddMedia("/видео/лекция 1.mp4", RichInfo());
  item->normalized_path = "/видео/norm/лекция 1.mp4";
  item->transform = {TFitMode::Fill, 90, true, true, 1.5, 0.25, -0.125};
  TClip* clip = p.AddClipLinked(p.tracks[0].get(), item, 1.25, 3.5, 0.75);
  clip->edge_in = TEdgeMode::Precise;
  clip->edge_out = TEdgeMode::Precise;
  clip->volume = 0.5;
  clip->opacity = 0.75;
  clip->fade_in = 0.4;
  clip->fade_out = 0.6;
  clip->transform = {TFitMode::Stretch, 270, false, true, 2, -1, 1};
  TClip* black = p.AddClip(p.tracks[1].get(), item, 0, 2, 10);
  black->kind = TClipKind::Black;
  p.tracks[1]->muted = true;
  p.tracks[2]->solo = true;
  p.ripple_mode = TRippleMode::All;
  p.ripple_enabled = true;
}

}  // namespace

// Equal text covers all fields that are written, but a field missing from the writer would be
// missing from both texts. The direct comparisons of master, info and transform catch such a loss.
TEST(ProjectFile, RichProjectSurvivesJsonAndFileRoundTrips) {
  TProject original;
  BuildRichProject(original);
  std::string text = original.ToJson();

  TProject copy;
  std::string error;
  ASSERT_TRUE(copy.FromJson(text, error)) << error;
  EXPECT_EQ(copy.ToJson(), text);
  EXPECT_EQ(copy.next_id, original.next_id);
  EXPECT_EQ(copy.master, original.master);
  EXPECT_EQ(copy.pool[0]->info, original.pool[0]->info);
  EXPECT_EQ(copy.pool[0]->transform, original.pool[0]->transform);

  ScratchFolder folder;
  std::string path = folder.File("проект с пробелом.ruko");
  ASSERT_TRUE(original.SaveToFile(path, error)) << error;
  // A successful save clears the modified mark. The load further down must also end unmodified,
  // carry the path as its name and offer nothing to undo.
  EXPECT_FALSE(original.Modified);
  TProject loaded;
  ASSERT_TRUE(loaded.LoadFromFile(path, error)) << error;
  EXPECT_EQ(loaded.ToJson(), text);
  EXPECT_EQ(loaded.FileName, path);
  EXPECT_FALSE(loaded.Modified);
  EXPECT_FALSE(loaded.CanUndo());
}

TEST(ProjectFile, KeysAreWrittenInTheDocumentOrder) {
  TProject p;
  BuildRichProject(p);
  // The ordered variant keeps keys as they stand in the text. The default nlohmann::json sorts
  // them by name, which would hide a change of order.
  nlohmann::ordered_json doc = nlohmann::ordered_json::parse(p.ToJson());
  auto keys = [](const nlohmann::ordered_json& o) {
    std::vector<std::string> k;
    for (auto it = o.begin(); it != o.end(); ++it) k.push_back(it.key());
    return k;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(keys(doc), (V{"version", "next_id", "master", "pool", "tracks", "settings"}));
  EXPECT_EQ(keys(doc["pool"][0]),
            (V{"id", "path", "normalized_path", "size", "info", "transform"}));
  EXPECT_EQ(keys(doc["tracks"][0]), (V{"id", "name", "kind", "muted", "solo", "clips"}));
  EXPECT_EQ(keys(doc["tracks"][0]["clips"][0]),
            (V{"id", "media", "src_in", "tl_start", "duration", "edge_in", "edge_out", "kind",
               "group", "volume", "opacity", "fade_in", "fade_out", "transform"}));
  EXPECT_EQ(keys(doc["master"]),
            (V{"valid",        "kind",          "format_name",   "duration",       "has_video",
               "video_codec",  "video_profile", "pix_fmt",       "width",          "height",
               "fps_num",      "fps_den",       "video_bitrate", "rotation",       "has_audio",
               "audio_codec",  "sample_rate",   "channels",      "channel_layout", "audio_bitrate",
               "extra_streams"}));
  EXPECT_EQ(keys(doc["pool"][0]["transform"]),
            (V{"fit", "rotation", "flip_h", "flip_v", "zoom", "offset_x", "offset_y"}));
  EXPECT_EQ(keys(doc["settings"]), (V{"ripple_mode", "ripple_enabled"}));
  EXPECT_EQ(doc["version"], 1);
  std::string text = p.ToJson();
  EXPECT_NE(text.find("\n  \"next_id\""), std::string::npos);  // two-space indent
  EXPECT_NE(text.find("лекция 1.mp4"), std::string::npos);     // UTF-8, not \u escapes
}

namespace {

// One clip of the document {"tracks":[{"clips":[CLIP]}]} read back.
TClip ReadClip(const std::string& clip_json) {
  // The pool item is turned by 90 degrees so that a caller can tell an inherited transform from a
  // default one: a clip naming m1 without its own transform comes back with 90.
  TProject p;
  std::string error;
  std::string doc = R"({"pool":[{"id":"m1","path":"/a.mp4","transform":{"rotation":90}}],)"
                    R"("tracks":[{"id":"t1","kind":"video","clips":[)" +
                    clip_json + "]}]}";
  // A fatal ASSERT needs a function returning void, so a helper that returns a clip has to use
  // EXPECT.
  EXPECT_TRUE(p.FromJson(doc, error)) << error;
  EXPECT_EQ(p.tracks.size(), 2u);  // the legacy repair adds A1
  // Returned by value because the project, which holds the clip, is destroyed on return. The
  // repair adds its sound track after the video track, so index 0 is still the track from the
  // document.
  return *p.tracks[0]->clips.at(0);
}

}  // namespace

// Each case sets a few keys and expects defaults for the rest. A value of the wrong type is not
// converted: the string "1" and the boolean true both read as 0. Enum words are case-sensitive, so
// "PRECISE" falls back to Snap. Negative times become 0, while an opacity of 0 is valid and stays
// 0 instead of turning into the default 1.
TEST(ProjectFile, MissingAndWrongTypedClipKeysReadAsDefaults) {
  struct Case {
    const char* json;
    double src_in, tl_start, duration, volume, opacity;
    TEdgeMode edge_in;
    TClipKind kind;
    // Tells three situations apart: no media gives 0, media m1 without a transform key takes 90
    // from the pool item, and media m1 with an empty transform object gives 0. The presence of the
    // key decides, not its content.
    int rotation;
  } cases[] = {
      {R"({})", 0, 0, 0, 1, 1, TEdgeMode::Snap, TClipKind::Video, 0},
      {R"({"media":"m1"})", 0, 0, 0, 1, 1, TEdgeMode::Snap, TClipKind::Video, 90},
      {R"({"media":"m1","transform":{}})", 0, 0, 0, 1, 1, TEdgeMode::Snap, TClipKind::Video, 0},
      {R"({"src_in":"1","tl_start":true,"duration":[2],"volume":null,"opacity":"x"})", 0, 0, 0, 1,
       1, TEdgeMode::Snap, TClipKind::Video, 0},
      {R"({"src_in":2,"tl_start":1.5,"duration":3,"volume":0.5,"opacity":0})", 2, 1.5, 3, 0.5, 0,
       TEdgeMode::Snap, TClipKind::Video, 0},
      {R"({"edge_in":"precise","kind":"image"})", 0, 0, 0, 1, 1, TEdgeMode::Precise,
       TClipKind::Image, 0},
      {R"({"edge_in":"PRECISE","kind":"sound"})", 0, 0, 0, 1, 1, TEdgeMode::Snap, TClipKind::Video,
       0},
      {R"({"kind":"audio"})", 0, 0, 0, 1, 1, TEdgeMode::Snap, TClipKind::Video, 0},
      {R"({"kind":"black","edge_in":1})", 0, 0, 0, 1, 1, TEdgeMode::Snap, TClipKind::Black, 0},
      {R"({"src_in":-4,"tl_start":-1,"duration":-2})", 0, 0, 0, 1, 1, TEdgeMode::Snap,
       TClipKind::Video, 0},
  };
  for (const Case& c : cases) {
    TClip clip = ReadClip(c.json);
    EXPECT_EQ(clip.src_in, c.src_in) << c.json;
    EXPECT_EQ(clip.tl_start, c.tl_start) << c.json;
    EXPECT_EQ(clip.duration, c.duration) << c.json;
    EXPECT_EQ(clip.volume, c.volume) << c.json;
    EXPECT_EQ(clip.opacity, c.opacity) << c.json;
    EXPECT_EQ(clip.edge_in, c.edge_in) << c.json;
    EXPECT_EQ(clip.kind, c.kind) << c.json;
    EXPECT_EQ(clip.transform.rotation, c.rotation) << c.json;
  }
}

// A zoom must be above zero to be accepted, so 0 and -2 both read as 1. In the last case the
// unknown fit and the zoom given as a string each fall back separately, to Fit and 1.
TEST(ProjectFile, TransformZoomAndFitDefaults) {
  struct Case {
    const char* transform;
    double zoom;
    TFitMode fit;
  } cases[] = {{R"({"zoom":0})", 1, TFitMode::Fit},
               {R"({"zoom":-2})", 1, TFitMode::Fit},
               {R"({"zoom":2.5})", 2.5, TFitMode::Fit},
               {R"({"fit":"fill"})", 1, TFitMode::Fill},
               {R"({"fit":"stretch"})", 1, TFitMode::Stretch},
               {R"({"fit":"cover","zoom":"3"})", 1, TFitMode::Fit}};
  for (const Case& c : cases) {
    TClip clip = ReadClip(std::string(R"({"transform":)") + c.transform + "}");
    EXPECT_EQ(clip.transform.zoom, c.zoom) << c.transform;
    EXPECT_EQ(clip.transform.fit, c.fit) << c.transform;
  }
}

TEST(ProjectFile, TopLevelAndTrackDefaults) {
  TProject p;
  std::string error;
  // Three array entries give two tracks, because the bare 5 is skipped. "AUDIO" in capitals is not
  // recognised and reads as a video track. The third entry is a proper audio track, so no sound
  // track is added to the document. The unfamiliar version 7 does not stop the reading.
  ASSERT_TRUE(p.FromJson(R"({"version":7,"next_id":"9","master":[],"tracks":[{"kind":"AUDIO",)"
                         R"("muted":1,"solo":"yes","clips":{}},5,{"kind":"audio"}]})",
                         error));
  EXPECT_EQ(p.next_id, 1);
  EXPECT_FALSE(p.master.valid);
  ASSERT_EQ(p.tracks.size(), 2u);
  EXPECT_EQ(p.tracks[0]->kind, TTrackKind::Video);
  EXPECT_FALSE(p.tracks[0]->muted);
  EXPECT_FALSE(p.tracks[0]->solo);
  EXPECT_EQ(p.tracks[1]->kind, TTrackKind::Audio);
  EXPECT_EQ(p.ripple_mode, TRippleMode::Current);
  EXPECT_FALSE(p.ripple_enabled);
}

// A bad number costs only its own field: the master stays valid and keeps its rate of 25. The
// width 1e300 and height 99999999999 are too large and become 0, while the bitrate 12345678901234
// fits its wider field. The key "kind" occurs twice and the later value counts; "still" is no
// known word, hence Unknown.
TEST(ProjectFile, InfoNumbersOutOfRangeReadAsZero) {
  TProject p;
  std::string error;
  ASSERT_TRUE(p.FromJson(R"({"master":{"valid":true,"kind":"video","width":1e300,)"
                         R"("height":99999999999,"fps_num":25,"video_bitrate":12345678901234,)"
                         R"("duration":-5,"kind":"still"}})",
                         error));
  EXPECT_TRUE(p.master.valid);
  EXPECT_EQ(p.master.width, 0);
  EXPECT_EQ(p.master.height, 0);
  EXPECT_EQ(p.master.fps_num, 25);
  EXPECT_EQ(p.master.video_bitrate, 12345678901234LL);
  EXPECT_EQ(p.master.duration, 0);
  EXPECT_EQ(p.master.kind, TMediaKind::Unknown);
}

// A rotation reads as degrees counter-clockwise in 0..359, whichever way it was written.
TEST(ProjectFile, RotationReadsAsAQuarterTurnInRange) {
  TProject p;
  std::string error;
  ASSERT_TRUE(p.FromJson(R"({"master":{"valid":true,"kind":"video","rotation":-90}})", error));
  // -90 + 360 gives 270, and 450 - 360 gives 90 below.
  EXPECT_EQ(p.master.rotation, 270);
  ASSERT_TRUE(p.FromJson(R"({"master":{"valid":true,"kind":"video","rotation":450}})", error));
  EXPECT_EQ(p.master.rotation, 90);
}

// A file written before rotations were kept says so; one written now does not.
TEST(ProjectFile, AnOlderFileWithoutRotationsIsMarked) {
  TProject p;
  std::string error;
  ASSERT_TRUE(
      p.FromJson(R"({"master":{"valid":true,"kind":"video","has_video":true},"pool":[]})", error));
  // The mark depends on whether the key is there, not on its value: the next document has a
  // rotation of 0 and counts as known. The same project object is reused, so each reading has to
  // set the flag anew.
  EXPECT_TRUE(p.rotations_unknown);
  ASSERT_TRUE(p.FromJson(R"({"master":{"valid":true,"kind":"video","has_video":true,)"
                         R"("rotation":0},"pool":[]})",
                         error));
  EXPECT_FALSE(p.rotations_unknown);
  // Sound has no rotation to miss.
  ASSERT_TRUE(p.FromJson(R"({"pool":[{"id":"m1","path":"/a.m4a","info":{"valid":true,)"
                         R"("kind":"video","has_audio":true}}]})",
                         error));
  // The info says kind "video" but has no has_video, so it is the presence of a picture stream
  // that calls for a rotation, not the kind.
  EXPECT_FALSE(p.rotations_unknown);
  TProject fresh;
  BuildRichProject(fresh);
  ASSERT_TRUE(p.FromJson(fresh.ToJson(), error));
  EXPECT_FALSE(p.rotations_unknown);
}

// The older boolean ripple_all_tracks still selects the mode when true, but does not switch
// rippling on. A mode in the wrong case, or settings that are no object, leave Current and off.
TEST(ProjectFile, RippleSettingsIncludingTheOlderKey) {
  struct Case {
    const char* settings;
    TRippleMode mode;
    bool enabled;
  } cases[] = {
      {R"("settings":{"ripple_all_tracks":true})", TRippleMode::All, false},
      {R"("settings":{"ripple_mode":"all","ripple_enabled":true})", TRippleMode::All, true},
      {R"("settings":{"ripple_mode":"ALL"})", TRippleMode::Current, false},
      {R"("settings":{"ripple_all_tracks":false,"ripple_mode":"current"})", TRippleMode::Current,
       false},
      {R"("settings":5)", TRippleMode::Current, false}};
  for (const Case& c : cases) {
    TProject p;
    p.InitNew();
    std::string error;
    ASSERT_TRUE(p.FromJson(std::string("{") + c.settings + "}", error));
    EXPECT_EQ(p.ripple_mode, c.mode) << c.settings;
    EXPECT_EQ(p.ripple_enabled, c.enabled) << c.settings;
  }
}

TEST(ProjectFile, LegacyVideoOnlyProjectGainsLinkedSoundClips) {
  // Only c3 on V1 gains a sound partner: m2 of c4 has no sound, and c5 is black. On V2, c7 says
  // "audio" but sits on a video track, so it reads as a video clip and gains a partner as well.
  // That makes one sound clip on each of A1 and A2, placed after the existing tracks.
  std::string doc = R"({"next_id":10,"pool":[
      {"id":"m1","path":"/a.mp4","info":{"valid":true,"kind":"video","has_video":true,"has_audio":true}},
      {"id":"m2","path":"/b.mp4","info":{"valid":true,"kind":"video","has_video":true,"has_audio":false}}],
    "tracks":[
      {"id":"t2","name":"V1","kind":"video","clips":[
         {"id":"c3","media":"m1","src_in":1,"tl_start":0,"duration":2,"volume":0.5},
         {"id":"c4","media":"m2","tl_start":2,"duration":1},
         {"id":"c5","media":"m1","tl_start":3,"duration":1,"kind":"black"}]},
      {"id":"t6","name":"V2","kind":"video","clips":[
         {"id":"c7","media":"m1","tl_start":5,"duration":1,"kind":"audio"},
         {"id":"c8","media":"m9","tl_start":6,"duration":1}]}]})";
  TProject p;
  std::string error;
  ASSERT_TRUE(p.FromJson(doc, error)) << error;
  std::vector<std::string> names;
  for (const auto& t : p.tracks) names.push_back(t->name);
  ASSERT_EQ(names, (std::vector<std::string>{"V1", "V2", "A1", "A2"}));
  const TTrack& a1 = *p.tracks[2];
  const TTrack& a2 = *p.tracks[3];
  ASSERT_EQ(a1.Count(), 1);
  // The shared group is what links picture and sound. The partner also copies the volume 0.5 and
  // the source start 1 from its picture clip.
  EXPECT_EQ(a1.clips[0]->group, p.tracks[0]->clips[0]->group);
  EXPECT_EQ(a1.clips[0]->volume, 0.5);
  EXPECT_EQ(a1.clips[0]->src_in, 1);
  EXPECT_EQ(a1.clips[0]->kind, TClipKind::Audio);
  ASSERT_EQ(a2.Count(), 1);                                  // the missing item m9 is skipped
  EXPECT_EQ(p.tracks[1]->clips[0]->kind, TClipKind::Video);  // "audio" on a video track
  // Clips that gained no partner stay without a group, so nothing is tied to them by mistake.
  EXPECT_TRUE(p.tracks[0]->clips[1]->group.empty());
  EXPECT_TRUE(p.tracks[0]->clips[2]->group.empty());
}

// Saved while a sound file alone had set the parameters, a video added after it: the video
// gives the picture's parameters when the project is opened.
TEST(ProjectFile, ASoundOnlyMasterTakesTheFirstVideoOfThePoolOnLoad) {
  ScratchFolder folder;
  const std::string path = folder.File("old.ruko");
  std::ofstream(path) << R"({"next_id":3,
    "master":{"valid":true,"kind":"video","has_audio":true,"audio_codec":"mp3",
              "sample_rate":44100,"channels":1},
    "pool":[
      {"id":"m1","path":"/v.mp3","info":{"valid":true,"kind":"video","has_audio":true,
        "audio_codec":"mp3","sample_rate":44100,"channels":1}},
      {"id":"m2","path":"/a.mp4","info":{"valid":true,"kind":"video","has_video":true,
        "video_codec":"h264","width":320,"height":180,"fps_num":25,"fps_den":1,
        "has_audio":true,"audio_codec":"aac","sample_rate":48000,"channels":2}}]})";
  TProject p;
  std::string error;
  ASSERT_TRUE(p.LoadFromFile(path, error)) << error;
  EXPECT_TRUE(p.master.has_video);
  EXPECT_EQ(p.master.width, 320);
  // The whole info of the video is taken over, sound included: the codec changes from mp3 to aac.
  EXPECT_EQ(p.master.audio_codec, "aac");
  // This adjustment does not count as an edit, unlike the repair of a master rate, which does set
  // the mark.
  EXPECT_FALSE(p.Modified);
}

// An array is valid JSON, so the reading succeeds and clears pool and tracks, but with no keys to
// look at it leaves the counter and settings alone. The rich project uses All, which differs from
// the default Current, so a silent reset would be noticed.
TEST(ProjectFile, TextThatIsNoObjectOnlyEmptiesPoolAndTracks) {
  TProject p;
  BuildRichProject(p);
  int64_t next = p.next_id;
  std::string error;
  ASSERT_TRUE(p.FromJson("[1,2]", error));
  EXPECT_TRUE(p.pool.empty());
  EXPECT_TRUE(p.tracks.empty());
  EXPECT_EQ(p.next_id, next);
  EXPECT_EQ(p.ripple_mode, TRippleMode::All);
}

TEST(ProjectFile, LoadErrorsUseTheirMessagesAndKeepTheOpenProject) {
  ScratchFolder folder;
  TProject p;
  BuildRichProject(p);
  std::string before = p.ToJson();
  std::string error;
  EXPECT_FALSE(p.LoadFromFile(folder.File("нет.ruko"), error));
  EXPECT_EQ(error, "Файл проекта не найден: " + folder.File("нет.ruko"));

  // Unclosed nesting this deep would exhaust the stack of a parser that recurses without a limit.
  std::string deep(100000, '[');
  std::string garbage(50 * 1024 * 1024, '\x01');
  // Every seventh byte becomes one of the five characters from '{' to 0x7F: i = 0 gives '{', i = 7
  // gives '}' since 7 % 5 is 2.
  for (size_t i = 0; i < garbage.size(); i += 7) garbage[i] = static_cast<char>('{' + i % 5);
  // The explicit length in the last entry keeps the embedded zero byte from ending the string
  // early. Its 10 bytes are the nine characters of the text and the literal's own terminator.
  const std::string hostile[] = {"",
                                 "{",
                                 deep,
                                 garbage,
                                 "{\"pool\":[{\"path\":\"\xff\xfe\"}]}",
                                 "{\"next_id\":1e}",
                                 std::string("{\"a\":\"\0\"}", 10)};
  for (const std::string& text : hostile) {
    std::string path = folder.File("bad.ruko");
    WriteAll(path, text);
    EXPECT_FALSE(p.LoadFromFile(path, error)) << text.substr(0, 40);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    // The rest of the message differs from case to case.
    EXPECT_EQ(error.rfind("Не удалось прочитать проект: ", 0), 0u) << error;
    EXPECT_EQ(p.ToJson(), before);
  }
  EXPECT_FALSE(p.LoadFromFile(folder.File(""), error));  // a folder, not a file
}

TEST(ProjectFile, ABrokenFileIsDescribedInRussianWithLineAndColumn) {
  ScratchFolder folder;
  TProject p;
  BuildRichProject(p);
  std::string before = p.ToJson();
  struct TBroken {
    const char* name;
    std::string text;
    // Lines and columns count from 1, and a column counts characters, not bytes: in the third line
    // of the control character case the Cyrillic name takes three columns though it has six bytes,
    // which gives column 11. For a text cut short the position is one past the end: ten
    // characters, column 11.
    std::string detail;
  } cases[] = {
      {"a stray brace", "{\n  \"next_id\": }", "в строке 2, столбце 14: неожиданный знак «}»"},
      {"cut short", "{\"pool\": [",
       "в строке 1, столбце 11: текст обрывается, не все скобки закрыты"},
      {"a misspelt word", "{\"a\": tru}",
       "в строке 1, столбце 10: неизвестное слово (ожидались строка, "
       "число, true, false или null)"},
      {"a bad number", "{\"next_id\": 1.e}", "в строке 1, столбце 15: неверная запись числа"},
      {"a control character in a name", "{\n\n \"имя\": \"x\x01\"}",
       "в строке 3, столбце 11: неверная строка: недопустимый знак или нет закрывающей кавычки"},
      {"text after the end", "{} x", "в строке 1, столбце 4: лишний текст после конца документа"},
      {"an empty file", "", "в строке 1, столбце 1: файл пуст"},
  };
  for (const TBroken& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = folder.File("broken.ruko");
    WriteAll(path, c.text);
    std::string error;
    EXPECT_FALSE(p.LoadFromFile(path, error));
    EXPECT_EQ(error, "Не удалось прочитать проект: ошибка в JSON " + c.detail);
    EXPECT_EQ(p.ToJson(), before);
  }
}

// The brackets are balanced, so the text is well-formed and only its depth can be the ground for
// refusal. FromJson is called directly because this path does not go through a file.
TEST(ProjectFile, DeeplyNestedUndoSnapshotIsRefusedNotCrashing) {
  TProject p;
  std::string error;
  EXPECT_FALSE(p.FromJson(std::string(100000, '[') + std::string(100000, ']'), error));
  EXPECT_FALSE(error.empty());
}

namespace {

// Caps the size of files the whole process may write while it lives, so keep its scope to the one
// save under test.
struct FileSizeLimit {
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved);
    // Passing the limit raises SIGXFSZ, which by default ends the process. Once ignored, the write
    // fails with an error instead, which the save can report.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved;
    // Only the soft limit is lowered. The hard limit stays, so the destructor can raise the soft
    // one again without special rights.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
  }
  rlimit saved{};
};

}  // namespace

TEST(ProjectFile, FailedSaveLeavesThePreviousFileIntact) {
  ScratchFolder folder;
  std::string path = folder.File("keep.ruko");
  TProject p;
  BuildRichProject(p);
  std::string error;
  ASSERT_TRUE(p.SaveToFile(path, error));
  std::string good = ReadAll(path);
  TMediaItem* item = p.pool[0].get();
  // The extra clips make the new text far longer than the 1024 bytes allowed below, so the save is
  // bound to fail partway.
  for (int i = 0; i < 200; ++i) p.AddClip(p.tracks[0].get(), item, 0, 1, i);
  {
    FileSizeLimit full_disk(1024);  // the write stops short, as on a full disk
    EXPECT_FALSE(p.SaveToFile(path, error));
  }
  EXPECT_EQ(error.rfind("Не удалось сохранить проект: ", 0), 0u) << error;
  // The first save cleared the mark and the added clips set it again; a failed save must not clear
  // it.
  EXPECT_TRUE(p.Modified);
  EXPECT_EQ(p.FileName, path);
  EXPECT_EQ(ReadAll(path), good);
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(folder.File(""))) entries += e.exists();
  EXPECT_EQ(entries, 1u);  // no temporary file left behind

  // Created only after the entries were counted, otherwise the count would be 2. A folder standing
  // at the target path cannot be replaced by a file.
  std::filesystem::create_directory(folder.File("dir.ruko"));
  EXPECT_FALSE(p.SaveToFile(folder.File("dir.ruko"), error));
  EXPECT_EQ(error.rfind("Не удалось сохранить проект: ", 0), 0u);
  EXPECT_FALSE(p.SaveToFile(folder.File("no/such/folder/x.ruko"), error));
}

// What the loader would refuse is never written: the earlier file stays, and so do the
// project's name and its modified mark.
TEST(ProjectFile, SavingWhatTheLoaderRefusesKeepsTheEarlierFile) {
  // Each case spoils one value of a valid project. The rate 90000/1 is above 1000 frames per
  // second, and the start 1e12 is above 360000 seconds. The messages print such numbers in full,
  // without an exponent. The id c6 follows from the order in which BuildRichProject creates
  // things, so a change there may alter the expected text.
  struct Case {
    const char* what;
    std::function<void(TProject&)> spoil;
    std::string error;
  } cases[] = {
      {"rate", [](TProject& p) { p.master.fps_num = 90000, p.master.fps_den = 1; },
       "частота кадров проекта 90000 кадр/с вне разумных пределов (1–1000 кадр/с)"},
      {"clip", [](TProject& p) { p.tracks[0]->clips[0]->tl_start = 1e12; },
       "клип c6: начало на монтаже 1000000000000 с вне разумных пределов (0–360000 с)"},
  };
  for (const Case& c : cases) {
    ScratchFolder folder;
    const std::string path = folder.File("keep.ruko");
    TProject p;
    BuildRichProject(p);
    // The rate here, about 29.97, lies within 1 to 1000, so the first save passes and only the
    // spoiled value can make the later ones fail.
    p.SetMaster(RichInfo());
    std::string error;
    ASSERT_TRUE(p.SaveToFile(path, error)) << error;
    const std::string good = ReadAll(path);
    c.spoil(p);
    // The cases write straight into fields, so the mark is set by hand; the check below then shows
    // that the refused save left it standing.
    p.Modified = true;
    EXPECT_FALSE(p.SaveToFile(path, error)) << c.what;
    EXPECT_EQ(error, "Не удалось сохранить проект: " + c.error +
                         ". Такой файл проекта потом не открылся бы, поэтому прежний файл "
                         "оставлен как был.")
        << c.what;
    EXPECT_EQ(ReadAll(path), good) << c.what;
    EXPECT_TRUE(p.Modified) << c.what;
    // Saving under another name neither writes that file nor takes its name.
    EXPECT_FALSE(p.SaveToFile(folder.File("other.ruko"), error)) << c.what;
    EXPECT_FALSE(std::filesystem::exists(folder.File("other.ruko"))) << c.what;
    EXPECT_EQ(p.FileName, path) << c.what;
  }
}

// An earlier probe gave a variable-rate file its time base (90000/1) as its rate; a project with
// such a file as its master opens, the rate unknown, and is marked to be saved again.
TEST(ProjectFile, AMasterRateOfTheTimeBaseIsRepairedOnLoad) {
  ScratchFolder folder;
  TMediaInfo vfr = RichInfo();
  vfr.fps_num = 90000;
  vfr.fps_den = 1;
  TProject written;
  BuildRichProject(written);
  written.pool[0]->info = vfr;
  written.master = vfr;
  // Master and pool item now differ in duration, 0 against 12.345678, and the repair must still
  // recognise the master as coming from that item.
  written.master.duration = 0;
  // Written directly, because SaveToFile would refuse a project with this rate.
  WriteAll(folder.File("old.ruko"), written.ToJson());
  TProject p;
  std::string error;
  ASSERT_TRUE(p.LoadFromFile(folder.File("old.ruko"), error)) << error;
  EXPECT_EQ(p.master.fps_num, 0);
  EXPECT_EQ(p.master.fps_den, 0);
  EXPECT_EQ(p.master.width, 1920);
  EXPECT_EQ(p.pool[0]->info.fps_num, 0);
  EXPECT_EQ(p.pool[0]->info.video_codec, "h264");
  // The repaired values differ from those on disk, so the project asks to be saved. After that
  // save, the second load finds nothing to repair and stays unmodified.
  EXPECT_TRUE(p.Modified);
  ASSERT_TRUE(p.SaveToFile(folder.File("old.ruko"), error)) << error;
  TProject again;
  ASSERT_TRUE(again.LoadFromFile(folder.File("old.ruko"), error)) << error;
  EXPECT_FALSE(again.Modified);

  // A rate out of range that no pool item explains is still refused.
  written.pool[0]->info.width = 1280;
  // The pool item is now 1280 wide while the master is still 1920, so they no longer match and the
  // rate is not repaired.
  WriteAll(folder.File("foreign.ruko"), written.ToJson());
  EXPECT_FALSE(p.LoadFromFile(folder.File("foreign.ruko"), error));
  EXPECT_EQ(error,
            "Не удалось прочитать проект: частота кадров проекта 90000 кадр/с вне разумных "
            "пределов (1–1000 кадр/с)");
}

namespace {

// Freed memory is overwritten at once while it lives, so a reader that keeps using clips it
// has freed reads garbage and fails loudly instead of by luck.
struct PerturbFreedMemory {
  // With glibc, a nonzero value fills freed blocks with that byte and new ones with its
  // complement, for the whole process. Zero in the destructor turns this off again.
  PerturbFreedMemory() { mallopt(M_PERTURB, 0xa5); }
  ~PerturbFreedMemory() { mallopt(M_PERTURB, 0); }
};

// Builds a JSON array of one-second clips laid end to end: prefix "b" and count 2 give b0 starting
// at 0 and b1 at 1. All use m1; with_transform adds their own zoom of 3, otherwise they depend on
// the pool item.
std::string ClipList(const std::string& prefix, int count, bool with_transform) {
  std::string text;
  for (int i = 0; i < count; ++i)
    text += (i ? "," : "") + std::string("{\"id\":\"") + prefix + std::to_string(i) +
            "\",\"media\":\"m1\",\"duration\":1,\"tl_start\":" + std::to_string(i) +
            (with_transform ? ",\"transform\":{\"zoom\":3}" : "") + "}";
  return "[" + text + "]";
}

}  // namespace

TEST(ProjectFile, RepeatedKeysReplaceTheEarlierValueCleanly) {
  const std::string pool =
      "\"next_id\":100,\"pool\":[{\"id\":\"m1\",\"path\":\"/a.mp4\",\"transform\":{\"zoom\":2}}]";
  struct Case {
    std::string text;
    std::vector<std::string> track_ids;
    std::vector<std::string> clip_ids;  // of the first track
    double zoom;                        // of its first clip
  };
  // In each case a later key replaces an earlier one: the whole track list, then the clips of the
  // first track, then the clips of the second track and the pool. The long lists come first, so
  // many clips are discarded. In the last case the pool is replaced after the tracks were read;
  // its new m1 has no zoom, and the expected 1 instead of 2 shows that clips take their transform
  // from the final pool.
  const Case cases[] = {
      {"{" + pool + ",\"tracks\":[{\"id\":\"t1\",\"clips\":" + ClipList("a", 50, false) +
           "}],\"tracks\":[{\"id\":\"t2\",\"clips\":" + ClipList("b", 2, false) + "}]}",
       {"t2"},
       {"b0", "b1"},
       2},
      {"{" + pool + ",\"tracks\":[{\"id\":\"t1\",\"clips\":" + ClipList("a", 50, false) +
           ",\"clips\":" + ClipList("c", 1, true) +
           "},{\"id\":\"t2\",\"clips\":" + ClipList("d", 3, false) + "}]}",
       {"t1", "t2"},
       {"c0"},
       3},
      {"{" + pool + ",\"tracks\":[{\"id\":\"t1\",\"clips\":" + ClipList("a", 2, false) +
           "},{\"id\":\"t2\",\"clips\":" + ClipList("d", 40, false) + ",\"clips\":" +
           ClipList("e", 1, false) + "}],\"pool\":[{\"id\":\"m1\",\"path\":\"/b.mp4\"}]}",
       {"t1", "t2"},
       {"a0", "a1"},
       1},
  };
  PerturbFreedMemory perturb;
  for (const Case& c : cases) {
    TProject p;
    std::string error;
    ASSERT_TRUE(p.FromJson(c.text, error)) << error;
    std::vector<std::string> tracks;
    for (const auto& track : p.tracks)  // the reader adds sound tracks to a video-only file
      if (track->kind == TTrackKind::Video) tracks.push_back(track->id);
    EXPECT_EQ(tracks, c.track_ids);
    ASSERT_FALSE(p.tracks.empty());
    std::vector<std::string> clips;
    for (const auto& clip : p.tracks[0]->clips) clips.push_back(clip->id);
    EXPECT_EQ(clips, c.clip_ids);
    ASSERT_FALSE(p.tracks[0]->clips.empty());
    EXPECT_EQ(p.tracks[0]->clips[0]->transform.zoom, c.zoom);
    // Writing the result and reading it again must change nothing, so no trace of the replaced
    // values is left behind.
    TProject again;
    ASSERT_TRUE(again.FromJson(p.ToJson(), error));
    EXPECT_EQ(again.ToJson(), p.ToJson());
  }
}
