// TExportThread: the bridges of a copied sound decoded and encoded by children fed through
// pipes. Each worker's snippets are decoded by one ffmpeg fed them one after another (each
// snippet starts two frames or its priming early, so the decoder's overlap from the snippet
// before never reaches a part); the parts are cut and laid end to end here, each bridge in
// whole 1024-sample frames, so that a bridge's encoded frames are its own; and the worker's
// bridges are encoded by one ffmpeg fed that sound, every bridge after the first settling from
// its own pre-roll (a shorter one: the encoder is warm) as the first does from a cold start.
// No snippet file is written, and the children can be started before the assembly
// (TWarmProcesses), so that no program load stands between the click and the file. An encode
// thus runs on from the bridges before it in its run: a bridge encoded again beside others
// may differ in its bytes, never in its sound's place.
#include <algorithm>
#include <cmath>

#include "assembly/uBridgeCache.h"
#include "assembly/uBridgeChildren.h"
#include "assembly/uExport.h"
#include "base/uAppTypes.h"
#include "media/uAdtsFrames.h"
#include "platform/uPaths.h"
#include "tools/uFfmpegCmd.h"
#include "tools/uWarmProcesses.h"

namespace {

TArgs PipeArgs() { return {"-hide_banner", "-nostdin", "-loglevel", "error"}; }

// A warm encoder (one that encoded the bridges before) needs less pre-roll than a cold one.
constexpr int64_t kWarmPreRollFrames = 3;

int64_t WholeFrames(int64_t samples) { return (samples + kAacFrameSamples - 1) / kAacFrameSamples; }

// The pre-roll frames of a joint's bridge an encoder that encoded others before it does without.
int64_t WarmSkip(const TSoundBridge& bridge, bool warm) {
  const int64_t pre_frames = bridge.Pre / kAacFrameSamples;
  const bool joint = pre_frames == kBridgePreRollFrames && bridge.KeepFirst == 1 + pre_frames;
  return warm && joint ? kBridgePreRollFrames - kWarmPreRollFrames : 0;
}

// A bridge's file as its own encode would have it: frames first .. first + own of the stream,
// the first skip of them (pre-roll left out, never kept) stood in for by the next one, so that
// every frame keeps its place.
std::string BridgeFileBytes(const std::string& adts,
                            const std::vector<std::pair<size_t, size_t>>& frames, int64_t first,
                            int64_t skip, int64_t own) {
  const auto& stand_in = frames[static_cast<size_t>(first + skip)];
  const auto& last = frames[static_cast<size_t>(first + own)];
  std::string bytes;
  for (int64_t j = 0; j < skip; ++j) bytes.append(adts, stand_in.first, stand_in.second);
  bytes.append(adts, stand_in.first, last.first + last.second - stand_in.first);
  return bytes;
}

}  // namespace

TWarmProcesses::TShape BridgeDecoderShape(int rate, int channels) {
  TArgs args = PipeArgs();
  args.insert(args.end(), {"-f", "aac", "-i", "pipe:3", "-f", "s16le", "-ar", std::to_string(rate),
                           "-ac", std::to_string(channels), "pipe:4"});
  return {FfmpegPath(), args, 1, 1};
}

TWarmProcesses::TShape BridgeEncoderShape(int rate, int channels, const TSoundCodecChoice& choice) {
  TArgs args = PipeArgs();
  args.insert(args.end(),
              {"-f", "s16le", "-ar", std::to_string(rate), "-ac", std::to_string(channels), "-i",
               "pipe:3", "-c:a", choice.Encoder.empty() ? "aac" : choice.Encoder});
  if (choice.Kbps > 0) args.insert(args.end(), {"-b:a", std::to_string(choice.Kbps) + "k"});
  args.insert(args.end(), {"-f", "adts", "pipe:4"});
  return {FfmpegPath(), args, 1, 1};
}

void WarmBridgeChildren(const TMediaInfo& master, int stretches) {
  TWarmProcesses::Shared().KeepWhat([master, stretches]() -> TWarmProcesses::TWanted {
    const int rate = SoundRateOf(master), channels = SoundChannelsOf(master);
    // No output named yet: an AAC project's sound is AAC in every container the editor writes.
    const TSoundCodecChoice choice = ProjectSoundChoice(master, "", channels);
    if (choice.Codec != "aac") return {};
    const size_t workers = static_cast<size_t>(SoundWorkers(stretches));
    return {{BridgeDecoderShape(rate, channels), workers},
            {BridgeEncoderShape(rate, channels, choice), workers}};
  });
}

bool TExportThread::BridgesFitPipes(const TSoundCopyPlan& plan, const std::vector<TBridgeJob>& jobs,
                                    const std::vector<std::vector<size_t>>& groups) const {
  for (const std::vector<size_t>& group : groups)
    for (size_t i = 0; i < group.size(); ++i) {
      const TSoundBridge& bridge = plan.Bridges[group[i]];
      const int64_t length = bridge.Pre + bridge.To - bridge.From + bridge.Post;
      // Only a run's first encode starts with its stream: a later one's frame 0 is the frame
      // before it, which only a bridge at the track's start would keep.
      if (i > 0 && bridge.KeepFirst < 1) return false;
      if (i + 1 < group.size() && length % kAacFrameSamples != 0) return false;
      int64_t pieces = 0;
      for (const TSoundPiece& piece : jobs[group[i]].Encode.Pieces) {
        if (piece.Source != TSoundPiece::Silence && piece.Source != TSoundPiece::Adts) return false;
        if (std::fabs(piece.Volume - 1) > 0.001 || piece.Skip < 0) return false;
        pieces += piece.Frames;
      }
      if (pieces != length) return false;
    }
  return true;
}

bool TExportThread::PipeBridges(const TSoundCodecChoice& choice, const TSoundCopyPlan& plan,
                                std::vector<TBridgeJob>& jobs,
                                const std::vector<std::vector<size_t>>& groups) {
  // Every child is taken before any is fed, so that those started now load side by side.
  const TWarmProcesses::TShape decoder_shape = BridgeDecoderShape(rate_, channels_);
  const TWarmProcesses::TShape encoder_shape = BridgeEncoderShape(rate_, channels_, choice);
  std::vector<TPipedRun> runs(groups.size());
  std::string error;
  int waited = 0;
  for (size_t g = 0; g < groups.size(); ++g) {
    runs[g].Bridges = &groups[g];
    bool decoder_waited = false, encoder_waited = false;
    if (!(runs[g].Decoder = TWarmProcesses::Shared().Take(decoder_shape, error, &decoder_waited)) ||
        !(runs[g].Encoder = TWarmProcesses::Shared().Take(encoder_shape, error, &encoder_waited)))
      return SoundFail(error);
    waited += decoder_waited + encoder_waited;
  }
  if (waited > 0)
    Log(InvariantFormat("Процессы ffmpeg для стыков звука были запущены заранее: %d из %d.", waited,
                        static_cast<int>(2 * groups.size())));
  return RunParallel(runs.size(), [&](size_t g) { return EncodePipedRun(plan, jobs, runs[g]); });
}

bool TExportThread::DecodePipedSnippets(const std::vector<TBridgeJob>& jobs, TPipedRun& run) {
  // Every snippet once, in the order the bridges take them, and where each starts in frames.
  std::string snippets;
  int64_t frames = 0;
  for (size_t b : *run.Bridges) {
    std::vector<TSnippetFrames>& places = run.Snippets[b];
    places.assign(jobs[b].Encode.Pieces.size(), {});
    for (size_t j = 0; j < jobs[b].Encode.Pieces.size(); ++j) {
      if (jobs[b].Encode.Pieces[j].Source != TSoundPiece::Adts) continue;
      const int64_t count = CountAdtsFrames(jobs[b].Snippets[j]);
      if (count <= 0) return SoundFail("Не удалось сжать стыки звука.");
      places[j] = {frames, count};
      frames += count;
      snippets += jobs[b].Snippets[j];
    }
  }
  if (frames == 0) return true;
  std::vector<std::string> pcm;
  if (!FedRunOk(*run.Decoder, {snippets}, pcm,
                InvariantFormat("%d кадров источников", static_cast<int>(frames))))
    return false;
  run.Pcm = std::move(pcm[0]);
  return true;
}

bool TExportThread::FedRunOk(TStartedProcess& child, const std::vector<std::string>& inputs,
                             std::vector<std::string>& outputs, const std::string& what) {
  Log("> " + ArgsToText(child.Executable(), child.Args()) + "  # " + what);
  const TProcResult result = FeedProcess(
      child, inputs, outputs, [this](const std::string& line) { Log("ffmpeg: " + line); },
      [this] { return SoundStopRequested(); });
  if (result.Cancelled) return SoundCancelled();
  if (result.ExitCode != 0) return SoundFail("Не удалось сжать стыки звука.");
  return true;
}

void TExportThread::AppendBridgePcm(const TBridgeJob& job,
                                    const std::vector<TSnippetFrames>& snippets,
                                    const std::string& pcm, std::string& sound) const {
  const size_t sample_bytes = static_cast<size_t>(channels_) * 2;
  const size_t start = sound.size();
  for (size_t j = 0; j < job.Encode.Pieces.size(); ++j) {
    const TSoundPiece& piece = job.Encode.Pieces[j];
    const size_t wanted = static_cast<size_t>(piece.Frames) * sample_bytes;
    size_t taken = 0;
    if (piece.Source == TSoundPiece::Adts) {
      // Past its snippet's frames (the end of the source's run) the piece is silence, and so
      // is what the decoder did not give.
      const TSnippetFrames& snippet = snippets[j];
      const size_t from =
          static_cast<size_t>(snippet.First * kAacFrameSamples + piece.Skip) * sample_bytes;
      const size_t end = std::min(
          pcm.size(),
          static_cast<size_t>((snippet.First + snippet.Count) * kAacFrameSamples) * sample_bytes);
      taken = from < end ? std::min(wanted, end - from) : 0;
      sound.append(pcm, std::min(from, pcm.size()), taken);
    }
    sound.append(wanted - taken, '\0');
  }
  const size_t samples = (sound.size() - start) / sample_bytes;
  const size_t whole = static_cast<size_t>(WholeFrames(static_cast<int64_t>(samples)));
  sound.append((whole * kAacFrameSamples - samples) * sample_bytes, '\0');
}

bool TExportThread::EncodePipedRun(const TSoundCopyPlan& plan, std::vector<TBridgeJob>& jobs,
                                   TPipedRun& run) {
  if (!DecodePipedSnippets(jobs, run)) return false;
  const std::vector<size_t>& group = *run.Bridges;
  const size_t sample_bytes = static_cast<size_t>(channels_) * 2;
  std::string sound;
  std::vector<int64_t> first_frames;  // of each bridge in the encoded stream (0: its priming)
  std::string names;
  std::vector<int64_t> skipped;  // pre-roll frames a warm encoder does without
  for (size_t b : group) {
    const int64_t skip = WarmSkip(plan.Bridges[b], !sound.empty());
    const size_t start = sound.size();
    AppendBridgePcm(jobs[b], run.Snippets[b], run.Pcm, sound);
    sound.erase(start, static_cast<size_t>(skip * kAacFrameSamples) * sample_bytes);
    first_frames.push_back(static_cast<int64_t>(start / sample_bytes) / kAacFrameSamples - skip);
    skipped.push_back(skip);
    names += (names.empty() ? "в " : ", ") + ExtractFileName(jobs[b].Encode.Out);
  }
  std::vector<std::string> adts;
  if (!FedRunOk(*run.Encoder, {sound}, adts, names)) return false;
  std::vector<std::pair<size_t, size_t>> frames;
  // The stream's priming, then a frame per 1024 samples.
  const int64_t expected = static_cast<int64_t>(sound.size() / sample_bytes) / kAacFrameSamples + 1;
  if (!ListAdtsFrameBytes(adts[0], frames) || static_cast<int64_t>(frames.size()) < expected)
    return SoundFail("Не удалось сжать стыки звука.");
  for (size_t i = 0; i < group.size(); ++i) {
    const TSoundBridge& bridge = plan.Bridges[group[i]];
    const int64_t own = WholeFrames(bridge.Pre + bridge.To - bridge.From + bridge.Post);
    const std::string& out = jobs[group[i]].Encode.Out;
    if (!WriteScratchFile(out, BridgeFileBytes(adts[0], frames, first_frames[i], skipped[i], own)))
      return SoundFail("Не удалось записать звук: " + out);
  }
  return true;
}

void TExportThread::WantPipesWarm(const TSoundCodecChoice& choice) {
  // As many as there may be workers, whatever this edit needed (even none: all cached).
  const size_t workers = static_cast<size_t>(SoundWorkers(sound_stretches_));
  warm_wanted_ = {{BridgeDecoderShape(rate_, channels_), workers},
                  {BridgeEncoderShape(rate_, channels_, choice), workers}};
}

void TExportThread::KeepPipesWarm() const {
  for (const auto& [shape, count] : warm_wanted_) TWarmProcesses::Shared().Keep(shape, count);
}
