/*
 * Turns ffmpeg's framehash listing of an assembled file into packets timed in seconds and judges
 * them against the plan, so a pass rests on the packets found in the output. The data runs one
 * way: the argument builders make the command lines, ParsePacketHashes reads the listing,
 * HashesByTime keys a source's packets by millisecond, and CheckAssembly compares the two with the
 * plan and the stream facts. The separate checks share one failure list, and the verdict is simply
 * whether it stayed empty. Both sides must be hashed with the same codec argument, because the
 * codec chooses the filter that runs before hashing.
 */
#include "assembly/uAssemblyCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/uAppTypes.h"
#include "media/uDisplayRotation.h"

namespace {

// Bounds the report, not the verdict: an entry is dropped only when the list is already full, so
// the result is a failure either way.
constexpr size_t kMostFailures = 12;

// Carriage returns go too, so lines that end in CR LF parse like plain ones; text of blanks alone
// becomes empty.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Keeps empty fields, so positions stay fixed: "a,,b" gives three fields, and an empty line gives
// one empty field.
std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t at = line.find(separator, start);
    fields.push_back(Trim(line.substr(start, at == std::string::npos ? at : at - start)));
    if (at == std::string::npos) return fields;
    start = at + 1;
  }
}

// "#tb 0: 1/90000" or "#media_type 1: audio": the stream index and the value.
bool HeaderLine(const std::string& line, const std::string& name, int& stream, std::string& value) {
  const std::string prefix = "#" + name + " ";
  // rfind from position 0 can match only at the start of the line, so the name is never found
  // further in.
  if (line.rfind(prefix, 0) != 0) return false;
  const size_t colon = line.find(':', prefix.size());
  if (colon == std::string::npos) return false;
  stream = std::atoi(line.substr(prefix.size(), colon - prefix.size()).c_str());
  value = Trim(line.substr(colon + 1));
  // The caller resizes its vectors to stream + 1, so this bound keeps a malformed index from
  // becoming a huge or negative size.
  return stream >= 0 && stream < 64;
}

// The whole field must be a decimal number: "12x" stops before the end and fails. Empty text needs
// its own test, since strtoll then stops at the terminator as if it had read everything.
bool IntegerField(const std::string& text, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return end && *end == '\0' && !text.empty();
}

// Collects failures in the order found, at most kMostFailures of them.
class TFailures {
 public:
  void Add(const std::string& text) {
    if (list_.size() < kMostFailures) list_.push_back(text);
  }
  std::vector<std::string> Take() { return std::move(list_); }

 private:
  std::vector<std::string> list_;
};

// The position in MediaTypes is the stream index that packets carry. The first stream of the type
// wins; -1 means there is none.
int StreamOf(const TPacketList& list, const std::string& type) {
  for (size_t i = 0; i < list.MediaTypes.size(); ++i)
    if (list.MediaTypes[i] == type) return static_cast<int>(i);
  return -1;
}

const char* StreamWord(const std::string& type) { return type == "video" ? "картинка" : "звук"; }

// The number (from 1, in decode order) of the first packet whose presentation time an earlier
// packet already had, or 0 when every time is unique: sorted once rather than kept in a set,
// which is what the check costs most on hours of packets.
int FirstRepeatedPts(const TPacketList& output, int stream) {
  // Pairs sort by time and then by packet number, so packets of equal time stand in decode order.
  // Times 0, 0.08, 0.04, 0.08 sort to numbers 1, 3, 2, 4, and the answer is 4.
  std::vector<std::pair<double, int>> shown;
  int number = 0;
  for (const TListedPacket& packet : output.Packets)
    if (packet.Stream == stream) shown.push_back({packet.Pts, ++number});
  std::sort(shown.begin(), shown.end());
  // In each run of one time the second packet is where the repeat shows.
  int first = 0;
  for (size_t i = 1; i < shown.size(); ++i) {
    const bool second_of_its_time =
        shown[i].first == shown[i - 1].first && (i < 2 || shown[i - 2].first != shown[i].first);
    // Runs are met in order of time, not of decoding, so the smallest number over all runs has to
    // be kept.
    if (second_of_its_time && (first == 0 || shown[i].second < first)) first = shown[i].second;
  }
  return first;
}

// Walks one stream in file order and reports at most one failure of each kind, so that a single
// slip does not fill the shared list.
void CheckOrder(const TPacketList& output, int stream, TFailures& failures) {
  const std::string word = StreamWord(output.MediaTypes[stream]);
  const int repeated = FirstRepeatedPts(output, stream);
  bool have_previous = false;
  double previous = 0;
  bool dts_reported = false;
  int number = 0;
  for (const TListedPacket& packet : output.Packets) {
    if (packet.Stream != stream) continue;
    ++number;
    // Equal decode times fail as well as falling ones; the first packet has nothing to be compared
    // with.
    if (!dts_reported && have_previous && packet.Dts <= previous) {
      failures.Add(
          InvariantFormat("%s: время декодирования не растёт — пакет %d в %s с после "
                          "%s с",
                          word.c_str(), number, SecondsToText(packet.Dts).c_str(),
                          SecondsToText(previous).c_str()));
      dts_reported = true;
    }
    have_previous = true;
    previous = packet.Dts;
    // Numbers start at 1, so a repeated value of 0 (no repeat) never matches.
    if (number == repeated) {
      failures.Add(InvariantFormat("%s: время показа %s с повторяется (пакет %d)", word.c_str(),
                                   SecondsToText(packet.Pts).c_str(), number));
      return;
    }
  }
}

// One frame of the plan with the stretch and segment it came from. Stretch points into the plan,
// which must outlive the list.
struct TPlannedFrame {
  const TPlanStretch* Stretch = nullptr;
  int Segment = 0;
  TPlanFrame Frame;
};

// Flattens the plan in its own order, so entry i is the frame expected at place i of the output's
// presentation order.
std::vector<TPlannedFrame> PlannedFrames(const TAssemblyOutputPlan& plan) {
  std::vector<TPlannedFrame> frames;
  for (const TPlanSegment& segment : plan.Segments)
    for (const TPlanStretch& stretch : segment.Stretches)
      for (const TPlanFrame& frame : stretch.Frames)
        frames.push_back({&stretch, segment.Segment, frame});
  return frames;
}

void CheckPicture(const TAssemblyOutputPlan& plan, const TPacketList& output, int video,
                  const std::map<std::string, TSourceHashes>& sources,
                  const TCheckExpectation& expect, TFailures& failures) {
  const double frame = expect.FrameDuration;
  std::vector<const TListedPacket*> shown;
  for (const TListedPacket& packet : output.Packets)
    if (packet.Stream == video) shown.push_back(&packet);
  // Packets arrive in decode order, while the plan lists frames as they are shown; without this
  // sort, reordered frames would be paired with the wrong ones.
  std::sort(shown.begin(), shown.end(),
            [](const TListedPacket* a, const TListedPacket* b) { return a->Pts < b->Pts; });
  const std::vector<TPlannedFrame> planned = PlannedFrames(plan);
  // The count is tested apart from the times because one lost frame can hide from them: at 0.04 s
  // a frame, everything after it is 0.04 s off, which the tolerance still accepts.
  if (shown.size() != planned.size())
    failures.Add(InvariantFormat("картинка: кадров %d, по плану %d", static_cast<int>(shown.size()),
                                 static_cast<int>(planned.size())));
  if (shown.empty() || planned.empty()) return;
  const double tolerance = frame + kTimeEps;
  bool time_reported = false;
  const TPlanStretch* last_bad_stretch = nullptr;
  const size_t n = std::min(shown.size(), planned.size());
  for (size_t i = 0; i < n; ++i) {
    const TPlannedFrame& want = planned[i];
    const bool edge = i == 0 || i + 1 == n;
    // The first and last compared frames are always tested, as they show whether the picture
    // starts and ends in place. Between them only the first misplaced frame is reported.
    if ((edge || !time_reported) &&
        std::fabs(shown[i]->Pts - want.Frame.TimelineTime) > tolerance) {
      failures.Add(InvariantFormat("картинка: кадр %d показан в %s с, по плану в %s с (кусок %d)",
                                   static_cast<int>(i + 1), SecondsToText(shown[i]->Pts).c_str(),
                                   SecondsToText(want.Frame.TimelineTime).c_str(),
                                   want.Segment + 1));
      if (!edge) time_reported = true;
    }
    const TPlanStretch& stretch = *want.Stretch;
    // Only packets copied from a known place in the source can be matched by hash. Encoded frames
    // have new data, and a copy cut by time alone has no packet numbers.
    if (!expect.CopiesKept || stretch.Kind != TStretchKind::Copy || stretch.FirstPacket < 0)
      continue;
    // Frames of one stretch are consecutive, so remembering the last bad one is enough to report
    // each stretch once.
    if (last_bad_stretch == &stretch) continue;
    // Only the hash is waived for such a keyframe; its count and time were already tested above.
    if (std::any_of(expect.SplicedKeys.begin(), expect.SplicedKeys.end(),
                    [&](double at) { return std::fabs(at - want.Frame.TimelineTime) < kTimeEps; }))
      continue;
    auto source = sources.find(stretch.File);
    std::string expected;
    if (source != sources.end()) {
      // Both sides round through TimeKey, so a tiny floating-point difference between the plan's
      // time and the listed one does not lose the match.
      auto hash = source->second.find(TimeKey(want.Frame.SourcePts));
      if (hash != source->second.end()) expected = hash->second;
    }
    // A copy that cannot be compared counts as a failure; skipping it would let an unproved frame
    // pass.
    if (expected.empty()) {
      failures.Add(
          InvariantFormat("кусок %d: исходный пакет кадра %s с не прочитан, сверить "
                          "копию не с чем",
                          want.Segment + 1, SecondsToText(want.Frame.SourcePts).c_str()));
      last_bad_stretch = &stretch;
    } else if (expected != shown[i]->Hash) {
      failures.Add(
          InvariantFormat("кусок %d: кадр в %s с (источник %s с) не совпадает с "
                          "исходным пакетом",
                          want.Segment + 1, SecondsToText(shown[i]->Pts).c_str(),
                          SecondsToText(want.Frame.SourcePts).c_str()));
      last_bad_stretch = &stretch;
    }
  }
}

// Finds the earliest start and the furthest end over all packets of the stream, then holds them to
// zero and to the plan's length.
void CheckSound(const TAssemblyOutputPlan& plan, const TPacketList& output, int audio, double frame,
                TFailures& failures) {
  double first = 0, first_end = 0, end = 0, last_length = 0;
  bool any = false;
  for (const TListedPacket& packet : output.Packets) {
    if (packet.Stream != audio) continue;
    if (!any || packet.Pts < first) {
      first = packet.Pts;
      first_end = packet.Pts + packet.Duration;
    }
    if (!any || packet.Pts + packet.Duration > end) {
      end = packet.Pts + packet.Duration;
      // The length of the packet that reaches furthest, which widens the end tolerance below when
      // the sound is primed.
      last_length = packet.Duration;
    }
    any = true;
  }
  const double tolerance = frame + kTimeEps;
  if (!any) {
    failures.Add("звук: в готовом файле нет ни одного пакета звука");
    return;
  }
  // An encoder's priming (AAC's 1024 samples) lies before the start, in a first packet whose
  // decoded samples the player drops: that packet ends at the start or reaches past it.
  const bool primed = first < 0 && first_end > -kTimeEps;
  if (std::fabs(first) > tolerance && !primed)
    failures.Add("звук: начинается в " + SecondsToText(first) + " с, а не в начале");
  // Where the container keeps the priming it keeps the encoder's last frame too, which holds
  // the end of the sound's overlap and then silence.
  const double end_tolerance = tolerance + (primed ? last_length : 0);
  // The allowance is one-sided. With 0.04 s frames and a last packet of 0.021 s, primed sound may
  // end about 0.061 s late but only about 0.04 s early.
  if (end < plan.Length - tolerance || end > plan.Length + end_tolerance)
    failures.Add("звук: кончается в " + SecondsToText(end) + " с, картинка по плану в " +
                 SecondsToText(plan.Length) + " с");
}

}  // namespace

bool Interlaced(const std::string& field_order) {
  return !field_order.empty() && field_order != "progressive" && field_order != "unknown";
}

TArgs PacketHashArgs(const std::string& path, const std::string& codec, bool with_sound,
                     double until) {
  // The warning level keeps ffmpeg's time stamp complaints in its messages. SourcePacketHashArgs
  // relies on there being exactly four arguments here.
  TArgs args = {"-hide_banner", "-nostdin", "-loglevel", "warning"};
  // Placed before -i, the limit applies to reading the input.
  if (until > 0) args.insert(args.end(), {"-t", SecondsToText(until)});
  args.insert(args.end(), {"-i", path, "-map", "0:v:0"});
  // The question mark makes the map optional: a file without sound is still listed, and
  // CheckAssembly can then report the missing stream.
  if (with_sound) args.insert(args.end(), {"-map", "0:a:0?"});
  args.insert(args.end(), {"-c", "copy"});
  // The filters remove units by NAL type; for any other codec the packets are hashed as they are
  // stored.
  if (codec == "h264")
    args.insert(args.end(), {"-bsf:v", "h264_mp4toannexb,filter_units=remove_types=7|8|9"});
  else if (codec == "hevc")
    args.insert(args.end(), {"-bsf:v", "hevc_mp4toannexb,filter_units=remove_types=32|33|34|35"});
  // CRC-32 rather than MD5: five times faster to take of gigabytes, and a wrong packet still
  // cannot pass by chance where every frame is compared with its own expected hash.
  args.insert(args.end(), {"-f", "framehash", "-hash", "crc32", "-"});
  return args;
}

TArgs SourcePacketHashArgs(const std::string& path, const std::string& codec, double until) {
  TArgs args = PacketHashArgs(path, codec, false, until);
  // Position 4 lies just after the fixed options and before -t or -i. Changing the start of
  // PacketHashArgs means changing this index.
  args.insert(args.begin() + 4, "-copyts");
  return args;
}

bool ParsePacketHashes(const std::vector<std::string>& lines, TPacketList& list) {
  list = TPacketList{};
  std::vector<double> time_bases;
  for (const std::string& line : lines) {
    int stream = 0;
    std::string value;
    // Time bases must come before the packets that use them, as in framehash output, because each
    // packet is converted to seconds when it is read.
    if (HeaderLine(line, "tb", stream, value)) {
      const std::vector<std::string> parts = Split(value, '/');
      double num = 0, den = 0;
      if (parts.size() != 2 || !InvariantToDouble(parts[0], num) ||
          !InvariantToDouble(parts[1], den) || den <= 0)
        continue;
      // Headers may name streams in any order; skipped indexes are filled with 0 until their own
      // line arrives.
      if (time_bases.size() <= static_cast<size_t>(stream)) time_bases.resize(stream + 1, 0);
      time_bases[stream] = num / den;
      continue;
    }
    if (HeaderLine(line, "media_type", stream, value)) {
      if (list.MediaTypes.size() <= static_cast<size_t>(stream)) list.MediaTypes.resize(stream + 1);
      list.MediaTypes[stream] = value;
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Split(line, ',');
    long long index = 0, dts = 0, pts = 0, duration = 0, size = 0;
    // A malformed line, or one whose stream is beyond the known time bases, is left out without an
    // error. Fields after the hash are ignored.
    if (fields.size() < 6 || !IntegerField(fields[0], index) || !IntegerField(fields[1], dts) ||
        !IntegerField(fields[2], pts) || !IntegerField(fields[3], duration) ||
        !IntegerField(fields[4], size) || index < 0 ||
        static_cast<size_t>(index) >= time_bases.size())
      continue;
    // With a base of 1/90000, a decode time of 3600 becomes 0.04 s and a presentation time of 7200
    // becomes 0.08 s.
    const double tb = time_bases[index];
    list.Packets.push_back(
        {static_cast<int>(index), dts * tb, pts * tb, duration * tb, size, fields[5]});
  }
  return !list.MediaTypes.empty();
}

bool IsTimestampWarning(const std::string& line) {
  static const char* const kMarks[] = {"non monotonically increasing dts",
                                       "Non-monotonous DTS",
                                       "Non-monotonic DTS",
                                       "Invalid DTS",
                                       "Invalid PTS",
                                       "pts has no value",
                                       "Timestamps are unset",
                                       "out of order",
                                       "DTS discontinuity",
                                       "timestamp discontinuity",
                                       "Packet with invalid duration",
                                       "dts < pcr",
                                       "non-monotonic"};
  // A mark may stand anywhere in the line and in any case, so ffmpeg's component prefix before the
  // message does not matter.
  for (const char* mark : kMarks) {
    std::string lower_line = line, lower_mark = mark;
    std::transform(lower_line.begin(), lower_line.end(), lower_line.begin(), ::tolower);
    std::transform(lower_mark.begin(), lower_mark.end(), lower_mark.begin(), ::tolower);
    if (lower_line.find(lower_mark) != std::string::npos) return true;
  }
  return false;
}

// Each line accepted here also passes IsTimestampWarning, so a caller that lets these notes go has
// to ask both.
bool IsMuxerDtsFixup(const std::string& line) {
  return line.find("Non-monotonous DTS") != std::string::npos &&
         line.find("changing to") != std::string::npos;
}

// For example 0.0333667 s gives 33. Times that round to the same millisecond share a key.
int64_t TimeKey(double seconds) { return std::llround(seconds * 1000); }

// With a start of 1.4 s, a packet at 1.48 s gets key 80. If two packets share a key the later one
// stays; without a video stream the map is empty.
TSourceHashes HashesByTime(const TPacketList& list, double start_time) {
  TSourceHashes hashes;
  const int video = StreamOf(list, "video");
  for (const TListedPacket& packet : list.Packets)
    if (packet.Stream == video) hashes[TimeKey(packet.Pts - start_time)] = packet.Hash;
  return hashes;
}

namespace {

std::string ShownText(int width, int height, int rotation) {
  int w = 0, h = 0;
  DisplayedSize(width, height, rotation, w, h);
  return InvariantFormat("%dx%d", w, h);
}

// The output's rotation must be the project's, and every copied piece must show as its source
// does and as the project's frame is shown.
void CheckGeometry(const TAssemblyOutputPlan& plan, const TCheckExpectation& expect,
                   const TOutputStreamFacts& facts, TFailures& failures) {
  if (facts.Rotation != expect.Rotation)
    failures.Add(InvariantFormat("поворот: %d° в готовом файле, %d° в проекте", facts.Rotation,
                                 expect.Rotation));
  const bool sized = expect.Width > 0 && expect.Height > 0 && expect.CopiesKept;
  const std::string project = ShownText(expect.Width, expect.Height, expect.Rotation);
  for (const TPlanSegment& segment : plan.Segments)
    for (const TPlanStretch& stretch : segment.Stretches) {
      auto source = expect.Sources.find(stretch.File);
      if (stretch.Kind != TStretchKind::Copy || source == expect.Sources.end()) continue;
      const TPictureGeometry& own = source->second;
      const bool known = own.Width > 0 && own.Height > 0;
      // Uses the output's rotation, not the source's, because a copied picture is turned by what
      // the finished file carries.
      const std::string shown = ShownText(own.Width, own.Height, facts.Rotation);
      std::string text;
      // Rotation is judged first, and size only when the rotations agree, since a wrong turn would
      // upset the shown size as well.
      if (own.Rotation != facts.Rotation)
        text = InvariantFormat("кусок %d: источник повёрнут на %d°, а готовый файл на %d°",
                               segment.Segment + 1, own.Rotation, facts.Rotation) +
               (known ? " — показан " + shown + " вместо " +
                            ShownText(own.Width, own.Height, own.Rotation)
                      : std::string());
      else if (sized && known && shown != project)
        text = InvariantFormat("кусок %d: показан ", segment.Segment + 1) + shown +
               ", кадр проекта " + project;
      if (text.empty()) continue;
      failures.Add(text);
      // One failure per segment is enough; the loop goes on with the next segment.
      break;
    }
}

}  // namespace

TAssemblyCheck CheckAssembly(const TAssemblyOutputPlan& plan, const TPacketList& output,
                             const std::map<std::string, TSourceHashes>& sources,
                             const TCheckExpectation& expect, const TOutputStreamFacts& facts,
                             const std::vector<std::string>& warnings) {
  TFailures failures;
  // Each warning is a failure in itself, and warnings come first, so a long run of them can fill
  // the report before the other checks add to it.
  for (const std::string& warning : warnings)
    failures.Add("предупреждение о метках времени: " + warning);
  const int video = StreamOf(output, "video");
  const int audio = StreamOf(output, "audio");
  if (video < 0) {
    failures.Add("картинка: в готовом файле нет видео");
  } else {
    CheckOrder(output, video, failures);
    CheckPicture(plan, output, video, sources, expect, failures);
  }
  // When the plan has no sound, a sound stream in the output is not looked at.
  if (expect.Sound) {
    if (audio < 0)
      failures.Add("звук: в готовом файле нет звука");
    else {
      CheckOrder(output, audio, failures);
      CheckSound(plan, output, audio, expect.FrameDuration, failures);
    }
  }
  CheckGeometry(plan, expect, facts, failures);
  // The expected order decides whether to compare at all; after that the output must report
  // exactly the same value, and an empty one fails.
  if (Interlaced(expect.FieldOrder) && facts.FieldOrder != expect.FieldOrder)
    failures.Add("порядок полей: " + (facts.FieldOrder.empty() ? "не указан" : facts.FieldOrder) +
                 " в готовом файле, " + expect.FieldOrder + " в источнике");
  TAssemblyCheck check;
  check.Failures = failures.Take();
  check.Passed = check.Failures.empty();
  return check;
}
