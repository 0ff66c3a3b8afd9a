// Tool location and the encoder set of the command catalogue.
#include "tools/uFfmpegCmd.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"
#include "platform/uThreadSafety.h"

namespace {

#ifdef _WIN32
constexpr bool kExeSuffix = true;
constexpr char kPathListSeparator = ';';
#else
constexpr bool kExeSuffix = false;
constexpr char kPathListSeparator = ':';
#endif

// ---- tool paths ----

TMutex g_paths_lock;
bool g_located GUARDED_BY(g_paths_lock) = false;
std::string g_ffmpeg_path GUARDED_BY(g_paths_lock);
std::string g_ffprobe_path GUARDED_BY(g_paths_lock);

bool IsProgramFile(const std::string& path) {
  return FileExists(path) && (kExeSuffix || ::access(path.c_str(), X_OK) == 0);
}

bool HasExtension(const std::string& name) { return !ExtractFileExt(name).empty(); }

std::string SearchPath(const std::string& name) {
  const char* path_env = std::getenv("PATH");
  std::string list = path_env ? path_env : "";
  size_t start = 0;
  while (start <= list.size()) {
    size_t stop = list.find(kPathListSeparator, start);
    if (stop == std::string::npos) stop = list.size();
    std::string folder = list.substr(start, stop - start);
    start = stop + 1;
    // An empty entry would mean the current folder: never run a tool from wherever we are.
    if (folder.empty()) continue;
    std::string candidate = IncludeTrailingDelimiter(folder) + name;
    if (IsProgramFile(candidate)) return candidate;
    if (kExeSuffix && !HasExtension(name) && IsProgramFile(candidate + ".exe"))
      return candidate + ".exe";
  }
  return "";
}

void LocateBoth() {
  TMutexLock lock(g_paths_lock);
  if (g_located) return;
  g_ffmpeg_path = LocateTool("ffmpeg");
  g_ffprobe_path = LocateTool("ffprobe");
  g_located = true;
}

// ---- encoders ----

struct TCaseLess {
  bool operator()(const std::string& a, const std::string& b) const {
    return LowerAscii(a) < LowerAscii(b);
  }
};

// The encoder set. The lock is held only to read or change these fields, never while ffmpeg
// runs: a caller asking about one encoder never waits for another one's test encode.
enum class THardwareState { Testing, Works, Fails };
TMutex g_encoders_lock;
// Waited on with g_encoders_lock itself, which it releases while waiting.
std::condition_variable_any g_encoders_changed;  // the list was read, or a test encode ended
bool g_encoders_filled GUARDED_BY(g_encoders_lock) = false;
bool g_encoders_filling GUARDED_BY(g_encoders_lock) = false;  // a thread reads the list now
std::set<std::string, TCaseLess> g_encoders GUARDED_BY(g_encoders_lock);
std::map<std::string, THardwareState, TCaseLess> g_hw GUARDED_BY(g_encoders_lock);
// Changed by OverrideEncoders and ResetEncoders: a list read or test begun before is dropped.
uint64_t g_encoders_generation GUARDED_BY(g_encoders_lock) = 0;

TMutex g_log_lock;
TToolLogHandler g_log_handler GUARDED_BY(g_log_lock);
std::vector<std::string> g_log_lines GUARDED_BY(g_log_lock);
std::vector<std::string> g_log_undelivered GUARDED_BY(g_log_lock);

// Records a line; the handler gets it from DeliverToolLog, outside every lock, since it may
// hand the line over to a GUI thread that is itself waiting for the encoder set.
void ToolLog(const std::string& line) {
  TMutexLock lock(g_log_lock);
  g_log_lines.push_back(line);
  g_log_undelivered.push_back(line);
}

void DeliverToolLog() {
  std::vector<std::string> lines;
  TToolLogHandler handler;
  {
    TMutexLock lock(g_log_lock);
    if (!g_log_handler) return;
    lines.swap(g_log_undelivered);
    handler = g_log_handler;
  }
  for (const std::string& line : lines) handler(line);
}

std::string Trim(const std::string& text) {
  size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(' ');
  return text.substr(first, last - first + 1);
}

}  // namespace

// " V....D libx264  libx264 H.264 ..." -> "libx264"
std::string EncoderNameFromListLine(const std::string& line) {
  std::string text = Trim(line);
  size_t blank = text.find(' ');
  if (blank == std::string::npos) return text;
  text = Trim(text.substr(blank + 1));
  blank = text.find(' ');
  return blank == std::string::npos ? text : text.substr(0, blank);
}

namespace {

// Reads "ffmpeg -encoders" once. A thread that finds another one reading waits for that read
// (a fraction of a second); the lock is released while ffmpeg runs.
void EnsureEncoderList() REQUIRES(g_encoders_lock) {
  while (!g_encoders_filled) {
    if (g_encoders_filling) {
      g_encoders_changed.wait(g_encoders_lock);
      continue;
    }
    g_encoders_filling = true;
    const uint64_t generation = g_encoders_generation;
    g_encoders_lock.unlock();
    std::set<std::string, TCaseLess> found;
    std::string ffmpeg = FfmpegPath();
    if (!ffmpeg.empty())
      RunProcess(ffmpeg, EncodersArgs(), [&found](const std::string& line) {
        std::string name = EncoderNameFromListLine(line);
        if (!name.empty()) found.insert(name);
      });
    g_encoders_lock.lock();
    g_encoders_filling = false;
    if (generation == g_encoders_generation) {
      g_encoders = std::move(found);
      g_encoders_filled = true;
    }
    g_encoders_changed.notify_all();
  }
}

// A few tiny frames through the encoder; a driver that hangs counts as failure after 30 s.
[[nodiscard]] bool TestEncode(const std::string& encoder, std::string& reason) {
  std::string ffmpeg = FfmpegPath();
  TArgs args = {"-hide_banner",
                "-nostdin",
                "-loglevel",
                "error",
                "-f",
                "lavfi",
                "-i",
                "color=c=black:s=256x144:r=25",
                "-frames:v",
                "5",
                "-pix_fmt",
                "yuv420p",
                "-c:v",
                encoder,
                "-f",
                "null",
                "-"};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  TProcResult r = RunProcess(
      ffmpeg, args, {},
      [&](const std::string& line) {
        if (reason.empty()) reason = line;
      },
      [&] { return std::chrono::steady_clock::now() > deadline; });
  if (!r.Started) reason = r.ErrorText;
  if (r.Cancelled) reason = "нет ответа за 30 с";
  return r.Started && !r.Cancelled && r.ExitCode == 0;
}

// The verdict on a listed hardware encoder: known, or waited for while another thread tests it,
// or tested here with the lock released. The log line is delivered by the public caller.
bool CheckHardware(const std::string& encoder) REQUIRES(g_encoders_lock) {
  for (;;) {
    auto known = g_hw.find(encoder);
    if (known != g_hw.end() && known->second != THardwareState::Testing)
      return known->second == THardwareState::Works;
    if (known != g_hw.end()) {
      g_encoders_changed.wait(g_encoders_lock);
      continue;
    }
    g_hw[encoder] = THardwareState::Testing;
    const uint64_t generation = g_encoders_generation;
    g_encoders_lock.unlock();
    std::string reason;
    const bool ok = TestEncode(encoder, reason);
    if (ok)
      ToolLog("Аппаратный кодировщик " + encoder + " работает.");
    else
      ToolLog("Аппаратный кодировщик " + encoder + " есть в списке ffmpeg, но не работает" +
              (reason.empty() ? std::string(".") : ": " + reason));
    g_encoders_lock.lock();
    const bool current = generation == g_encoders_generation;
    if (current) g_hw[encoder] = ok ? THardwareState::Works : THardwareState::Fails;
    g_encoders_changed.notify_all();
    if (current) return ok;
  }
}

// The hardware encoders PickEncoder may choose.
const char* const kPickedHardware[] = {"hevc_nvenc", "h264_nvenc", "av1_nvenc"};

}  // namespace

std::string LocateTool(const std::string& name) {
  std::string local = ProgramFolder() + name + (kExeSuffix ? ".exe" : "");
  if (IsProgramFile(local)) return local;
  // An installed program keeps downloaded tools in the per-user data folder instead.
  std::string data = BesideProgramFolder(TBesideKind::Data);
  if (data != ProgramFolder()) {
    std::string installed = data + name + (kExeSuffix ? ".exe" : "");
    if (IsProgramFile(installed)) return installed;
  }
  return SearchPath(name);
}

std::string FfmpegPath() {
  LocateBoth();
  TMutexLock lock(g_paths_lock);
  return g_ffmpeg_path;
}

std::string FfprobePath() {
  LocateBoth();
  TMutexLock lock(g_paths_lock);
  return g_ffprobe_path;
}

bool CheckTools(std::string& message) {
  message.clear();
  if (FfmpegPath().empty()) message = "Не найден ffmpeg в PATH.";
  if (FfprobePath().empty()) {
    if (!message.empty()) message += "\r\n";
    message += "Не найден ffprobe в PATH.";
  }
  return message.empty();
}

void ResetToolPaths() {
  TMutexLock lock(g_paths_lock);
  g_located = false;
  g_ffmpeg_path.clear();
  g_ffprobe_path.clear();
}

void SetToolLogHandler(TToolLogHandler handler) {
  {
    TMutexLock lock(g_log_lock);
    g_log_handler = std::move(handler);
  }
  DeliverToolLog();  // what was logged before a handler was set
}

std::vector<std::string> EncoderCheckLog() {
  TMutexLock lock(g_log_lock);
  return g_log_lines;
}

TArgs EncodersArgs() { return {"-hide_banner", "-encoders"}; }

bool IsHardwareEncoder(const std::string& name) {
  static const char* const kMarks[] = {"_nvenc",   "_qsv", "_vaapi", "_amf",    "_videotoolbox",
                                       "_v4l2m2m", "_mf",  "_omx",   "_vulkan", "_mediacodec"};
  std::string lower = LowerAscii(name);
  for (const char* mark : kMarks) {
    std::string m = mark;
    if (lower.size() > m.size() && lower.compare(lower.size() - m.size(), m.size(), m) == 0)
      return true;
  }
  return false;
}

void PrepareEncoders() {
  {
    TMutexLock lock(g_encoders_lock);
    EnsureEncoderList();
    for (const char* encoder : kPickedHardware)
      if (g_encoders.count(encoder)) CheckHardware(encoder);
  }
  DeliverToolLog();
}

bool EncoderListed(const std::string& name) {
  TMutexLock lock(g_encoders_lock);
  EnsureEncoderList();
  return g_encoders.count(name) > 0;
}

bool HasEncoder(const std::string& name) {
  bool result = false;
  {
    TMutexLock lock(g_encoders_lock);
    EnsureEncoderList();
    result = g_encoders.count(name) > 0 && (!IsHardwareEncoder(name) || CheckHardware(name));
  }
  DeliverToolLog();
  return result;
}

TEncoderState EncoderStateNow(const std::string& name) {
  TMutexLock lock(g_encoders_lock);
  if (!g_encoders_filled) return TEncoderState::NotChecked;
  if (!g_encoders.count(name)) return TEncoderState::Unusable;
  if (!IsHardwareEncoder(name)) return TEncoderState::Works;
  auto known = g_hw.find(name);
  if (known == g_hw.end() || known->second == THardwareState::Testing)
    return TEncoderState::NotChecked;
  return known->second == THardwareState::Works ? TEncoderState::Works : TEncoderState::Unusable;
}

std::string PickEncoder(const std::string& codec) {
  if (codec == "hevc") return HasEncoder("hevc_nvenc") ? "hevc_nvenc" : "libx265";
  if (codec == "h264" || codec == "avc1")
    return HasEncoder("h264_nvenc") ? "h264_nvenc" : "libx264";
  if (codec == "av1") {
    if (HasEncoder("av1_nvenc")) return "av1_nvenc";
    return HasEncoder("libsvtav1") ? "libsvtav1" : "libaom-av1";
  }
  return codec;
}

void OverrideEncoders(const std::vector<std::string>& listed,
                      const std::vector<std::string>& working) {
  TMutexLock lock(g_encoders_lock);
  ++g_encoders_generation;
  g_encoders.clear();
  g_hw.clear();
  g_encoders.insert(listed.begin(), listed.end());
  for (const std::string& name : listed)
    if (IsHardwareEncoder(name)) g_hw[name] = THardwareState::Fails;
  for (const std::string& name : working) g_hw[name] = THardwareState::Works;
  g_encoders_filled = true;
  g_encoders_changed.notify_all();
}

void ResetEncoders() {
  TMutexLock lock(g_encoders_lock);
  ++g_encoders_generation;
  g_encoders.clear();
  g_hw.clear();
  g_encoders_filled = false;
  g_encoders_changed.notify_all();
}
