// The one place that knows ffmpeg's and ffprobe's command-line syntax: where the two programs
// are, which encoders the installed ffmpeg can really use, every argument list the system
// runs, ffmpeg's machine-readable progress lines and the lines of concat-demuxer lists.
// Tool paths and the encoder set are process-wide and may be read from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/uMediaTypes.h"
#include "tools/uProcRunner.h"
#include "tools/uSegmentLayer.h"
#include "tools/uThread.h"

// ---- Tool location ----

// The program folder first, then the folders of PATH; empty when not found.
std::string LocateTool(const std::string& name);
// Cached after the first call of FfmpegPath, FfprobePath or CheckTools (both located at once).
std::string FfmpegPath();
std::string FfprobePath();
// True when both are found; otherwise false and "Не найден ffmpeg в PATH." and/or
// "Не найден ffprobe в PATH." (joined by CR LF).
[[nodiscard]] bool CheckTools(std::string& message);
// Forgets the cached paths; the next call locates again (after installing the tools).
void ResetToolPaths();

// ---- Encoders ----

// Receives the log lines of the encoder check (any thread may call it; the editor hands them
// over to its log). Lines written before a handler is set are kept in EncoderCheckLog().
using TToolLogHandler = std::function<void(const std::string& line)>;
void SetToolLogHandler(TToolLogHandler handler);
std::vector<std::string> EncoderCheckLog();

TArgs EncodersArgs();
// Fills the encoder set (once per run) and tests the hardware encoders PickEncoder may choose;
// slow (test encodes of up to 30 s each), so TEncoderCheckThread runs it off the GUI thread at
// start-up. Other threads keep getting answers meanwhile: no lock is held while ffmpeg runs.
void PrepareEncoders();
// The name is in ffmpeg's list of encoders (case-insensitive). Reads the list on first use.
bool EncoderListed(const std::string& name);
// Listed, and for a hardware encoder also proven by a one-time test encode of a few tiny
// frames: ffmpeg lists hardware encoders whose device or driver this machine lacks. For a
// worker about to encode: it may run that test, or wait for the thread running it.
bool HasEncoder(const std::string& name);
enum class TEncoderState { NotChecked, Works, Unusable };
// What is known right now, for a caller that only asks (a dialog on the GUI thread): never
// starts ffmpeg and never waits. NotChecked until the list is read and, for a hardware
// encoder, its test encode has ended.
TEncoderState EncoderStateNow(const std::string& name);
bool IsHardwareEncoder(const std::string& name);
// The encoder for a codec name, the graphics card's first.
std::string PickEncoder(const std::string& codec);
// The encoder name of one line of "ffmpeg -encoders" (may be a header word; empty for none).
std::string EncoderNameFromListLine(const std::string& line);

// For tests: replaces the encoder set (hardware encoders in working count as tested fine,
// other listed hardware encoders as failed); ResetEncoders makes the next use read ffmpeg again.
void OverrideEncoders(const std::vector<std::string>& listed,
                      const std::vector<std::string>& working);
void ResetEncoders();

// Warms up the encoder check on a worker so the GUI thread never waits for the test encodes.
// Owned by whoever starts it (the main window at start-up).
class TEncoderCheckThread : public TWorkerThread {
 public:
  ~TEncoderCheckThread() override { StopAndWait(); }

 protected:
  void Execute() override { PrepareEncoders(); }
};

// ---- Sound encoders ----

// One sound encoder of "ffmpeg -encoders": its name, the codec it writes (the name itself
// unless the line says "(codec X)"), and whether ffmpeg marks it experimental.
struct TSoundEncoder {
  std::string Name;
  std::string Codec;
  bool Experimental = false;
};
// The sound encoder of one list line; false for other lines (picture encoders, headers).
bool SoundEncoderFromListLine(const std::string& line, TSoundEncoder& encoder);
// The encoder ffmpeg offers for a sound codec that is not experimental: the one named like
// the codec first, else the first listed; empty when there is none. The list is read once per
// run, on first use.
std::string StableSoundEncoder(const std::string& codec);
// For tests: the sound encoders as these list lines give them; an empty list reads ffmpeg
// again on the next use.
void OverrideSoundEncoders(const std::vector<std::string>& list_lines);

// ---- What a command reads and writes ----

// The picture an encode writes. An empty text or a zero number leaves that choice to ffmpeg.
struct TVideoTarget {
  std::string codec{};  // "h264", "hevc", ...: the encoder is PickEncoder(codec)
  std::string pix_fmt{};
  int fps_num = 0;
  int fps_den = 0;
  int width = 0;  // the frame the picture is fitted into; 0 keeps the source's size
  int height = 0;
};

// The sound an encode writes. No codec: the command has no sound options (ffmpeg's default
// encoder); dropped: the output has no sound at all.
struct TAudioTarget {
  std::string codec{};
  int sample_rate = 0;
  int channels = 0;
  bool dropped = false;

  static TAudioTarget None() { return {"", 0, 0, true}; }
};

// The stretch [start, end) of a source file, in seconds of the file's own time line.
struct TInputSpan {
  std::string file{};
  double start = 0;
  double end = 0;
};

// An H.264 insert made to be joined by stream copy with the pictures of one source: the
// master's picture at the source's track time base (1/timescale) and reorder depth (B-frames:
// 0, 1, or 2 for a B-pyramid), its parameter sets under an id of its own (sps_id, which x264
// gives its picture parameter set as well) and repeated in-band at every keyframe.
struct TJoinTarget {
  TVideoTarget video{};
  int64_t timescale = 0;
  int reorder_depth = 0;
  int sps_id = 1;
};

// A master's picture: its codec, pixel format, rate and frame size.
TVideoTarget VideoTargetOf(const TMediaInfo& master);
// A master's sound parameters with the given codec (empty when the master has no sound).
TAudioTarget AudioTargetOf(const TMediaInfo& master, const std::string& codec);

// ---- Common pieces ----

TArgs HeadArgs();
TArgs ProgressArgs();
TArgs NoBFramesArgs();
// B-frames for a stream that reorders depth frames: "-bf" 0, 1, or 2 for any deeper (x264 and
// x265 then declare a depth of 2 with their default B-pyramid).
TArgs ReorderArgs(int depth);
// Bitstream filters for "-bsf:v" (several joined by JoinFilters). DropPacketsFilter: a stream
// copy's picture without the packets at the given places (0 = the first packet the copy
// reads), every other packet passed on untouched. DecodeDelayFilter: decode times moved
// seconds earlier, in the 90 kHz ticks of MPEG-TS, presentation times kept.
std::string DropPacketsFilter(const std::vector<int64_t>& places);
std::string DecodeDelayFilter(double seconds);
std::string JoinFilters(const std::vector<std::string>& filters);
// The encoder options composed from the two targets: "-c:v" encoder, "-s", "-r", "-pix_fmt",
// then "-c:a", "-ar", "-ac" (each only when given).
TArgs EncodeArgs(const TVideoTarget& video, const TAudioTarget& audio);
bool IsMp4Family(const std::string& path);
bool TsCompatible(const std::string& video_codec, const std::string& audio_codec);
// Whether an MP4 file holds these codecs (an empty sound codec: no sound).
bool Mp4Compatible(const std::string& video_codec, const std::string& audio_codec);
// "scale=W:H:force_original_aspect_ratio=decrease,pad=W:H:(ow-iw)/2:(oh-ih)/2,setsar=1"
std::string DefaultLetterboxFilter(int width, int height);

// ---- Probes (run with FfprobePath) ----

TArgs ProbeInfoArgs(const std::string& path);
TArgs ProbeDurationArgs(const std::string& path);
TArgs CountPacketsArgs(const std::string& path);
// Each packet of the first picture stream as "packet,time,flags", then the container's start
// time as "format,time".
TArgs PacketListArgs(const std::string& path);
// The first picture stream's codec, time base and stored stream header (extradata, as a hex
// dump), "key=value" lines.
TArgs StreamHeaderArgs(const std::string& path);

// ---- ffmpeg commands (run with FfmpegPath) ----

TArgs CutCopyArgs(const std::string& source, const std::string& out, double start, double end,
                  const std::string& format, double volume, const std::string& audio_codec);
// A stretch re-encoded at the source's size, half a frame short of the end.
TArgs CutEncodeArgs(const TInputSpan& span, const std::string& out, const TVideoTarget& video,
                    const TAudioTarget& audio, const std::string& format);
// A stretch fitted into the video target's frame (or through filter), its sound at volume.
TArgs CutScaleArgs(const TInputSpan& span, const std::string& out, const TVideoTarget& video,
                   const TAudioTarget& audio, double volume, const std::string& format,
                   const std::string& filter);
// An MP4/MOV out gets moov_reserve bytes at its front for the index when that is above 0 (as
// ConcatMuxArgs does).
TArgs ConcatCopyArgs(const std::string& list, const std::string& out, int64_t moov_reserve = 0);
// The joined pieces re-encoded into the video target at kbps (0: ffmpeg's rate); the sound copied.
TArgs ConcatEncodeArgs(const std::string& list, const std::string& out, const TVideoTarget& video,
                       int kbps, bool allow_hw);
// The joined picture and the sound file into out, both copied (empty audio: the picture alone,
// put into out's container).
TArgs MuxArgs(const std::string& video, const std::string& audio, const std::string& out);
// The picture taken straight from the sources by a concat list (in/out points per entry, its
// data left as stored: no automatic conversion) and muxed with the sound file audio (given
// audio_options as its input options; empty audio: picture only) into out, time stamps kept
// as they are. An MP4/MOV out gets moov_reserve bytes at its front for the index ("-moov_size")
// when that is above 0, else the index moved to the front by a second pass ("+faststart").
TArgs ConcatMuxArgs(const std::string& list, const std::string& audio, const TArgs& audio_options,
                    const std::string& out, int64_t moov_reserve = 0);

// A safe upper bound of the "moov" box ffmpeg's MP4/MOV muxer writes for a picture track of
// picture_packets samples and, when sound_packets > 0, a sound track of that many: every
// sample counted with the most its tables may take for it, plus fixed room for the boxes that
// do not grow with the samples.
int64_t MoovReserveBytes(int64_t picture_packets, int64_t sound_packets);

// An upper bound of the packets a sound of seconds in codec is stored as (its frames plus the
// encoder's priming and padding); 0 when the codec's frame length is not known here.
int64_t SoundPacketBound(const std::string& codec, double seconds, int sample_rate);

// Whether an ffmpeg error line says the index did not fit the room "-moov_size" kept for it.
bool IsMoovReserveTooSmall(const std::string& line);
TArgs AudioToPcmArgs(const std::string& source, const std::string& out, double start,
                     double duration, int sample_rate, int channels, double volume);
// kbps <= 0 leaves the bit rate out (lossless codecs).
TArgs PcmEncodeArgs(const std::string& source, const std::string& out, int sample_rate,
                    int channels, const std::string& audio_codec, int kbps = 192);
// Picture and sound of the copy both start at 0, the picture with a keyframe: into MP4 the
// sound's encoder priming is hidden by an edit list, into Matroska it is left out.
TArgs NormalizeArgs(const std::string& source, const std::string& out, const TVideoTarget& video,
                    const TAudioTarget& audio, const std::string& filter);
// video's size is the frame as shown; stored_turn (empty for none) follows the fit, storing
// the picture as the project's are stored when its player turns them.
TArgs StillClipArgs(const std::string& source, const std::string& out, double duration,
                    const TVideoTarget& video, const TAudioTarget& audio,
                    const std::string& stored_turn = "");
// The preview's Matroska copy of a source: its streams copied, their times kept.
TArgs StreamCopyArgs(const std::string& input, const std::string& out);
TArgs BlackClipArgs(const std::string& out, double duration, const TVideoTarget& video,
                    const TAudioTarget& audio);
TArgs SilenceArgs(const std::string& out, double duration, const TAudioTarget& audio);
// The first frames pictures of an insert file re-encoded as an MP4 insert fit to join by copy
// (TJoinTarget), picture only.
TArgs JoinInsertArgs(const std::string& insert, const std::string& out, int64_t frames,
                     const TJoinTarget& target);
// frames pictures of a source re-encoded in the same joinable form: decoded from the keyframe
// at from, the first skip seconds after it dropped.
TArgs JoinStretchArgs(const std::string& source, double from, double skip, const std::string& out,
                      int64_t frames, const TJoinTarget& target);
// One or two picture layers (bottom first): File, SourceIn, Filter, Level (the opacity), From
// and To are read.
TArgs BlendArgs(const TSegmentLayers& layers, const std::string& out, double duration,
                const TVideoTarget& video, bool as_mpegts);

TArgs ThumbnailArgs(const std::string& source, const std::string& out, double time, int width,
                    int height);
TArgs FrameGrabArgs(const std::string& source, const std::string& out, double time,
                    const std::string& filter);
TArgs RemuxArgs(const std::string& source, const std::string& out);

// ---- The sound of an edit without picture (uSoundOnlyArgs.cpp) ----

// ffprobe: the first sound stream's "stream,codec,rate,channels", the file's "format,start"
// and one "packet,pts,duration" line per packet of that stream (seconds).
TArgs SoundPacketTimesArgs(const std::string& path);
// ffmpeg: the first sound stream's packets whose presentation time (the source's own, not
// counted from its start) lies in [from, from + length) copied into a NUT file.
TArgs SoundPieceCopyArgs(const std::string& source, const std::string& out, double from,
                         double length);
// ffmpeg: the sound pieces of a concat list joined by copy into out, nothing else in it.
TArgs SoundConcatCopyArgs(const std::string& list, const std::string& out);
// ffmpeg: a sound file put into out's container alone, copied.
TArgs SoundAloneArgs(const std::string& sound, const std::string& out);
// ffmpeg: "-f framehash -hash crc32" of the first sound stream's packets as stored, on
// standard output (one line per packet, the hash last).
TArgs SoundPacketHashArgs(const std::string& path);

// ---- Output parsing ----

// One line of "-progress pipe:1" output. out_time_us / out_time set time; "progress" sets
// ended (value "end") and leaves time as it was; true for those keys only.
bool ParseProgressLine(const std::string& line, double& time, bool& ended);
// Whether an error line says the output's trailer (an MP4's index) was not written: ffmpeg
// still ends with exit code 0, and the file is not whole.
bool IsTrailerFailure(const std::string& line);
// "HH:MM:SS.ffffff" -> seconds; false unless exactly three parts that convert.
bool ParseClockTime(const std::string& text, double& seconds);
// "file 'file:<path>'" with every apostrophe written as '\''.
std::string ConcatListLine(const std::string& path);
