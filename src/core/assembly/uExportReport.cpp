/*
 * Turns a finished export's report into text lines for the log and computes nothing about the
 * media itself. Cancelled and failed exports leave early with a single line; a successful one gets
 * a line per part, then the packet totals and the verdict. That verdict is worked out here from
 * the packet counts and the stored check result, so Success alone does not make the last line
 * report completion.
 */
#include "assembly/uExportReport.h"

#include "base/uAppTypes.h"

namespace {

// Segment counts from zero and is printed plus one. Several parts can share a segment: an encoded
// head and the copy after it in segment 0 print as parts 1 and 2, both of piece 1.
std::string PlainPartLine(int number, const TSegmentReport& part) {
  if (part.Reencoded)
    return InvariantFormat(
        "  часть %d (кусок %d, ПЕРЕКОДИРОВАНА): старт %s, длина %s, пакетов %lld", number,
        part.Segment + 1, SecondsToText(part.ActualStart).c_str(),
        SecondsToText(part.Length).c_str(), static_cast<long long>(part.Packets));
  // The shift is actual minus requested, so a copy asked for at 10.0 s that starts at 9.6 s shows
  // -0.4.
  return InvariantFormat(
      "  часть %d (кусок %d): старт %s (просили %s, сдвиг %s), длина %s, пакетов %lld", number,
      part.Segment + 1, SecondsToText(part.ActualStart).c_str(),
      SecondsToText(part.RequestedStart).c_str(),
      SecondsToText(part.ActualStart - part.RequestedStart).c_str(),
      SecondsToText(part.Length).c_str(), static_cast<long long>(part.Packets));
}

// The line of a part, with why it is encoded or how its copy differs from the plain case.
std::string PartLine(int number, const TSegmentReport& part) {
  if (part.Reason != TPlanReason::CopyExact)
    return PlainPartLine(number, part) + " — " + PlanReasonText(part.Reason);
  return PlainPartLine(number, part);
}

}  // namespace

std::vector<std::string> AssemblyReportLines(const TExportReport& report) {
  // Tested before Success, so a cancelled export is not worded as a failure.
  if (report.Cancelled) return {"Сборка отменена."};
  if (!report.Success) return {"Сборка не удалась: " + report.Error};
  std::vector<std::string> lines = {"--- Отчёт о сборке ---"};
  int reencoded = 0;
  for (size_t p = 0; p < report.Parts.size(); ++p) {
    lines.push_back(PartLine(static_cast<int>(p) + 1, report.Parts[p]));
    if (report.Parts[p].Reencoded) ++reencoded;
  }
  if (reencoded > 0)
    lines.push_back(InvariantFormat("  перекодировано частей: %d, остальное скопировано без потерь",
                                    reencoded));
  if (!report.PictureRoute.empty()) lines.push_back("  картинка собрана " + report.PictureRoute);
  if (!report.SoundRoute.empty()) lines.push_back("  звук " + report.SoundRoute);
  lines.push_back(
      InvariantFormat("  сумма пакетов кусков: %lld", static_cast<long long>(report.PacketSum)));
  lines.push_back(InvariantFormat("  пакетов в готовом файле: %lld",
                                  static_cast<long long>(report.FinalPackets)));
  // Signed: 498 packets in the file against a sum of 500 prints -2, and a positive number means
  // extra packets.
  if (report.FinalPackets != report.PacketSum)
    lines.push_back(
        InvariantFormat("  РАСХОЖДЕНИЕ на %lld кадров.",
                        static_cast<long long>(report.FinalPackets - report.PacketSum)));
  // Both conditions are needed: equal totals do not override a failed check, nor the reverse.
  const bool passed = report.FinalPackets == report.PacketSum && report.Check.Passed;
  if (passed) {
    lines.push_back("  СВЕРКА ПРОЙДЕНА: склейка не потеряла и не продублировала ни одного кадра.");
  } else {
    lines.push_back("  СВЕРКА НЕ ПРОЙДЕНА:");
    for (const std::string& failure : report.Check.Failures) lines.push_back("    " + failure);
  }
  lines.push_back("  файл: " + report.Output);
  // A file that failed its check is written but not done: the last line must not say so.
  lines.push_back((passed ? "Готово: " : "ОШИБКА: ролик записан, но сверка не пройдена: ") +
                  report.Output);
  return lines;
}
