/*
 * Builds the Russian texts of the pool's dialogs from media descriptions, keeping no state between
 * calls. The small cell helpers each turn one aspect of a file into text, and ProjectInfoRow joins
 * them with the fit mode and the item's fate at assembly. MasterInfoText words the same kind of
 * facts as a sentence about the project. The mismatch functions depend only on a path or a
 * blocking flag.
 */
#include "pool/uPoolTexts.h"

#include "base/uAppTypes.h"
#include "platform/uPaths.h"

namespace {

// Three decimals keep close rates apart: 30000/1001 shows as 29.970 and 30 as 30.000, before the
// separator is applied.
std::string Rate(double rate, char separator) {
  return WithDecimalSeparator(InvariantFormat("%.3f", rate), separator);
}

// " поворот 90°" for a picture the player turns; empty for one shown as stored.
std::string TurnNote(const TMediaInfo& info) {
  // The note brings its own leading space, so callers append it directly and an unturned picture
  // leaves no gap.
  return info.rotation != 0 ? InvariantFormat(" поворот %d°", info.rotation) : std::string();
}

// Gives, for example, "h264 1920x1080 25.000 к/с yuv420p поворот 90°". Width and height are
// printed as info holds them, not swapped for the rotation.
std::string VideoCell(const TMediaInfo& info, char separator) {
  if (!info.has_video) return "нет";
  return InvariantFormat("%s %dx%d ", info.video_codec.c_str(), info.width, info.height) +
         Rate(FrameRate(info), separator) + " к/с " + info.pix_fmt + TurnNote(info);
}

std::string AudioCell(const TMediaInfo& info) {
  if (!info.has_audio) return "нет";
  return InvariantFormat("%s %d Гц %d кан.", info.audio_codec.c_str(), info.sample_rate,
                         info.channels);
}

std::string AtAssembly(const TMediaInfo& master, const TMediaItem& item) {
  // The order of the tests decides the answer. An item with a normalised copy counts as copied
  // even if its own parameters differ from the master's, and a still picture is not compared at
  // all. Mismatches that do not block still give the lossless text.
  if (!item.normalized_path.empty()) return "приведён к проекту, копируется";
  if (item.info.kind == TMediaKind::Image) return "из него делается клип";
  if (HasBlocking(CompareMedia(master, item.info))) return "его куски будут пересобраны";
  return "копируется без потерь";
}

}  // namespace

std::string FitModeText(TFitMode fit) {
  switch (fit) {
    case TFitMode::Fill:
      return "Заполнить кадр (лишнее обрезается)";
    case TFitMode::Stretch:
      return "Растянуть (пропорции исказятся)";
    // Any value other than Fill and Stretch lands here, so a newly added mode would show this text
    // until it gets its own case.
    default:
      return "Вписать целиком (по краям поля)";
  }
}

std::string MismatchHead(const std::string& file_path) {
  return "Файл " + ExtractFileName(file_path) + " не совпадает с параметрами проекта.";
}

std::string MismatchConsequence(const TMismatch& row) {
  return row.Blocking ? "склейка без перекодирования невозможна" : "к сведению";
}

// MismatchAddCaption describes the same outcome on the button, so one dialog must pass both the
// same flag.
std::string MismatchTail(bool blocking) {
  if (!blocking) return "Эти расхождения склейке не мешают — они приведены для сведения.";
  return "Куски этого файла нельзя будет скопировать — при сборке они будут пересобраны. "
         "Пересобираются только они: остальной материал по-прежнему копируется без потерь и "
         "почти мгновенно.\nПриведение файла к параметрам проекта делает ту же работу один раз "
         "сейчас, зато каждая последующая сборка остаётся быстрой.";
}

std::string MismatchAddCaption(bool blocking) {
  return blocking ? "Добавить как есть (пересобирать его куски при сборке)" : "Добавить";
}

std::string MasterInfoText(const TMediaInfo& m, char separator) {
  // Tested first, so the fields of a master not yet set are not shown. A valid master may still
  // lack picture or sound, and each has its own wording below.
  if (!m.valid) return "Параметры проекта ещё не заданы: добавьте видеофайл.";
  const std::string picture =
      m.has_video
          ? InvariantFormat("%s %dx%d", m.video_codec.c_str(), m.width, m.height) + TurnNote(m) +
                " " + Rate(FrameRate(m), separator) + InvariantFormat(" к/с, %s", m.pix_fmt.c_str())
          : "без картинки (её параметры возьмутся из первого файла с картинкой)";
  const std::string sound = m.has_audio ? InvariantFormat("%s %d Гц %d кан.", m.audio_codec.c_str(),
                                                          m.sample_rate, m.channels)
                                        : "без звука";
  return "Параметры проекта: " + picture + ", " + sound +
         "\nС ними сверяется каждый добавляемый файл. Совпал — его куски копируются, не "
         "совпал — пересобираются только они.";
}

TProjectInfoRow ProjectInfoRow(const TMediaInfo& master, const TMediaItem& item, char separator) {
  const TMediaInfo& info = item.info;
  // The values must follow the column order given at TProjectInfoRow. All seven are strings, so
  // the compiler would not notice two of them swapped.
  return {ExtractFileName(item.path),   info.kind == TMediaKind::Image ? "картинка" : "видео",
          VideoCell(info, separator),   AudioCell(info),
          SecondsToText(info.duration), FitModeText(item.transform.fit),
          AtAssembly(master, item)};
}
