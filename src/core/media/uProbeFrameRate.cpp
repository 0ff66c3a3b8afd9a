/*
 * Settles on one fraction for a stream's frame rate from texts and a counted rate. StreamFrameRate
 * measures against the counted rate, or else the average: it keeps the stream's own rate if that
 * is round and close, then tries a standard rate, then falls back to an exact or rounded average.
 * Text that does not parse becomes zeros, so an unknown rate travels through as a fraction that is
 * not Known.
 */
#include "media/uProbeFrameRate.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "model/uProjectLimits.h"

namespace {

// The whole text must be the number: from_chars takes no leading space or plus sign, and the end
// check refuses "25x". On failure value is untouched.
bool StrictInt32(const std::string& text, int32_t& value) {
  int32_t parsed = 0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), parsed);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
    return false;
  value = parsed;
  return true;
}

// A rate written in whole thousandths of a frame per second, or as k * 1000/1001: what
// encoders and cameras write. A time base's quotient (5000/199) is neither.
bool IsRoundRate(double rate) {
  auto whole = [](double x) { return std::fabs(x - std::round(x)) < 1e-6; };
  return whole(rate * 1000) || whole(rate * 1001);
}

// rate in thousandths, reduced: 25.126 -> 12563/500.
TFrameRate InThousandths(double rate) {
  const double scaled = std::round(rate * 1000);
  // Negated so that NaN is refused too; the upper bound keeps the cast below within int32_t.
  if (!(scaled >= 1) || scaled > 2e9) return {};
  const int32_t num = static_cast<int32_t>(scaled);
  const int32_t divisor = std::gcd(num, 1000);
  return {num / divisor, 1000 / divisor};
}

bool SameRate(const TFrameRate& a, const TFrameRate& b) {
  // Cross-multiplied in 64 bits, so 50/2 equals 25/1 and large terms do not overflow.
  return static_cast<int64_t>(a.num) * b.den == static_cast<int64_t>(b.num) * a.den;
}

bool Agree(double a, double b) { return std::fabs(a / b - 1) <= 0.05; }

TFrameRate WithinLimits(TFrameRate rate) {
  return FrameRateWithinLimits(rate.num, rate.den) ? rate : TFrameRate{};
}

}  // namespace

TFrameRate ReadFrameRateText(const std::string& text) {
  TFrameRate rate;
  size_t slash = text.find('/');
  if (slash != std::string::npos) {
    if (!StrictInt32(text.substr(0, slash), rate.num)) rate.num = 0;
    if (!StrictInt32(text.substr(slash + 1), rate.den)) rate.den = 0;
    return rate;
  }
  int32_t whole = 0;
  if (StrictInt32(text, whole)) rate = {whole, 1};
  return rate;
}

TFrameRate StandardFrameRateNear(double rate) {
  if (!(rate > 0)) return {};
  static const int32_t kWhole[] = {15, 20, 24, 25, 30, 48, 50, 60, 100, 120, 240};
  static const int32_t kNtsc[] = {24, 30, 48, 60, 120, 240};
  // These go first because 23.976 also lies within 2 % of 24 and would otherwise come out as 24/1.
  for (int32_t base : kNtsc) {
    const double ntsc = base * 1000.0 / 1001;
    if (std::fabs(rate / ntsc - 1) <= 0.0002) return {base * 1000, 1001};
  }
  TFrameRate nearest;
  // The bands leave gaps: 24.49 is just over 2 % from both 24 and 25, so it yields 0/0.
  double nearest_off = 0.02;
  for (int32_t whole : kWhole) {
    const double off = std::fabs(rate / whole - 1);
    if (off <= nearest_off) {
      nearest = {whole, 1};
      nearest_off = off;
    }
  }
  return nearest;
}

double CountedFrameRate(const std::string& frames, const std::string& duration) {
  int32_t count = 0;
  if (!StrictInt32(frames, count) || count < 2) return 0;
  int hours = 0, minutes = 0;
  double seconds = 0;
  char tail = 0;
  // The trailing %c makes the count 4 when anything follows the seconds, so such text is refused.
  if (std::sscanf(duration.c_str(), "%d:%d:%lf%c", &hours, &minutes, &seconds, &tail) != 3)
    return 0;
  const double total = hours * 3600.0 + minutes * 60.0 + seconds;
  // 50 frames over 1.98 s give about 25.25, which StandardFrameRateNear then takes as 25/1.
  return total > 0 ? count / total : 0;
}

TFrameRate StreamFrameRate(const std::string& r_frame_rate, const std::string& avg_frame_rate,
                           double counted_rate) {
  const TFrameRate real = ReadFrameRateText(r_frame_rate.empty() ? "0/0" : r_frame_rate);
  const bool counted = counted_rate > 0;
  const TFrameRate average =
      counted ? InThousandths(counted_rate) : ReadFrameRateText(avg_frame_rate);
  // Without an average the stream's own rate is all there is (kept as read, even half-read).
  if (!average.Known()) return real.Known() ? WithinLimits(real) : real;
  const double rate = counted ? counted_rate : average.Value();
  // A time base such as 90000/1 counts as round too; it is the 5 % comparison with the average
  // that turns it away.
  if (real.Known() && IsRoundRate(real.Value()) && Agree(real.Value(), rate))
    return WithinLimits(real);
  const TFrameRate standard = StandardFrameRateNear(rate);
  if (standard.Known()) return standard;
  // Matroska gives a variable-rate stream's average as both rates; a constant one off every
  // standard (100/3) keeps its exact value.
  if (real.Known() && SameRate(real, average)) return WithinLimits(real);
  return WithinLimits(IsRoundRate(rate) ? average : InThousandths(rate));
}
