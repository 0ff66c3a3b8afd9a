// The export: a worker thread that assembles the output file from the flattened timeline. It
// cuts one piece per picture segment (by stream copy wherever it can, re-encoding only what
// must be), joins the pieces with ffmpeg's concat demuxer, builds the whole sound sample-exactly
// as raw PCM, compresses it, stitches picture and sound, counts packets to check the join and
// hands back a report. When the plan copies every stretch of one source that allows it, the
// picture is instead taken straight from the source in one run that muxes the sound as well
// (for an MP4 output that run is the in-process writer's, not ffmpeg's).
// Created by the assembly command (editor or ruko-cli), which sets the events, starts it, waits for
// it and frees it.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "assembly/uAssemblyCheck.h"
#include "assembly/uAssemblyPlan.h"
#include "assembly/uBridgeCache.h"
#include "assembly/uConcatPlan.h"
#include "assembly/uEncodeProfile.h"
#include "assembly/uExportPull.h"
#include "assembly/uExportSound.h"
#include "assembly/uExportSplice.h"
#include "assembly/uFlatTypes.h"
#include "assembly/uProbeMemo.h"
#include "assembly/uSoundCopy.h"
#include "assembly/uSoundOnly.h"
#include "media/uHevcSplice.h"
#include "media/uPacketHash.h"
#include "model/uMediaTypes.h"
#include "tools/uProcRunner.h"
#include "tools/uThread.h"
#include "tools/uWarmProcesses.h"

// One piece as made. A segment can yield several pieces (a precise head and the copied rest,
// or a copied piece and its re-encoded tail), so the list may be longer than the segments.
struct TSegmentReport {
  int Segment = 0;            // index of the flat segment, 0-based
  std::string File;           // the file the piece was taken from
  double RequestedStart = 0;  // the segment's SourceIn (or where this piece was asked to start)
  double ActualStart = 0;     // where the piece really starts in File
  double Length = 0;          // the picture the piece holds, seconds
  // The stretch of the edit the piece fills in the join (its concat duration).
  double Slot = 0;
  std::string PiecePath;
  int64_t Packets = -1;  // video packets, filled by the check; -1 until then or unknown
  // A piece of a source without a frame grid: the frames the plan gives it (its length says
  // nothing of them at the project's rate); -1 otherwise.
  int64_t OwnFrames = -1;
  bool Reencoded = false;
  TPlanReason Reason = TPlanReason::CopyExact;  // why the plan copies or encodes it

  bool operator==(const TSegmentReport&) const = default;
};
using TSegmentReports = std::vector<TSegmentReport>;

struct TExportReport {
  bool Success = false;  // the output file exists at the end
  bool Cancelled = false;
  std::string Error;
  std::string Output;
  TSegmentReports Parts;
  int64_t PacketSum = 0;      // sum of the positive packet counts of all pieces
  int64_t FinalPackets = -1;  // packet count of the output file, -1 when it cannot be counted
  // The check of the output against the plan; "СВЕРКА ПРОЙДЕНА" only when it passed.
  TAssemblyCheck Check;
  // How the picture was made: in one run from the source, or piece by piece and why.
  std::string PictureRoute;
  // How the sound was made: copied from the sources but for the joints, or encoded whole
  // (empty without sound).
  std::string SoundRoute;
};

// The container of the intermediate pieces and why it was chosen.
struct TPieceContainer {
  std::string Format = "matroska";  // ffmpeg's muxer name
  std::string Extension = ".mkv";
  std::string LogLine;  // empty when chosen silently
};

// Matroska unless the pieces come from several files or the plan encodes some; then MPEG-TS
// when the master codec can be carried in it (every piece repeats its own stream parameters).
TPieceContainer ChoosePieceContainer(const TFlatSegmentArray& segments,
                                     const TAssemblyOutputPlan& plan, const TMediaInfo& master);

struct TMp4OutTrack;

class TExportThread : public TWorkerThread {
 public:
  // Copies everything; created suspended (call Start).
  TExportThread(const TFlatSegmentArray& video, const TFlatSegmentArray& audio,
                const std::string& output, const TMediaInfo& master, const TEncodeProfile& profile,
                bool keep_temp);
  ~TExportThread() override { StopAndWait(); }

  // How many stretches the sound may be built and encoded in at once (before Start; at
  // most the machine's cores are used, and 1 encodes it in one run).
  void SetSoundStretches(int count) { sound_stretches_ = count < 1 ? 1 : count; }
  // Whether the sources' own AAC frames may be copied into the sound (before Start; on by
  // default). Off, the whole sound is decoded and encoded.
  void SetSoundCopy(bool allowed) { copy_sound_ = allowed; }
  // Whether the MP4 of the one run may be written in-process from the plan's packets (before
  // Start; on by default). Off, ffmpeg muxes it.
  void SetDirectWrite(bool allowed) { direct_write_ = allowed; }

  // The project's cache folder, where the encoded bridges of a copied sound are kept between
  // assemblies (before Start; empty, the default: no cache).
  void SetCacheFolder(const std::string& folder);

  // Bytes above 0 replace the room the one run and the join keep for an MP4/MOV index at the
  // front (before Start; a test makes it too small to see the run repeated with the index
  // moved afterwards).
  void SetMoovReserve(int64_t bytes) { forced_moov_reserve_ = bytes; }

  // GUI thread: asks the run to stop; the running child process is killed.
  void Cancel() { cancel_request_ = true; }

  // Written by the worker; the GUI reads them inside the events or after the end (progress
  // may also be polled by a timer).
  double Progress() const { return progress_; }
  std::string Status() const;
  const TExportReport& Report() const { return report_; }
  // Seconds the sound took from its first decode to its encoded file (after the end).
  double SoundSeconds() const { return sound_seconds_; }
  const std::string& TempFolder() const { return temp_folder_; }

  // Run on the GUI thread through Synchronize; set before Start.
  std::function<void(TExportThread& thread)> OnProgress;
  std::function<void(const std::string& line)> OnLog;
  std::function<void(TExportThread& thread)> OnFinish;

 protected:
  void Execute() override;

 private:
  // uExportThread.cpp: run order, running commands, progress, check, cleanup
  bool CancelRequested() const { return cancel_request_ || Terminated(); }
  void Run();
  bool Prepare();
  bool Fail(const std::string& error);
  bool FailCancelled();
  void Log(const std::string& line);
  void SetStatus(const std::string& status);
  void SetProgress(double steps);
  // Logs the command and its error lines, follows its progress over expected_length as
  // weight steps, and stops it on a cancel request.
  // frames receives what ffmpeg reported writing; cancel replaces the thread's own query;
  // error_lines, when given, receives the error lines too.
  TProcResult RunLogged(const TArgs& args, double expected_length, double weight,
                        int64_t* frames = nullptr, const TCancelQuery& cancel = {},
                        std::vector<std::string>* error_lines = nullptr);
  // RunLogged, then judged: false with the error set (or cancelled).
  bool RunFfmpeg(const std::string& label, const TArgs& args, double expected_length,
                 double weight = 1, int64_t* frames = nullptr,
                 std::vector<std::string>* error_lines = nullptr);
  [[nodiscard]] bool RunFfprobe(const TArgs& args, std::vector<std::string>& out,
                                std::string& error);
  // RunFfprobe as a probe of its own: the lines joined, each ended by "\n".
  TProbeRun FfprobeRun();
  // RunFfprobe's lines for a question about file alone (its format or streams), through the
  // process's probe memo (uProbeMemo.h): no run while the file is as it was answered.
  bool ProbeUnchangedLines(const std::string& file, const TArgs& args,
                           std::vector<std::string>& lines);
  // The joined picture with sound (or alone, for an edit without sound) into the final file.
  TArgs FinalMuxArgs(const std::string& sound);
  bool Stitch();
  TArgs WithMp4Rotation(const TArgs& args) const;
  void WriteMatroskaRotation();
  bool KeepPictureAlone();
  void CountPackets();
  int64_t CountVideoPackets(const std::string& path);
  // uExportVerify.cpp: the check of the output against the plan
  void NoteWarning(const std::string& line);
  void StartSourceHashes();
  void VerifyOutput();
  // Decodes the output around every joint (uJointDecode.h); its failures join check's.
  void DecodeJointsInto(TAssemblyCheck& check);
  bool ListPacketHashes(const TArgs& args, TPacketList& list, std::string& error);
  TCheckExpectation CheckExpectation() const;
  // Decodes the output around every joint into a copied HEVC stretch (uJointOrder.h).
  void CheckJointOrder(TAssemblyCheck& check);
  bool Publish();
  void RemoveTemporaryFiles();

  // uExportPieces.cpp: the plan and the pieces of the picture
  void PlanPieces();
  bool MakePieces();
  double FrameTime() const;  // one frame of the master, seconds (0.04 when unknown)
  int64_t FramesOf(double seconds) const;
  bool MakeStretch(int index, const TPlanStretch& stretch, const std::string& suffix);
  bool MakeInsertPiece(int index, const TPlanStretch& stretch, const std::string& suffix);
  bool MakeLayerPiece(int index, const TFlatSegment& segment, const TPlanStretch& stretch);
  bool MakeRenderPiece(int index, const TFlatSegment& segment, const TPlanStretch& stretch);
  std::string PiecePath(int index, const std::string& suffix) const;
  void AddPart(int index, const TPlanStretch& stretch, const std::string& path);
  // A piece's command with its decode times set the plan's reorder delay (and the stretch's
  // own shift) before its presentation times, as the copied pieces have them (whatever delay
  // its encoder gave it).
  TArgs WithDecodeDelay(const TArgs& args, const TPlanStretch& stretch) const;
  // An encoding command with the B-frames of the plan's reorder depth in place of its own.
  TArgs WithCopiesReorder(const TArgs& args) const;
  // The insert about to be made opens a Matroska output whose copies have B-frames, so it is
  // encoded with them instead of copied.
  bool InsertOpensReorderedStream() const;
  // uExportCopy.cpp: the sources' packet listings, copied and encoded stretches of a source
  void ListSources();
  bool CopyStretch(int index, const TPlanStretch& stretch, const std::string& suffix);
  // The bitstream filters that give a copied H.264 piece its parameter sets at every keyframe.
  std::vector<std::string> InBandHeaders(const TPlanStretch& stretch);
  // A copied HEVC piece after another: its CRA keyframe made a BLA in the piece (uHevcSplice.h).
  bool SpliceJointKey(const TPlanStretch& stretch, const std::string& path);
  void NoteSplicedKey(const TPlanStretch& stretch);
  // The copied stretches after the first whose keyframe is an HEVC CRA, read from their
  // (MP4/MOV) sources' bytes for the one run, which takes them from there.
  void FindJointCras();
  // The one run with such keyframes: written in-process, or else piece by piece.
  void RouteJointCras();
  // Whether the stretch's source is listed and has no B-frames.
  bool WithoutBFrames(const TPlanStretch& stretch);
  // The frames the plan gives a stretch of a source without a frame grid, else -1.
  int64_t OwnFramesOf(const TPlanStretch& stretch);
  bool EncodeStretch(int index, const TPlanStretch& stretch, const std::string& suffix);

  // uExportSingleRun.cpp: the picture in one run straight from the source, with the sound
  bool AssembleInOneRun();
  void AddSingleRunParts();
  // Whether the plan's inserts can join the copies in the run, and as what (the source's
  // stream header from its MP4 header, else from ffprobe once per state of the file).
  TJoinableForm JoinableForm();
  bool MakeJoinInserts();
  bool MakeJoinStretches();
  // The joinable file an insert or encoded stretch of the run is taken from (empty if none).
  std::string JoinedFileOf(const TPlanStretch& stretch) const;
  // The room for the index at the front of an MP4/MOV output of the run; 0 when it is not
  // known (the index is then moved there afterwards).
  int64_t SingleRunMoovReserve(bool with_sound) const;

  // uExportDirectWrite.cpp: the one run's MP4 written in-process from the plan's packets
  struct TDirectWrite {
    bool Possible = false;  // the writer covers this output (else ffmpeg writes it)
    bool Written = false;   // and wrote it; false with the error set (or cancelled)
    std::string Why;        // Russian: why it does not cover it
  };
  TDirectWrite WriteDirectly(bool with_sound);
  // Whether the output may be written without ffmpeg (an MP4 of copied packets).
  bool MayWriteDirectly() const;
  TDirectWrite DirectPictureTrack(TMp4OutTrack& track, std::vector<std::string>& inputs);
  TDirectWrite DirectSoundTrack(TMp4OutTrack& track, std::vector<std::string>& inputs);
  TDirectWrite DirectM4aTrack(TMp4OutTrack& track, std::vector<std::string>& inputs);

  // uExportIndexRoom.cpp: the room an MP4/MOV output's index is written in at its front
  // The picture packets of the parts, -1 when one of them is not known.
  int64_t PartPackets() const;
  // Runs args_for(reserve) (0: the index moved to the front by a second pass); when the index
  // did not fit its room, the run is made once more with args_for(0).
  bool RunKeepingIndexRoom(const std::string& label, const std::function<TArgs(int64_t)>& args_for,
                           int64_t reserve, double expected_length, double weight);

  // uExportSoundOnly.cpp: the edit of a project without picture, written as sound alone
  bool AssembleSoundOnly();
  // The packets each sound segment copies from its source; false with why when some segment
  // cannot be copied (a gap, a mix, another volume, a file of other sound).
  struct TSoundOnlyPiece {
    std::string File;
    TSoundPackets Source;
    TSoundPick Pick;
  };
  bool PlanSoundOnlyCopy(std::vector<TSoundOnlyPiece>& pieces, std::string& why);
  bool CopySoundOnly(const std::vector<TSoundOnlyPiece>& pieces);
  bool EncodeSoundOnly();
  // The output's sound packets against the pieces' own, packet by packet.
  void CheckSoundOnlyCopy(const std::vector<TSoundOnlyPiece>& pieces);
  bool SoundHashes(const std::string& file, std::vector<std::string>& hashes);

  // uExportJoin.cpp: concat list and join
  bool WriteConcatList();
  bool Join();

  // uExportAudio.cpp: the sound, on its own thread (and its stretches on threads of theirs)
  void StartSound();
  bool WaitSound();
  void StopSound();
  bool SoundStopRequested() const;
  bool SoundFail(const std::string& error);
  bool SoundCancelled();
  TProcResult RunSound(const TArgs& args);
  bool BuildSound();
  std::string SoundTemp(const char* pattern, size_t k) const;
  std::string StretchRawPath(size_t k) const;
  // Runs work(k) for every stretch, each on a thread of its own when there are several.
  bool RunStretches(const std::function<bool(size_t)>& work);
  bool RunParallel(size_t count, const std::function<bool(size_t)>& work);
  void AddSoundProgress(int64_t frames);
  bool BuildStretchRaw(size_t k, const std::vector<int64_t>& budgets);
  TSoundPiece PieceOfPart(const std::string& file, double source_in, double duration, double volume,
                          const TStretchPart& part) const;
  bool AppendPlainRun(FILE* out, const std::vector<TStretchPart>& parts, size_t first, size_t last,
                      size_t k);
  bool AppendPlainSound(FILE* out, const TSoundPiece& piece, size_t k);
  bool AppendMixedSound(FILE* out, const TStretchPart& part, size_t k);
  bool AppendFile(FILE* out, const std::string& path, int64_t max_bytes, int64_t& copied);
  bool WriteZeros(FILE* out, int64_t bytes);
  bool CompressSound(const TSoundCodecChoice& choice);
  bool EncodeSound(const TSoundCodecChoice& choice);
  bool CopyRawFrames(const std::string& from, int64_t first, int64_t frames, const std::string& to);
  bool EncodeStretches(const TSoundCodecChoice& choice);
  // The kept frames spliced into the sound file the stitch takes.
  bool FinishSplicedSound(const std::vector<TAdtsKeep>& keeps);
  // uExportSoundCopy.cpp: the sources' own AAC frames copied, only the joints encoded
  enum class TCopyOutcome { NotTried, Done, Failed, Cancelled };
  TCopyOutcome CopySound(const TSoundCodecChoice& choice, const std::vector<int64_t>& budgets);
  // The units the copy plan counts in, and each one's source frames (or nullptr).
  struct TBridgeSources {
    const std::vector<TSoundUnit>& Units;
    const std::vector<const TSourceAacFrames*>& Sources;
  };
  // Bridge b's encode, its snippets in memory (and its cache key still empty).
  TBridgeJob PlanBridge(const std::vector<int64_t>& budgets, const TSoundCopyPlan& plan, size_t b,
                        const TBridgeSources& sources);
  // Every bridge into its file: taken from the cache or encoded (then stored there).
  bool EncodeBridges(const TSoundCodecChoice& choice, const std::vector<int64_t>& budgets,
                     const TSoundCopyPlan& plan, const TBridgeSources& sources);
  // The bridges group of jobs encoded by one worker, in runs of a few at a time.
  bool EncodeBridgeGroup(const TSoundCodecChoice& choice, const TBridgeFormat& format,
                         std::vector<TBridgeJob>& jobs, const std::vector<size_t>& group);
  // uExportBridgePipes.cpp: the bridges decoded and encoded by children fed through pipes
  // Where a snippet's frames lie in the decoded sound of its run.
  struct TSnippetFrames {
    int64_t First = 0;
    int64_t Count = 0;
  };
  // One worker's bridges, the children that decode their snippets and encode them, the
  // snippets' sound and, per bridge and piece, where its snippet's frames lie in it.
  struct TPipedRun {
    const std::vector<size_t>* Bridges = nullptr;
    std::unique_ptr<TStartedProcess> Decoder;
    std::unique_ptr<TStartedProcess> Encoder;
    std::string Pcm;
    std::map<size_t, std::vector<TSnippetFrames>> Snippets;
  };
  // Whether every bridge is silence and snippets at their own volume, laid end to end in its
  // run in whole frames.
  bool BridgesFitPipes(const TSoundCopyPlan& plan, const std::vector<TBridgeJob>& jobs,
                       const std::vector<std::vector<size_t>>& groups) const;
  // The bridges of groups (one run per worker) into their files.
  bool PipeBridges(const TSoundCodecChoice& choice, const TSoundCopyPlan& plan,
                   std::vector<TBridgeJob>& jobs, const std::vector<std::vector<size_t>>& groups);
  bool FedRunOk(TStartedProcess& child, const std::vector<std::string>& inputs,
                std::vector<std::string>& outputs, const std::string& what);
  // The bridge's sound (its pieces, then silence to a whole frame) appended to sound.
  void AppendBridgePcm(const TBridgeJob& job, const std::vector<TSnippetFrames>& snippets,
                       const std::string& pcm, std::string& sound) const;
  bool DecodePipedSnippets(const std::vector<TBridgeJob>& jobs, TPipedRun& run);
  bool EncodePipedRun(const TSoundCopyPlan& plan, std::vector<TBridgeJob>& jobs, TPipedRun& run);
  // The children the next assembly of this sound will take; asked for at the end of the run.
  void WantPipesWarm(const TSoundCodecChoice& choice);
  // Asks the pool to start them (again), for the next assembly.
  void KeepPipesWarm() const;
  // uExportBridgeCache.cpp: the bridges kept in the project's cache
  // Copies every cached bridge to its file; how many were taken.
  size_t TakeCachedBridges(std::vector<TBridgeJob>& jobs);
  // Writes the job's snippet files; false when one could not be written and its piece was
  // replaced by a decode of the source (the key is then stale).
  bool WriteBridgeSnippets(TBridgeJob& job);
  // Keeps the bridges just encoded, then trims the cache.
  void StoreNewBridges(const std::vector<TBridgeJob>& jobs);
  void RemoveBridgeFiles(size_t bridges);
  // The sound's temporary files but the encoded sound the stitch takes (the run's folder goes
  // whole at the end).
  void RemoveSoundFiles();

  // Own copies, read only after construction.
  const TFlatSegmentArray video_;
  const TFlatSegmentArray audio_;
  const std::string output_;
  const TMediaInfo master_;
  const TEncodeProfile profile_;
  const bool keep_temp_;

  // Worker only.
  TSourceFactsMap sources_;  // per copied source file: its packet listing
  // Sources whose listing came from their MP4/MOV header: how their picture packets are framed,
  // so that their hashes are taken from the file's bytes.
  std::map<std::string, TPacketFraming> header_framings_;
  TAssemblyOutputPlan plan_;   // what every piece holds; made once before the pieces
  TSingleRunPlan single_run_;  // whether the picture is taken in one run, and its list
  // The sound to build: audio_ with the sound of pulled picture pieces moved along with them.
  // Written before the sound thread starts, read only after.
  TFlatSegmentArray sound_;
  std::string temp_folder_;
  std::string concat_list_;
  std::string picture_file_;
  std::string final_file_;  // the stitch writes here; renamed to the output at the end
  TPieceContainer container_;
  int total_steps_ = 0;
  std::atomic<double> steps_done_{0};  // the picture's steps; written by the export thread only
  int64_t last_frames_ = -1;           // frames (packets) the last piece's ffmpeg reported writing
  // Where copied HEVC keyframes at joints were turned from CRA into BLA (timeline seconds):
  // their packets differ from the source's by that header byte.
  std::vector<double> spliced_keys_;
  std::map<const TPlanStretch*, TCraSplice> joint_cras_;

  // The sound thread: started and joined by the export thread. Until it is joined it alone
  // touches rate_, channels_, max_mix_layers_ and the sound result fields.
  std::thread sound_thread_;
  int rate_ = 48000;  // sound sample rate and channels of the built track
  int channels_ = 2;
  int max_mix_layers_ = 0;  // the most layer files one sound mix used (for the cleanup)
  int sound_stretches_ = kDefaultSoundStretches;  // set before Start
  bool copy_sound_ = true;                        // set before Start
  bool direct_write_ = true;                      // set before Start
  int64_t forced_moov_reserve_ = 0;               // set before Start
  std::string bridge_cache_;                      // set before Start; "" without a cache
  // The children (shape, count) the next assembly of this sound will take; the sound thread's,
  // read after it ends.
  std::vector<std::pair<TWarmProcesses::TShape, size_t>> warm_wanted_;
  std::vector<int64_t> sound_bounds_;  // the stretches' bounds in sample frames
  int64_t total_sound_frames_ = 1;
  std::string sound_file_;   // the encoded sound the stitch takes
  std::string sound_codec_;  // the codec it is encoded in
  TArgs sound_options_;      // the input options it needs there (none for an .m4a)
  bool sound_ok_ = false;
  std::string sound_route_;  // the report's SoundRoute
  double sound_seconds_ = 0;
  // The stretch threads write these three (and read the fields above, fixed before they start).
  std::atomic<bool> sound_cancelled_{false};
  std::atomic<bool> sound_abort_{false};  // a stretch failed: the others stop
  std::mutex sound_error_lock_;
  std::string sound_error_;              // guarded by sound_error_lock_ while stretches run
  std::atomic<bool> sound_done_{false};  // the sound thread has finished its work
  std::atomic<bool> stop_sound_{false};  // the export thread asks the sound to stop
  std::atomic<double> sound_steps_{0};   // the sound's steps, written by the sound thread

  // The copied sources' packet hashes, read on a thread of their own while the pieces are cut;
  // started and collected (or waited for) by the export thread.
  std::future<std::map<std::string, TSourceHashes>> source_hashes_;
  // Time-stamp warnings of every ffmpeg and ffprobe run; both worker threads add to it.
  std::mutex warnings_lock_;
  std::vector<std::string> timestamp_warnings_;

  std::atomic<double> progress_{0};  // worker writes; the GUI may poll
  mutable std::mutex status_lock_;
  std::string status_;  // both worker threads write; guarded by status_lock_
  // The status of the latest hand-over to the GUI (written on the GUI thread, guarded too).
  std::string handed_status_;
  bool handed_ = false;
  TExportReport report_;                     // worker writes; GUI reads after the end
  std::atomic<bool> cancel_request_{false};  // the only value the GUI thread writes
};
