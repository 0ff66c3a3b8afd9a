/*
 * Runs one embedded mpv instance: starts it with fixed options, sends it commands and properties,
 * and turns its queued events into stored state and callbacks. StartPlayer needs the library
 * loaded first and creates handle_, without which commands return an error code and setters send
 * nothing. Playback data flows back only through PollEvents. A load therefore completes there:
 * LoadEdit queues the file, and the later file-loaded event makes AttachAudio add the sound files
 * and ApplyAudioGraph set their levels. Several setters remember the last value sent, so that a
 * repeat costs mpv nothing.
 */
#include "preview/uMpvPlayer.h"

#include <clocale>
#include <cmath>

#include "base/uAppTypes.h"
#include "preview/uMpvApi.h"

namespace {

// Passed to observe_property as reply ids; HandlePropertyChange tells the properties apart by name
// and format, not by these.
enum TReplyId : uint64_t { kReplyTimePos = 1, kReplyDuration = 2, kReplyPause = 3 };

// Wine is never the host on this platform; the Wine rules stay for a Windows build.
bool DetectWine() { return false; }

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return std::string();
  size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

// The panel must outlive the player, because Shutdown, also run by the destructor, still calls it
// to stop the timer. A null panel is tolerated, but StartPlayer then fails in QueryWindow.
TMpvPlayer::TMpvPlayer(TPlayerPanel* panel) : panel_(panel), on_wine_(DetectWine()) {}

TMpvPlayer::~TMpvPlayer() { Shutdown(); }

// mpv_destroy only detaches: mpv's core and video threads go on and may still draw into the
// panel's window after the caller has destroyed it, which kills the program when a window is
// closed right after it appeared. mpv_terminate_destroy returns once they have stopped.
void TMpvPlayer::Shutdown() {
  std::lock_guard<std::mutex> guard(life_lock_);
  // Set even when nothing was started, so a StartPlayer that gets the lock afterwards refuses
  // instead of opening mpv on a window about to go.
  shut_down_ = true;
  if (panel_) panel_->SetEventTimer(false);
  // A second call ends here, as when the destructor follows an explicit Shutdown.
  if (!handle_) return;
  mpv_handle* handle = handle_;
  // Cleared before the blocking destroy and before Log, so a handler that calls back into the
  // player finds no handle. OnLog runs here with life_lock_ held, and the mutex is not recursive:
  // a handler must not call StartPlayer or Shutdown.
  handle_ = nullptr;
  started_ = false;
  Log("плеер: закрываю mpv с ожиданием");
  MpvApi().terminate_destroy(handle);
  Log("плеер: закрыт");
}

void TMpvPlayer::Log(const std::string& text) {
  if (OnLog) OnLog(this, "ruko", "info", text);
}

// Succeeds with either a non-zero window id or windowless set. In the windowless case wid has no
// meaning and SetStartOptions does not pass it on. A missing panel counts as one not yet created.
bool TMpvPlayer::QueryWindow(uint64_t& wid, bool& windowless, std::string& message) {
  TPanelHandle result = panel_ ? panel_->NativeWindowId(wid) : TPanelHandle::NotCreated;
  windowless = result == TPanelHandle::NoWindow;
  switch (result) {
    case TPanelHandle::NoWindow:
      return true;
    case TPanelHandle::Ok:
      // An Ok result with id 0 is still a failure, reported like ZeroHandle.
      if (wid != 0) return true;
      message = "Не удалось получить HWND панели предпросмотра.";
      return false;
    case TPanelHandle::NotCreated:
      message = "Панель предпросмотра ещё не создана.";
      return false;
    case TPanelHandle::ZeroHandle:
      message = "Не удалось получить HWND панели предпросмотра.";
      return false;
    case TPanelHandle::Unsupported:
      break;
  }
  message = "Не удалось получить окно для встраивания видео: виджетсет не поддерживается.";
  return false;
}

// The fixed option table. gpu-sw lets vo=gpu run on a software OpenGL renderer (virtual
// machines, remote desktops, Xvfb); without it such machines get no preview at all.
void TMpvPlayer::SetStartOptions(uint64_t wid, bool windowless) {
  const TMpvFunctions& api = MpvApi();
  auto set = [&](const char* name, const std::string& value) {
    api.set_option_string(handle_, name, value.c_str());
  };
  set("config", "no");
  set("terminal", "no");
  set("ytdl", "no");
  // Without a window the null output takes the place of both wid and the gpu output.
  if (windowless) {
    set("vo", "null");
  } else {
    set("wid", InvariantFormat("%llu", static_cast<unsigned long long>(wid)));
    set("vo", "gpu");
  }
  set("gpu-sw", "yes");
  if (on_wine_) set("gpu-api", "opengl");
  // Remembered as well as sent, so SetHwdec can recognise a request for the mode already in force.
  hwdec_ = on_wine_ ? "no" : "auto-safe";
  set("hwdec", hwdec_);
  set("icc-profile-auto", "no");
  set("keep-open", "always");
  set("idle", "yes");
  set("pause", "yes");
  set("force-window", "yes");
  set("osc", "no");
  set("osd-level", "0");
  set("input-default-bindings", "no");
  set("input-vo-keyboard", "no");
  set("input-cursor", "no");
  set("audio-display", "no");
  set("hr-seek", "yes");
  // The edit's picture filter turns every source as the assembled file shows it; mpv turning
  // a source by its own rotation as well would turn it twice.
  set("video-rotate", "no");
  set("volume-max", "200");
}

bool TMpvPlayer::StartPlayer(std::string& message) {
  message.clear();
  // A start on another thread and a shutdown never overlap: the shutdown waits for the start.
  std::lock_guard<std::mutex> guard(life_lock_);
  if (shut_down_) {
    message = "Плеер уже закрыт.";
    return false;
  }
  // Starting twice is harmless: the running instance is kept and its options stay as they were.
  if (handle_) return true;
  if (!MpvLibraryLoaded()) {
    message = "libmpv не загружена.";
    return false;
  }
  uint64_t wid = 0;
  bool windowless = false;
  if (!QueryWindow(wid, windowless, message)) return false;
  // libmpv refuses to work under any other numeric locale.
  std::setlocale(LC_NUMERIC, "C");
  const TMpvFunctions& api = MpvApi();
  handle_ = api.create();
  if (!handle_) {
    message = std::string("mpv_create вернул пустой указатель.\n") +
              "Обычная причина — числовая локаль процесса не C: libmpv это не поддерживает. " +
              "Реже — нехватка памяти или несовместимая версия библиотеки.";
    return false;
  }
  // The options go in between create and initialize, because mpv reads some of them, such as
  // config, only while initializing.
  SetStartOptions(wid, windowless);
  int code = api.initialize(handle_);
  if (code < 0) {
    message = std::string("mpv_initialize: ") + api.error_string(code);
    // The half-made instance is destroyed and the handle cleared, so other methods see no player
    // and a later StartPlayer can try again.
    api.terminate_destroy(handle_);
    handle_ = nullptr;
    return false;
  }
  api.request_log_messages(handle_, "warn");
  // The formats requested here must match those HandlePropertyChange checks; a value in another
  // format would be ignored there.
  api.observe_property(handle_, kReplyTimePos, "time-pos", kMpvFormatDouble);
  api.observe_property(handle_, kReplyDuration, "duration", kMpvFormatDouble);
  api.observe_property(handle_, kReplyPause, "pause", kMpvFormatFlag);
  // Events are read only when the timer calls PollEvents, so it starts once there is a working
  // instance to poll.
  if (panel_) panel_->SetEventTimer(true);
  started_ = true;
  return true;
}

// Joins the entries with semicolons in playing order, each with its start and length in seconds.
// For the 10-byte path /v/a,b.mp4 the entry begins %10%/v/a,b.mp4 and then ,start= follows.
std::string TMpvPlayer::BuildEdl(const std::vector<TEdlEntry>& entries, bool no_chapters) {
  std::string url = "edl://";
  if (no_chapters) url += "!no_chapters;";
  for (size_t i = 0; i < entries.size(); ++i) {
    const TEdlEntry& entry = entries[i];
    if (i > 0) url += ";";
    // The byte length in front lets commas and semicolons in the path pass untouched.
    url += "%" + std::to_string(entry.path.size()) + "%" + entry.path;
    url += ",start=" + SecondsToText(entry.start) + ",length=" + SecondsToText(entry.length);
  }
  return url;
}

// Gives each track its own volume filter, then mixes the results into ao. Ids 2 and 3 without
// factors give [aid2]volume=1[t0];[aid3]volume=1[t1];[t0][t1]amix=inputs=2:normalize=0[ao].
// Factors pair with ids by position, and a missing one counts as 1.
std::string TMpvPlayer::BuildAudioGraph(const std::vector<std::string>& ids,
                                        const std::vector<double>& factors) {
  if (ids.size() < 2) return std::string();
  std::string graph;
  for (size_t i = 0; i < ids.size(); ++i) {
    std::string factor = i < factors.size() ? SecondsToText(factors[i]) : "1";
    graph += InvariantFormat("[aid%s]volume=%s[t%d];", ids[i].c_str(), factor.c_str(),
                             static_cast<int>(i));
  }
  for (size_t i = 0; i < ids.size(); ++i) graph += InvariantFormat("[t%d]", static_cast<int>(i));
  // normalize=0 stops amix from scaling the inputs down by their number, which would alter the
  // factors set above.
  graph += InvariantFormat("amix=inputs=%d:normalize=0[ao]", static_cast<int>(ids.size()));
  return graph;
}

int TMpvPlayer::Command(const std::vector<std::string>& args) {
  if (!handle_) return kMpvErrorUninitialized;
  std::vector<const char*> argv;
  // Room for the closing null pointer that mpv_command needs to find the end of the list. The
  // other pointers refer into args, which outlives the call.
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  return MpvApi().command(handle_, argv.data());
}

int TMpvPlayer::Screenshot(const std::string& path) {
  return Command({"screenshot-to-file", path, "video"});
}

int TMpvPlayer::SetPropertyText(const std::string& name, const std::string& value) {
  if (!handle_) return kMpvErrorUninitialized;
  return MpvApi().set_property_string(handle_, name.c_str(), value.c_str());
}

std::string TMpvPlayer::PropertyString(const std::string& name) const {
  if (!handle_) return std::string();
  const TMpvFunctions& api = MpvApi();
  char* value = api.get_property_string(handle_, name.c_str());
  if (!value) return std::string();
  // Copied first, because the buffer belongs to mpv's allocator and must go back through mpv_free.
  std::string text = value;
  api.free(value);
  return text;
}

int TMpvPlayer::LoadEdit(const std::string& url, const std::string& options) {
  if (!handle_) return kMpvErrorUninitialized;
  // The graph names track ids of the previous file, so it is dropped before the new one loads;
  // AttachAudio builds the next.
  audio_graph_.clear();
  audio_track_ids_.clear();
  SetPropertyText("lavfi-complex", "");
  size_t pos = 0;
  // Splits at commas, so a value cannot contain one, while an equals sign after the first stays in
  // the value. "a=1, b=2" sets a to 1 and b to 2, the blanks being trimmed. A name without an
  // equals sign gets an empty value, and empty pairs are skipped.
  while (pos <= options.size()) {
    size_t comma = options.find(',', pos);
    if (comma == std::string::npos) comma = options.size();
    std::string pair = options.substr(pos, comma - pos);
    size_t equals = pair.find('=');
    std::string name = Trim(pair.substr(0, equals));
    std::string value = equals == std::string::npos ? std::string() : Trim(pair.substr(equals + 1));
    if (!name.empty()) SetPropertyText(name, value);
    pos = comma + 1;
  }
  // Success means only that mpv took the command; the loaded file is announced later by an event.
  return Command({"loadfile", url, "replace"});
}

int TMpvPlayer::SetPaused(bool paused) {
  if (!handle_) return kMpvErrorUninitialized;
  int flag = paused ? 1 : 0;
  return MpvApi().set_property(handle_, "pause", kMpvFormatFlag, &flag);
}

// Flips the last reported state: paused_ changes when PollEvents receives the pause event, not
// when SetPaused sends the request.
int TMpvPlayer::TogglePause() { return SetPaused(!paused_); }

int TMpvPlayer::SeekTo(double seconds) {
  return Command({"seek", SecondsToText(seconds), "absolute", "exact"});
}

int TMpvPlayer::StopPlayback() { return Command({"stop"}); }

void TMpvPlayer::SetVolume(double volume) {
  if (!handle_) return;
  // The upper limit matches the volume-max start option.
  double value = std::fmin(200.0, std::fmax(0.0, volume));
  MpvApi().set_property(handle_, "volume", kMpvFormatDouble, &value);
}

void TMpvPlayer::SetSpeed(double speed) {
  if (!handle_) return;
  speed_ = std::fmin(4.0, std::fmax(0.25, speed));
  MpvApi().set_property(handle_, "speed", kMpvFormatDouble, &speed_);
}

void TMpvPlayer::SetBackward(bool backward) {
  if (!handle_ || backward == backward_) return;
  backward_ = backward;
  SetPropertyText("play-dir", backward ? "backward" : "forward");
}

void TMpvPlayer::SetVideoFilter(const std::string& graph) {
  if (!handle_ || graph == video_filter_) return;
  video_filter_ = graph;
  // The graph is wrapped for mpv's lavfi bridge; an empty one clears the filter chain.
  SetPropertyText("vf", graph.empty() ? std::string() : "lavfi=[" + graph + "]");
  ++vf_sends_;
}

void TMpvPlayer::SetAudioFiles(const std::vector<std::string>& files) {
  // Only stored here: AttachAudio reads the list at the next file-loaded event, so it must be set
  // before that event is polled.
  audio_files_ = files;
  first_audio_file_ = files.empty() ? std::string() : files.front();
}

void TMpvPlayer::SetAudioVolumes(const std::vector<double>& factors) {
  audio_volumes_ = factors;
  // Before any track is attached this only sets the volume to 100; the stored factors take effect
  // when AttachAudio calls ApplyAudioGraph.
  ApplyAudioGraph();
}

void TMpvPlayer::SetHwdec(const std::string& mode) {
  if (!handle_) return;
  if (on_wine_ && mode != "no") return;
  if (mode == hwdec_) return;
  hwdec_ = mode;
  SetPropertyText("hwdec", mode);
}

void TMpvPlayer::SetSeekRunIn(double seconds) {
  if (!handle_) return;
  seconds = std::fmax(0.0, seconds);
  if (seconds == seek_run_in_) return;
  seek_run_in_ = seconds;
  SetPropertyText("hr-seek-demuxer-offset", SecondsToText(seconds));
}

std::string TMpvPlayer::HwdecCurrent() const { return PropertyString("hwdec-current"); }

void TMpvPlayer::AttachAudio() {
  if (!handle_ || audio_files_.empty()) return;
  for (size_t i = 0; i < audio_files_.size(); ++i)
    Command({"audio-add", audio_files_[i], i == 0 ? "select" : "auto"});
  // Stays 0 if the property cannot be read, which ends in the warning status below.
  int64_t count = 0;
  MpvApi().get_property(handle_, "track-list/count", kMpvFormatInt64, &count);
  audio_track_ids_.clear();
  for (int64_t n = 0; n < count; ++n) {
    std::string prefix = InvariantFormat("track-list/%d/", static_cast<int>(n));
    std::string type = PropertyString(prefix + "type");
    std::string external = PropertyString(prefix + "external");
    std::string id = PropertyString(prefix + "id");
    // Only external audio counts, so sound inside the edit's own source files never enters the
    // mix.
    if (type == "audio" && (external == "yes" || external == "true") && !id.empty())
      audio_track_ids_.push_back(id);
  }
  if (audio_track_ids_.empty()) {
    audio_status_ = InvariantFormat(
        "ВНИМАНИЕ: внешняя звуковая дорожка не подключилась (дорожек: %lld). Звук может идти "
        "не с монтажа.",
        static_cast<long long>(count));
    return;
  }
  SetPropertyText("aid", audio_track_ids_.front());
  audio_status_ =
      InvariantFormat("Звук: дорожек монтажа %d.", static_cast<int>(audio_track_ids_.size()));
  ApplyAudioGraph();
}

// One track is scaled through mpv's volume, several through the filter graph. A single factor of
// 0.5 sets volume 50, while 2.5 asks for 250 and SetVolume caps it at 200.
void TMpvPlayer::ApplyAudioGraph() {
  if (!handle_) return;
  if (audio_track_ids_.size() < 2) {
    double factor = audio_volumes_.empty() ? 1.0 : audio_volumes_.front();
    bool scaled = audio_track_ids_.size() == 1 && std::fabs(factor - 1.0) > 0.001;
    SetVolume(scaled ? 100.0 * factor : 100.0);
    if (!audio_graph_.empty()) {
      audio_graph_.clear();
      SetPropertyText("lavfi-complex", "");
    }
    return;
  }
  // The factors are already in the graph, so a volume left from a single track must not scale the
  // mix again.
  SetVolume(100.0);
  std::string graph = BuildAudioGraph(audio_track_ids_, audio_volumes_);
  if (graph == audio_graph_) return;
  audio_graph_ = graph;
  SetPropertyText("lavfi-complex", graph);
  ++graph_sends_;
}

void TMpvPlayer::HandlePropertyChange(const void* data) {
  const auto* property = static_cast<const TMpvEventProperty*>(data);
  // mpv reports a property without a value by sending no data; the last known value is then kept.
  if (!property || !property->name || !property->data) return;
  std::string name = property->name;
  if (name == "time-pos" && property->format == kMpvFormatDouble) {
    position_ = *static_cast<const double*>(property->data);
    position_received_ = true;
    if (OnTimePos) OnTimePos(this, position_);
  } else if (name == "duration" && property->format == kMpvFormatDouble) {
    duration_ = *static_cast<const double*>(property->data);
    if (OnDuration) OnDuration(this, duration_);
  } else if (name == "pause" && property->format == kMpvFormatFlag) {
    paused_ = *static_cast<const int*>(property->data) != 0;
    if (OnPauseChange) OnPauseChange(this, paused_);
  }
}

void TMpvPlayer::PollEvents() {
  const TMpvFunctions& api = MpvApi();
  // Checked again after each event, because a callback may have shut the player down.
  while (handle_) {
    // A zero timeout returns at once, so the GUI thread never waits here. The event is valid only
    // until the next wait_event call, hence handlers use its data immediately.
    TMpvEvent* event = api.wait_event(handle_, 0);
    if (!event || event->event_id == kMpvEventNone) return;
    switch (event->event_id) {
      case kMpvEventShutdown:
        if (panel_) panel_->SetEventTimer(false);
        return;
      case kMpvEventLogMessage: {
        const auto* line = static_cast<const TMpvEventLogMessage*>(event->data);
        if (line && OnLog)
          OnLog(this, line->prefix ? line->prefix : "", line->level ? line->level : "",
                line->text ? line->text : "");
        break;
      }
      case kMpvEventFileLoaded:
        // Comes before OnFileLoaded, so listeners already find the tracks and the audio status in
        // place.
        AttachAudio();
        if (OnFileLoaded) OnFileLoaded(this);
        break;
      case kMpvEventPropertyChange:
        HandlePropertyChange(event->data);
        break;
      case kMpvEventPlaybackRestart:
        ++restarts_;
        break;
      default:
        break;
    }
  }
}
