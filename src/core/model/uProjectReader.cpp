/*
 * Turns JSON text into model records while it is being parsed, building no tree on the way. RunSax
 * feeds the parser's events to TProjectSax, which keeps a stack with one frame per open object or
 * array. A scalar goes to the field setter chosen by the top frame's kind, under the key read
 * last. Opening a container creates or resets the record it fills, and closing one settles what
 * depends on several keys. Both entry points share this handler, one for a whole document and one
 * for a single info object, and on failure neither hands out half-read data.
 */
#include "model/uProjectReader.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "base/uAppTypes.h"

namespace {

using TJson = nlohmann::json;

// One scalar as the parser reports it.
struct TScalar {
  // BigUnsigned is an integer above the int64_t range; its value is kept in f, so only ReadDouble
  // can use it.
  enum TKind { Null, Bool, Int, BigUnsigned, Float, String } kind = Null;
  bool b = false;
  int64_t i = 0;
  double f = 0;
  std::string_view s;
};

void ReadBool(const TScalar& v, bool& out) {
  if (v.kind == TScalar::Bool) out = v.b;
}
void ReadInt64(const TScalar& v, int64_t& out) {
  if (v.kind == TScalar::Int) out = v.i;
}
// A number outside the 32-bit range is ignored rather than cut down: 3000000000 leaves out as it
// was.
void ReadInt32(const TScalar& v, int32_t& out) {
  if (v.kind == TScalar::Int && v.i >= std::numeric_limits<int32_t>::min() &&
      v.i <= std::numeric_limits<int32_t>::max())
    out = static_cast<int32_t>(v.i);
}
void ReadDouble(const TScalar& v, double& out) {
  // Whole numbers count as doubles too, since a writer may store 2.0 as 2. NAN stands for "not a
  // number here" and fails the finite test below, which leaves out unchanged.
  double value = v.kind == TScalar::Int ? static_cast<double>(v.i)
                 : v.kind == TScalar::BigUnsigned || v.kind == TScalar::Float ? v.f
                                                                              : NAN;
  if (std::isfinite(value)) out = value;
}
// Times and lengths cannot be negative; a damaged file's negative value reads as 0.
void ReadNonNegative(const TScalar& v, double& out) {
  ReadDouble(v, out);
  if (out < 0) out = 0;
}
void ReadString(const TScalar& v, std::string& out) {
  if (v.kind == TScalar::String) out.assign(v.s);
}

// Unknown keys fall through the whole chain and are ignored, so extra members in a file do no
// harm.
void SetInfoField(TMediaInfo& info, std::string_view key, const TScalar& v) {
  std::string text;
  if (key == "valid")
    ReadBool(v, info.valid);
  else if (key == "kind") {
    // The kind is assigned whatever the value's type was: a value that is not a string reaches
    // MediaKindFromName as empty text.
    ReadString(v, text);
    info.kind = MediaKindFromName(text);
  } else if (key == "format_name")
    ReadString(v, info.format_name);
  else if (key == "duration")
    ReadNonNegative(v, info.duration);
  else if (key == "has_video")
    ReadBool(v, info.has_video);
  else if (key == "video_codec")
    ReadString(v, info.video_codec);
  else if (key == "video_profile")
    ReadString(v, info.video_profile);
  else if (key == "pix_fmt")
    ReadString(v, info.pix_fmt);
  else if (key == "width")
    ReadInt32(v, info.width);
  else if (key == "height")
    ReadInt32(v, info.height);
  else if (key == "fps_num")
    ReadInt32(v, info.fps_num);
  else if (key == "fps_den")
    ReadInt32(v, info.fps_den);
  else if (key == "video_bitrate")
    ReadInt64(v, info.video_bitrate);
  else if (key == "rotation") {
    ReadInt32(v, info.rotation);
    // Brings any angle into 0..359. The % operator keeps the sign in C++, hence the added turn:
    // -90 gives -90 + 360 = 270, and 450 gives 90 + 360 = 450, then 90.
    info.rotation = ((info.rotation % 360) + 360) % 360;
  } else if (key == "has_audio")
    ReadBool(v, info.has_audio);
  else if (key == "audio_codec")
    ReadString(v, info.audio_codec);
  else if (key == "sample_rate")
    ReadInt32(v, info.sample_rate);
  else if (key == "channels")
    ReadInt32(v, info.channels);
  else if (key == "channel_layout")
    ReadString(v, info.channel_layout);
  else if (key == "audio_bitrate")
    ReadInt64(v, info.audio_bitrate);
  else if (key == "extra_streams")
    ReadInt32(v, info.extra_streams);
}

void SetTransformField(TClipTransform& t, std::string_view key, const TScalar& v) {
  if (key == "fit") {
    std::string fit;
    ReadString(v, fit);
    // Any text but "fill" and "stretch", and any value that is not a string, selects Fit.
    t.fit = fit == "fill" ? TFitMode::Fill : fit == "stretch" ? TFitMode::Stretch : TFitMode::Fit;
  } else if (key == "rotation") {
    // Starts from 0, so a value that is not a 32-bit integer sets the rotation to 0 instead of
    // keeping the earlier one. Unlike the media info's rotation, the angle is not reduced to one
    // turn here.
    int32_t rotation = 0;
    ReadInt32(v, rotation);
    t.rotation = rotation;
  } else if (key == "flip_h")
    ReadBool(v, t.flip_h);
  else if (key == "flip_v")
    ReadBool(v, t.flip_v);
  else if (key == "zoom")
    ReadDouble(v, t.zoom);
  else if (key == "offset_x")
    ReadDouble(v, t.offset_x);
  else if (key == "offset_y")
    ReadDouble(v, t.offset_y);
}

// Unlike the Read functions this gives a result for every input: anything but the string "precise"
// becomes Snap.
TEdgeMode EdgeFrom(const TScalar& v) {
  return v.kind == TScalar::String && v.s == "precise" ? TEdgeMode::Precise : TEdgeMode::Snap;
}

TClipKind ClipKindFrom(const TScalar& v) {
  if (v.kind != TScalar::String) return TClipKind::Video;
  if (v.s == "image") return TClipKind::Image;
  if (v.s == "black") return TClipKind::Black;
  if (v.s == "audio") return TClipKind::Audio;
  return TClipKind::Video;
}

void SetClipField(TClip& clip, std::string_view key, const TScalar& v) {
  if (key == "id")
    ReadString(v, clip.id);
  else if (key == "media")
    ReadString(v, clip.media);
  else if (key == "src_in")
    ReadNonNegative(v, clip.src_in);
  else if (key == "tl_start")
    ReadNonNegative(v, clip.tl_start);
  else if (key == "duration")
    ReadNonNegative(v, clip.duration);
  else if (key == "edge_in")
    clip.edge_in = EdgeFrom(v);
  else if (key == "edge_out")
    clip.edge_out = EdgeFrom(v);
  else if (key == "kind")
    clip.kind = ClipKindFrom(v);
  else if (key == "group")
    ReadString(v, clip.group);
  else if (key == "volume")
    ReadDouble(v, clip.volume);
  else if (key == "opacity")
    ReadDouble(v, clip.opacity);
  else if (key == "fade_in")
    ReadNonNegative(v, clip.fade_in);
  else if (key == "fade_out")
    ReadNonNegative(v, clip.fade_out);
}

// Handles only a track's scalar members; its "clips" array is opened by StartArray.
void SetTrackField(TTrack& track, std::string_view key, const TScalar& v) {
  if (key == "id")
    ReadString(v, track.id);
  else if (key == "name")
    ReadString(v, track.name);
  else if (key == "kind")
    track.kind =
        v.kind == TScalar::String && v.s == "audio" ? TTrackKind::Audio : TTrackKind::Video;
  else if (key == "muted")
    ReadBool(v, track.muted);
  else if (key == "solo")
    ReadBool(v, track.solo);
}

void SetPoolField(TMediaItem& item, std::string_view key, const TScalar& v) {
  if (key == "id")
    ReadString(v, item.id);
  else if (key == "path")
    ReadString(v, item.path);
  else if (key == "normalized_path")
    ReadString(v, item.normalized_path);
  else if (key == "size") {
    ReadInt64(v, item.file_size);
    if (item.file_size < 0) item.file_size = 0;
  }
}

}  // namespace

namespace {

// The place in the document a frame stands for, which decides what its keys mean. Everything
// inside a Skip frame becomes Skip as well, so an unknown subtree is consumed without touching a
// record.
enum class TFrame {
  Root,
  Info,
  Transform,
  Settings,
  PoolArray,
  PoolItem,
  TracksArray,
  Track,
  ClipsArray,
  Clip,
  Skip
};

struct TFrameState {
  TFrame kind = TFrame::Skip;
  void* target = nullptr;  // the record this frame fills
  std::string key;         // the member being read (objects only)
  // Track frames: how many clips without a transform were listed when the track began, so a
  // repeated "clips" key can drop exactly the entries of the clips it frees.
  size_t clips_mark = 0;
  bool has_rotation = false;  // Info frames: the object listed a rotation
};

// Ripple settings are combined when their object ends, whatever the key order was.
struct TSettingsText {
  std::string mode;
  bool all_tracks = false;
  bool enabled = false;
};

// Parser callbacks that return false stop the parse. A frame's target is a plain pointer into the
// document or the info object, so those must outlive the handler.
class TProjectSax : public nlohmann::json_sax<TJson> {
 public:
  // Exactly one of the two pointers is set. With info_only the outermost object becomes an Info
  // frame and no Root frame is ever pushed, so the branches that use document_ are not reached.
  TProjectSax(TProjectDocument* document, TMediaInfo* info_only)
      : document_(document), info_only_(info_only) {}

  std::string error;

  bool null() override { return Value(TScalar{}); }
  bool boolean(bool value) override {
    TScalar v;
    v.kind = TScalar::Bool;
    v.b = value;
    return Value(v);
  }
  bool number_integer(number_integer_t value) override {
    TScalar v;
    v.kind = TScalar::Int;
    v.i = value;
    return Value(v);
  }
  bool number_unsigned(number_unsigned_t value) override {
    TScalar v;
    // The parser reports non-negative integers here and negative ones through number_integer.
    // Folding both into Int lets the readers test a single kind; 9223372036854775807 is the
    // largest that fits.
    if (value <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      v.kind = TScalar::Int;
      v.i = static_cast<int64_t>(value);
    } else {
      v.kind = TScalar::BigUnsigned;
      v.f = static_cast<double>(value);
    }
    return Value(v);
  }
  bool number_float(number_float_t value, const string_t&) override {
    TScalar v;
    v.kind = TScalar::Float;
    v.f = value;
    return Value(v);
  }
  bool string(string_t& value) override {
    TScalar v;
    v.kind = TScalar::String;
    // Only a view of the parser's own string, good for the length of this callback; ReadString
    // copies the text.
    v.s = value;
    return Value(v);
  }
  // Treated like null, so the typed readers leave their fields alone.
  bool binary(binary_t&) override { return Value(TScalar{}); }
  bool key(string_t& value) override {
    frames_.back().key = value;
    // Set by the key alone, so "transform": null also counts as having a transform and keeps the
    // clip out of clips_without_transform.
    if (frames_.back().kind == TFrame::Clip && value == "transform") clip_has_transform_ = true;
    return true;
  }
  // The depth is tested before the push. A refusal returns false with error set but parse_failed
  // clear, which makes RunSax report the message without a line and column.
  bool start_object(std::size_t) override { return DepthAllowed() && StartObject(); }
  bool end_object() override { return End(); }
  bool start_array(std::size_t) override { return DepthAllowed() && StartArray(); }
  bool end_array() override { return End(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& e) override {
    error = e.what();
    error_position = position;
    parse_failed = true;
    return false;
  }
  bool parse_failed = false;  // the text is not JSON (as opposed to refused content)
  size_t error_position = 0;  // bytes read when the parser gave up

 private:
  bool Value(const TScalar& v);
  bool StartObject();
  bool StartArray();
  bool End();
  // Our documents are a few levels deep; a hostile file's thousands of levels are refused.
  bool DepthAllowed() {
    // The check runs before a frame is added, so 256 open containers are accepted and the 257th is
    // refused.
    if (frames_.size() < kMaxDepth) return true;
    error = "слишком глубокая вложенность JSON";
    return false;
  }

  static constexpr size_t kMaxDepth = 256;
  void Push(TFrame kind, void* target = nullptr) {
    TFrameState frame;
    frame.kind = kind;
    frame.target = target;
    frames_.push_back(std::move(frame));
  }
  // The reference lasts only until the next Push, which may move the vector's elements.
  TFrameState& Top() { return frames_.back(); }

  TProjectDocument* document_;  // null when reading a single info object
  TMediaInfo* info_only_;
  // The last frame is the innermost open container. The parser pairs starts with ends, so each
  // Push is undone by one End.
  std::vector<TFrameState> frames_;
  TSettingsText settings_;
  // One flag for the whole handler is enough because clips never nest: it is cleared when a clip
  // starts and read when that clip ends.
  bool clip_has_transform_ = false;
};

bool TProjectSax::Value(const TScalar& v) {
  if (frames_.empty()) return true;  // a document that is a bare value
  TFrameState& top = Top();
  switch (top.kind) {
    case TFrame::Info:
      SetInfoField(*static_cast<TMediaInfo*>(top.target), top.key, v);
      // Noted for any value type, since what matters at the end of the object is whether the key
      // was listed.
      if (top.key == "rotation") top.has_rotation = true;
      break;
    case TFrame::Transform:
      SetTransformField(*static_cast<TClipTransform*>(top.target), top.key, v);
      break;
    case TFrame::PoolItem:
      SetPoolField(*static_cast<TMediaItem*>(top.target), top.key, v);
      break;
    case TFrame::Track:
      SetTrackField(*static_cast<TTrack*>(top.target), top.key, v);
      break;
    case TFrame::Clip:
      SetClipField(*static_cast<TClip*>(top.target), top.key, v);
      break;
    case TFrame::Root:
      if (top.key == "next_id") ReadInt64(v, document_->next_id);
      break;
    case TFrame::Settings:
      if (top.key == "ripple_mode")
        ReadString(v, settings_.mode);
      else if (top.key == "ripple_all_tracks")
        ReadBool(v, settings_.all_tracks);
      else if (top.key == "ripple_enabled")
        ReadBool(v, settings_.enabled);
      break;
    default:
      break;  // scalars inside arrays of records, or skipped subtrees
  }
  return true;
}

bool TProjectSax::StartObject() {
  if (frames_.empty()) {
    // The outermost object has no key, so the mode alone decides what it fills.
    if (info_only_) {
      *info_only_ = TMediaInfo{};
      Push(TFrame::Info, info_only_);
    } else {
      document_->is_object = true;
      Push(TFrame::Root);
    }
    return true;
  }
  TFrameState& top = Top();
  if (top.kind == TFrame::Root && top.key == "master") {
    // Starting from defaults keeps a repeated key from mixing values of the earlier object with
    // the later one.
    document_->master = TMediaInfo{};
    Push(TFrame::Info, &document_->master);
  } else if (top.kind == TFrame::Root && top.key == "settings") {
    document_->has_settings = true;
    // Forgets the texts of an earlier "settings" object; the combined result is written to the
    // document only in End.
    settings_ = TSettingsText{};
    Push(TFrame::Settings);
  } else if (top.kind == TFrame::PoolItem && (top.key == "info" || top.key == "transform")) {
    auto* item = static_cast<TMediaItem*>(top.target);
    if (top.key == "info") {
      item->info = TMediaInfo{};
      Push(TFrame::Info, &item->info);
    } else {
      item->transform = TClipTransform{};
      Push(TFrame::Transform, &item->transform);
    }
  } else if (top.kind == TFrame::Clip && top.key == "transform") {
    auto* clip = static_cast<TClip*>(top.target);
    clip->transform = TClipTransform{};
    Push(TFrame::Transform, &clip->transform);
  } else if (top.kind == TFrame::PoolArray) {
    // Records are held by unique_ptr, so the raw target stays valid while the vector grows.
    document_->pool.push_back(std::make_unique<TMediaItem>());
    Push(TFrame::PoolItem, document_->pool.back().get());
  } else if (top.kind == TFrame::TracksArray) {
    document_->tracks.push_back(std::make_unique<TTrack>());
    Push(TFrame::Track, document_->tracks.back().get());
    // Top() is called again because Push may have reallocated frames_ and left the reference top
    // dangling. The mark must be taken before any clip of this track ends.
    Top().clips_mark = document_->clips_without_transform.size();
  } else if (top.kind == TFrame::ClipsArray) {
    auto* track = static_cast<TTrack*>(top.target);
    track->clips.push_back(std::make_unique<TClip>());
    clip_has_transform_ = false;
    Push(TFrame::Clip, track->clips.back().get());
  } else {
    // An object in an unexpected place still needs a frame, or its end would pop its parent's.
    Push(TFrame::Skip);
  }
  return true;
}

bool TProjectSax::StartArray() {
  if (frames_.empty()) {
    Push(TFrame::Skip);
    return true;
  }
  TFrameState& top = Top();
  if (top.kind == TFrame::Root && top.key == "pool") {
    // Emptied so that a repeated "pool" key replaces the earlier list instead of adding to it.
    document_->pool.clear();
    Push(TFrame::PoolArray);
  } else if (top.kind == TFrame::Root && top.key == "tracks") {
    // A repeated key replaces the earlier one, as a JSON object reader keeps the last value;
    // nothing may keep pointing at the clips it frees.
    document_->clips_without_transform.clear();
    document_->tracks.clear();
    Push(TFrame::TracksArray);
  } else if (top.kind == TFrame::Track && top.key == "clips") {
    // Every clip listed since this track began belongs to it.
    document_->clips_without_transform.resize(top.clips_mark);
    // For example, with 3 entries at the track's start and 2 added by an earlier "clips" list, the
    // resize above goes back to 3 before those clips are destroyed here.
    static_cast<TTrack*>(top.target)->clips.clear();
    // The array frame carries the track as its target, so that StartObject knows where to add each
    // clip.
    Push(TFrame::ClipsArray, top.target);
  } else {
    Push(TFrame::Skip);
  }
  return true;
}

bool TProjectSax::End() {
  // Moved out before the pop, which destroys the frame; the tests below still need its kind,
  // target and flag.
  TFrameState ended = std::move(frames_.back());
  frames_.pop_back();
  if (ended.kind == TFrame::Transform) {
    auto* transform = static_cast<TClipTransform*>(ended.target);
    // Checked once the object is complete, so zoom ends up positive whatever the file listed.
    if (transform->zoom <= 0) transform->zoom = 1;
  } else if (ended.kind == TFrame::Clip && !clip_has_transform_) {
    document_->clips_without_transform.push_back(static_cast<TClip*>(ended.target));
  } else if (ended.kind == TFrame::Info && document_ && !ended.has_rotation &&
             static_cast<TMediaInfo*>(ended.target)->has_video) {
    document_->rotations_missing = true;
  } else if (ended.kind == TFrame::Settings) {
    // Either form selects All: "ripple_mode": "all" or "ripple_all_tracks": true. Any other mode
    // text without the flag gives Current.
    document_->ripple_mode =
        settings_.mode == "all" || settings_.all_tracks ? TRippleMode::All : TRippleMode::Current;
    document_->ripple_enabled = settings_.enabled;
  }
  return true;
}

// What went wrong, in words, from the parser's English message.
std::string JsonFaultText(std::string_view text, const std::string& message) {
  // Looked at first, because the parser would describe blank text merely as an unexpected end of
  // input.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return "файл пуст";
  auto has = [&](const char* part) { return message.find(part) != std::string::npos; };
  // Must come before the "expected end of input" test below: that phrase is contained in
  // "unexpected end of input", so the other order would report cut-off text as surplus text.
  if (has("unexpected end of input")) return "текст обрывается, не все скобки закрыты";
  if (has("invalid string"))
    return "неверная строка: недопустимый знак или нет закрывающей кавычки";
  if (has("invalid number")) return "неверная запись числа";
  if (has("expected end of input")) return "лишний текст после конца документа";
  if (has("invalid literal"))
    return "неизвестное слово (ожидались строка, число, true, false или null)";
  size_t quote = message.find("unexpected '");
  if (quote != std::string::npos) {
    // 12 is the length of "unexpected '", so from points at the first character inside the quotes.
    size_t from = quote + 12;
    size_t to = message.find('\'', from);
    if (to != std::string::npos)
      return "неожиданный знак «" + message.substr(from, to - from) + "»";
  }
  return "текст не является документом JSON";
}

// "в строке 3, столбце 14" of the byte the parser stopped at (columns count characters).
std::string JsonFaultPlace(std::string_view text, size_t position) {
  size_t end = std::min(position > 0 ? position - 1 : 0, text.size());
  int line = 1, column = 1;
  for (size_t i = 0; i < end; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      // UTF-8 continuation bytes have the form 10xxxxxx and are not counted, so a two-byte
      // Cyrillic letter advances the column by one.
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return InvariantFormat("в строке %d, столбце %d", line, column);
}

[[nodiscard]] bool RunSax(std::string_view text, TProjectSax& sax, std::string& error) {
  bool ok = false;
  try {
    // Without further arguments the parser also demands that nothing but white space follows the
    // document.
    ok = TJson::sax_parse(text.begin(), text.end(), &sax);
  } catch (const std::exception& e) {
    // An exception, such as a failed allocation in a callback, becomes an ordinary error;
    // parse_failed stays clear, so its text is passed on without a place.
    sax.error = e.what();
  }
  if (ok) return true;
  if (sax.parse_failed)
    error = "ошибка в JSON " + JsonFaultPlace(text, sax.error_position) + ": " +
            JsonFaultText(text, sax.error);
  else
    error = sax.error.empty() ? "ошибка разбора JSON" : sax.error;
  return false;
}

}  // namespace

bool ReadProjectDocument(std::string_view text, TProjectDocument& document, std::string& error) {
  document = TProjectDocument{};
  TProjectSax sax(&document, nullptr);
  if (RunSax(text, sax, error)) return true;
  // Drops the records built before the fault, along with the raw clip pointers that refer to them.
  document = TProjectDocument{};
  return false;
}

bool ReadMediaInfoText(std::string_view text, TMediaInfo& info, std::string& error) {
  // Read into a local first, so the caller's info stays untouched when the text is refused.
  TMediaInfo read;
  TProjectSax sax(nullptr, &read);
  if (!RunSax(text, sax, error)) return false;
  info = read;
  return true;
}
