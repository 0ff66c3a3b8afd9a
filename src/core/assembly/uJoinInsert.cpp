/*
 * Decides whether clips can be joined to a source's copied H.264 pictures by stream copy, and with
 * which parameters. A stream header comes either from ffprobe's text lines or from an MP4 sample
 * entry, and both end up in the same structure. The fit check reads the parameter-set ids out of
 * that header, compares it with the source's facts and the project's master, and fills a target
 * only when everything fits. That target then determines the cache name, so it must be filled
 * first. No state is kept between calls.
 */
#include "assembly/uJoinInsert.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/uAppTypes.h"
#include "platform/uPaths.h"

namespace {

// The highest parameter-set id x264 can write (a sequence parameter set's id is 0..31).
constexpr int kMostSpsId = 31;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "00000010: f930 1100 0003 ...  .0......": the bytes of one line of ffprobe's hex dump.
bool AppendDumpLine(const std::string& line, std::vector<uint8_t>& bytes) {
  const size_t colon = line.find(": ");
  // The offset column is eight digits wide, so a line with its first ": " anywhere else, or with
  // none, is no dump line.
  if (colon != 8) return false;
  // The hex columns end where two blanks open the printable column.
  const size_t end = line.find("  ", colon + 2);
  const std::string hex = line.substr(colon + 2, end == std::string::npos ? end : end - colon - 2);
  int high = -1;
  for (char c : hex) {
    if (c == ' ') continue;
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    if (high < 0) {
      high = digit;
    } else {
      // Two digits make one byte, whatever the grouping by blanks: 'f' then '9' gives 15 * 16 + 9
      // = 249.
      bytes.push_back(static_cast<uint8_t>(high * 16 + digit));
      high = -1;
    }
  }
  return high < 0;
}

// Reads the exp-Golomb numbers of a parameter set's start, emulation prevention removed.
class TBitReader {
 public:
  explicit TBitReader(const uint8_t* data, size_t size) {
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
      // The 3 in 00 00 03 is stuffing and not payload: 00 00 03 01 is kept as 00 00 01. Left in,
      // it would shift every bit read after it.
      if (zeros >= 2 && data[i] == 3) {
        zeros = 0;
        continue;
      }
      zeros = data[i] == 0 ? zeros + 1 : 0;
      bytes_.push_back(data[i]);
    }
  }
  bool Bit(int& bit) {
    if (at_ >= bytes_.size() * 8) return false;
    bit = (bytes_[at_ / 8] >> (7 - at_ % 8)) & 1;
    ++at_;
    return true;
  }
  bool Skip(size_t bits) {
    // The position moves even when it passes the end; Bit then refuses every further read.
    at_ += bits;
    return at_ <= bytes_.size() * 8;
  }
  bool Golomb(int& value) {
    int zeros = 0, bit = 0;
    while (true) {
      if (!Bit(bit)) return false;
      if (bit) break;
      // At most 16 leading zeros are accepted, which keeps the value at 131070 or below, well
      // inside an int.
      if (++zeros > 16) return false;
    }
    long rest = 0;
    for (int i = 0; i < zeros; ++i) {
      if (!Bit(bit)) return false;
      rest = rest * 2 + bit;
    }
    // For the bits 00101 there are two zeros and the rest is 01, so the value is 4 - 1 + 1 = 4.
    value = static_cast<int>((1L << zeros) - 1 + rest);
    return true;
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t at_ = 0;
};

// The id of an SPS (after its header byte and three bytes of profile and level) or a PPS.
bool ParameterSetId(const uint8_t* unit, size_t size, bool sps, int& id) {
  TBitReader reader(unit, size);
  // A PPS carries its id right after the one header byte, hence 8 bits.
  return reader.Skip(sps ? 32 : 8) && reader.Golomb(id);
}

}  // namespace

bool ParseStreamHeader(const std::vector<std::string>& lines, TStreamHeader& header) {
  header = TStreamHeader{};
  bool in_dump = false;
  for (const std::string& line : lines) {
    // The line that ends the dump falls through to the checks below, since it may itself be a
    // field.
    if (in_dump && AppendDumpLine(line, header.Extradata)) continue;
    in_dump = false;
    if (line.rfind("codec_name=", 0) == 0) header.Codec = line.substr(11);
    if (line.rfind("time_base=", 0) == 0) {
      const std::string value = line.substr(10);
      const size_t slash = value.find('/');
      if (slash == std::string::npos) continue;
      header.TimeBaseNum = std::atoll(value.substr(0, slash).c_str());
      header.TimeBaseDen = std::atoll(value.substr(slash + 1).c_str());
    }
    if (line == "extradata=") in_dump = true;
  }
  // Missing extradata does not fail here; JoinTargetFor finds that out when it looks for the
  // parameter sets.
  header.Ok = !header.Codec.empty() && header.TimeBaseNum > 0 && header.TimeBaseDen > 0;
  return header.Ok;
}

bool StreamHeaderOfEntry(const TMp4VideoEntry& entry, TStreamHeader& header) {
  header = TStreamHeader{};
  if (entry.SampleEntry == FourCC("avc1") || entry.SampleEntry == FourCC("avc3"))
    header.Codec = "h264";
  else if (entry.SampleEntry == FourCC("hvc1") || entry.SampleEntry == FourCC("hev1"))
    header.Codec = "hevc";
  else
    return false;
  // ffmpeg's MP4 demuxer counts the track in its own time scale.
  header.TimeBaseNum = 1;
  header.TimeBaseDen = entry.Timescale;
  header.Extradata = entry.Config;
  header.Ok = entry.Timescale > 0;
  return header.Ok;
}

bool AvcConfigIds(const std::vector<uint8_t>& avcc, std::vector<int>& sps_ids,
                  std::vector<int>& pps_ids) {
  sps_ids.clear();
  pps_ids.clear();
  // Five fixed bytes and the two count bytes are the least a record can have; its first byte is
  // the version, 1.
  if (avcc.size() < 7 || avcc[0] != 1) return false;
  size_t at = 5;
  for (int kind = 0; kind < 2; ++kind) {
    if (at >= avcc.size()) return false;
    // The SPS count shares its byte with reserved high bits, so 0xe1 means one set; the PPS count
    // takes the whole byte.
    const int count = kind == 0 ? (avcc[at] & 0x1f) : avcc[at];
    ++at;
    for (int k = 0; k < count; ++k) {
      if (at + 2 > avcc.size()) return false;
      const size_t size = (static_cast<size_t>(avcc[at]) << 8) | avcc[at + 1];
      at += 2;
      if (size < 2 || at + size > avcc.size()) return false;
      int id = 0;
      // One unreadable id rejects the whole record, because an id left out of the lists would look
      // free to JoinTargetFor.
      if (!ParameterSetId(avcc.data() + at, size, kind == 0, id)) return false;
      (kind == 0 ? sps_ids : pps_ids).push_back(id);
      at += size;
    }
  }
  return !sps_ids.empty() && !pps_ids.empty();
}

std::string JoinTargetFor(const TSourceFacts& facts, const TStreamHeader& header,
                          const TMediaInfo& master, TJoinTarget& target) {
  if (!header.Ok) return "заголовок потока источника не прочитан";
  if (facts.Codec != "h264" || header.Codec != "h264" || master.video_codec != "h264")
    return "вставки склеиваются копированием только с H.264";
  // The target keeps only the denominator of the time base, so the numerator has to be 1.
  if (header.TimeBaseNum != 1) return "у источника необычная шкала времени";
  if (master.fps_num <= 0 || master.fps_den <= 0 || master.width <= 0 || master.height <= 0)
    return "параметры кадра проекта неизвестны";
  if (facts.ReorderDepth < 0 || facts.ReorderDepth > 2)
    return "у источника слишком глубокая перестановка кадров";
  // x264 delays decoding by as many frames as it reorders; the source's delay must be that.
  const double frame = static_cast<double>(master.fps_den) / master.fps_num;
  // At 25 frames per second a depth of 2 calls for a delay of 0.08 s.
  if (std::fabs(facts.DecodeDelay - facts.ReorderDepth * frame) > kTimeEps)
    return "задержка декодирования источника не равна его перестановке кадров";
  std::vector<int> sps_ids, pps_ids;
  if (!AvcConfigIds(header.Extradata, sps_ids, pps_ids))
    return "в заголовке потока источника нет наборов параметров";
  // x264 gives the picture parameter set the sequence set's id: neither may be taken.
  int id = 1;
  // With SPS ids {0} and PPS ids {0, 1} the search stops at 2; id 0 is never chosen, even when
  // free.
  while (id <= kMostSpsId && (std::count(sps_ids.begin(), sps_ids.end(), id) > 0 ||
                              std::count(pps_ids.begin(), pps_ids.end(), id) > 0))
    ++id;
  if (id > kMostSpsId) return "у источника заняты все номера наборов параметров";
  // The target is written only after every check has passed, so a refusal leaves the caller's
  // value as it was.
  target.video = {"h264",         master.pix_fmt, master.fps_num,
                  master.fps_den, master.width,   master.height};
  target.timescale = header.TimeBaseDen;
  target.reorder_depth = facts.ReorderDepth;
  target.sps_id = id;
  return {};
}

std::string JoinInsertPath(const std::string& insert_file, int64_t frames,
                           const TJoinTarget& target) {
  const TVideoTarget& v = target.video;
  // Only the insert's file name enters the key, not its folder. A new field of the target that
  // affects the fit must be added here, or a file made for other parameters would be reused.
  const std::string key = ExtractFileName(insert_file) + "|" + std::to_string(frames) + "|" +
                          v.codec + "|" + v.pix_fmt + "|" + std::to_string(v.width) + "x" +
                          std::to_string(v.height) + "|" + std::to_string(v.fps_num) + "/" +
                          std::to_string(v.fps_den) + "|tb" + std::to_string(target.timescale) +
                          "|bf" + std::to_string(target.reorder_depth) + "|sps" +
                          std::to_string(target.sps_id);
  return IncludeTrailingDelimiter(ExtractFileDir(insert_file)) + "join_" +
         Md5Hex(key).substr(0, 16) + ".mp4";
}
