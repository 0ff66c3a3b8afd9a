// The assembly command's decisions, the piece container and the report text, on hand-built
// projects and reports (no ffmpeg needed).
#include <gtest/gtest.h>

#include "assembly/uExport.h"
#include "assembly/uExportCommand.h"
#include "assembly/uExportReport.h"
#include "model/uProject.h"
#include "platform/uPaths.h"
#include "support/MediaInfos.h"
#include "support/TempDir.h"

namespace {

// Checks what is decided and told to the user around an assembly: whether the timeline can be
// assembled, what is asked first, which container the pieces use and how the result is reported.
// The fixture holds a project with one source that matches the master; tests lay clips on v1, call
// PlanAssembly and read the returned plan. A plan describes the project at the moment of the call,
// so a test that changes the project plans again. The container and report tests do without the
// fixture and fill their structures by hand. Russian texts are compared whole, so a change of
// wording must be made here too.
class AssemblyPlanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project.InitNew();
    // The master and the source get the same parameters, so plain cuts of this source count as
    // copies and add nothing to the re-encoded length.
    project.SetMaster(VideoInfo(60, 160, 90));
    // The plan looks for the clips' files; these tests need them there, not their content.
    std::string error;
    EXPECT_TRUE(WriteFileAtomic(media.File("a.mp4"), "x", error)) << error;
    item = project.AddMedia(media.File("a.mp4"), VideoInfo(60, 160, 90));
    v1 = project.TrackOfKind(TTrackKind::Video, 0);
  }
  // Declared before the project, so the folder is made first and removed last.
  TempDir media{"ruko-plan"};
  TProject project;
  // Both pointers come from the project and are valid for its current content; after another
  // InitNew they must be fetched again.
  TMediaItem* item = nullptr;
  TTrack* v1 = nullptr;
};

// A source in the project is not enough: without a clip on a track there is nothing to assemble.
TEST_F(AssemblyPlanTest, EmptyTimelineIsRefused) {
  const TAssemblyPlan plan = PlanAssembly(project);
  EXPECT_FALSE(plan.Ok);
  EXPECT_EQ(plan.Refusal, "На монтаже нечего собирать.");
}

// Only files used by clips are looked for. The missing one serves two clips but is named once, and
// by its file name without the folder.
TEST_F(AssemblyPlanTest, MissingFilesAreRefusedByName) {
  TMediaItem* gone = project.AddMedia(media.File("снято 2.mp4"), VideoInfo());
  project.AddMedia(media.File("unused.mp4"), VideoInfo());  // on no track: not asked for
  project.AddClipLinked(v1, item, 0, 1, 0);
  project.AddClipLinked(v1, gone, 0, 1, 1);
  project.AddClipLinked(v1, gone, 2, 1, 2);
  TAssemblyPlan plan = PlanAssembly(project);
  EXPECT_FALSE(plan.Ok);
  EXPECT_EQ(plan.Refusal,
            "Нет файла проекта: снято 2.mp4. Найдите их: «Файл → Найти пропавшие файлы...».");
  // Two names switch the sentence to the plural.
  EXPECT_EQ(MissingFilesRefusal({"a.mp4", "b.mp4"}),
            "Нет файлов проекта: a.mp4, b.mp4. Найдите их: «Файл → Найти пропавшие файлы...».");
}

TEST_F(AssemblyPlanTest, MissingInsertsAreRefused) {
  project.FileName = "/nonexistent/folder/edit.ruko";
  project.AddClipLinked(v1, item, 0, 1, 0);
  // The first clip ends at 1 s and this one starts at 2 s, so the second between them has to be
  // filled.
  project.AddClipLinked(v1, item, 5, 1, 2);  // a gap needs a black insert
  const TAssemblyPlan plan = PlanAssembly(project);
  EXPECT_FALSE(plan.Ok);
  EXPECT_EQ(plan.Refusal,
            "Ещё не готовы вставки для картинок или пустых мест. Подождите, пока "
            "они создадутся, и повторите.");
  // A refused plan still lists the inserts to be made, so the caller can have them created and try
  // again.
  EXPECT_FALSE(plan.Requests.empty());
}

// A crossfade of 0.4 s asks nothing; 0.6 s asks with the re-encoded and the total length.
TEST_F(AssemblyPlanTest, QuestionOnlyAboveHalfASecond) {
  project.AddClipLinked(v1, item, 0, 2, 0);
  // The first clip ends at 2 s and this one starts at 1.6 s, an overlap of 0.4 s.
  project.AddClipLinked(v1, item, 10, 2, 1.6);
  TAssemblyPlan plan = PlanAssembly(project);
  ASSERT_TRUE(plan.Ok) << plan.Refusal;
  EXPECT_NEAR(plan.ReencodedLength, 0.4, 1e-9);
  // An empty question means the assembly may start without asking.
  EXPECT_EQ(plan.ReencodeQuestion, "");
  for (const auto& track : project.tracks)  // the clip and its sound, 0.2 s earlier
    if (track->Count() == 2) track->clips.back()->tl_start = 1.4;
  plan = PlanAssembly(project);
  ASSERT_TRUE(plan.Ok);
  EXPECT_NEAR(plan.ReencodedLength, 0.6, 1e-9);
  EXPECT_EQ(plan.ReencodeQuestion,
            "Часть ролика придётся пересобрать: 0.600000 с из 3.400000.\r\n\r\nПересобираются "
            "участки с наложением, переходами, прозрачностью и куски файлов, не совпадающих с "
            "параметрами проекта. Остальное копируется без потерь и почти мгновенно.\r\n\r\n"
            "Продолжить?");
}

TEST_F(AssemblyPlanTest, MismatchedFileCountsAsReencoded) {
  std::string error;
  ASSERT_TRUE(WriteFileAtomic(media.File("b.mp4"), "x", error)) << error;
  // The frame size differs from the master's 160 x 90, so the clip cannot be copied beside the
  // others.
  TMediaItem* other = project.AddMedia(media.File("b.mp4"), VideoInfo(60, 128, 96));
  project.AddClipLinked(v1, item, 0, 1, 0);
  project.AddClipLinked(v1, other, 0, 1.5, 1);
  const TAssemblyPlan plan = PlanAssembly(project);
  ASSERT_TRUE(plan.Ok);
  // The whole clip of the mismatched file counts, not just its edges, while the matching second
  // before it adds nothing.
  EXPECT_NEAR(plan.ReencodedLength, 1.5, 1e-9);
  EXPECT_NEAR(plan.TotalLength, 2.5, 1e-9);
}

// One precise edge anywhere in the clip is enough to change the proposed container. The plan
// remains usable with another one; the user is just asked to confirm.
TEST_F(AssemblyPlanTest, PreciseClipsProposeMatroskaAndQuestionOtherContainers) {
  project.AddClipLinked(v1, item, 0, 1, 0);
  TAssemblyPlan plan = PlanAssembly(project);
  EXPECT_EQ(plan.ProposedExtension, ".mp4");
  EXPECT_EQ(plan.ProposedName, "ролик.mp4");
  EXPECT_EQ(ContainerQuestion(plan, "/x/y.mp4"), "");
  v1->clips.front()->edge_out = TEdgeMode::Precise;
  plan = PlanAssembly(project);
  EXPECT_EQ(plan.ProposedExtension, ".mkv");
  EXPECT_EQ(plan.ProposedName, "ролик.mkv");
  // The extension is compared without regard to case.
  EXPECT_EQ(ContainerQuestion(plan, "/x/y.MKV"), "");
  EXPECT_EQ(ContainerQuestion(plan, "/x/y.mp4"),
            "В монтаже есть точные резы. В MP4 перекодированный стык может воспроизводиться "
            "неправильно — надёжнее MKV.\r\n\r\nВсё равно собрать в выбранный контейнер?");
}

// The word follows Russian number agreement: 21 takes the same form as 1, while 2 and 5 take two
// others.
TEST_F(AssemblyPlanTest, StartLogCountsPiecesWithTheirWord) {
  for (int n : {1, 2, 5, 21}) {
    // Each round starts from an empty project, otherwise the clips of the previous count would
    // remain on the track.
    project.InitNew();
    project.SetMaster(VideoInfo(60, 160, 90));
    // The plan looks for the clips' files; these tests need them there, not their content.
    std::string error;
    EXPECT_TRUE(WriteFileAtomic(media.File("a.mp4"), "x", error)) << error;
    item = project.AddMedia(media.File("a.mp4"), VideoInfo(60, 160, 90));
    v1 = project.TrackOfKind(TTrackKind::Video, 0);
    // The source position moves by 2 s and the timeline by 1 s, so no clip continues the one
    // before it in the source, and n clips stay n pieces with a total of n seconds.
    for (int i = 0; i < n; ++i) project.AddClipLinked(v1, item, 2.0 * i, 1, i);
    const TAssemblyPlan plan = PlanAssembly(project);
    ASSERT_TRUE(plan.Ok);
    const std::vector<std::string> log = AssemblyStartLog(plan, "/out/ролик.mp4");
    const char* word = n == 1 || n == 21 ? "кусок" : (n == 2 ? "куска" : "кусков");
    EXPECT_EQ(log, (std::vector<std::string>{"Сборка в /out/ролик.mp4",
                                             std::to_string(n) + " " + word + ", длительность " +
                                                 InvariantFormat("%d.000000", n) + " с"}));
  }
}

// The choice depends on the number of different files, on whether something is encoded, and on
// whether the codec fits MPEG-TS.
TEST(PieceContainerTest, MatroskaUnlessSeveralFilesOrEncodedPieces) {
  TMediaInfo master = VideoInfo(60, 160, 90);
  TFlatSegment a;
  a.File = "/a.mp4";
  TFlatSegment b = a;
  // Another stretch of the same file is still one source, so Matroska stays and nothing is logged.
  b.SourceIn = 5;
  const TAssemblyOutputPlan copies_only;
  TPieceContainer c = ChoosePieceContainer({a, b}, copies_only, master);
  EXPECT_EQ(c.Format, "matroska");
  EXPECT_EQ(c.Extension, ".mkv");
  EXPECT_EQ(c.LogLine, "");
  TFlatSegment other = a;
  // A generated insert counts as a second source like any other file.
  other.File = "/gen/black_15000.mkv";
  c = ChoosePieceContainer({a, other}, copies_only, master);
  EXPECT_EQ(c.Format, "mpegts");
  EXPECT_EQ(c.Extension, ".ts");
  EXPECT_EQ(c.LogLine,
            "Источников несколько (2), склейка идёт через MPEG-TS: иначе декодер "
            "применил бы параметры первого куска ко всем остальным.");
  TAssemblyOutputPlan encodes_a_head;
  // Here there is one file, so the encoded length alone brings the change to MPEG-TS.
  encodes_a_head.EncodedLength = 0.4;
  c = ChoosePieceContainer({a, b}, encodes_a_head, master);
  EXPECT_EQ(c.LogLine,
            "Есть куски, которые кодируются заново, склейка идёт через MPEG-TS: "
            "иначе декодер применил бы параметры первого куска ко всем остальным.");
  // Changed last, because the cases above need a codec that MPEG-TS can carry. With this one the
  // pieces stay in Matroska and the log warns about the joints.
  master.video_codec = "vp9";
  c = ChoosePieceContainer({a, other}, copies_only, master);
  EXPECT_EQ(c.Format, "matroska");
  EXPECT_EQ(c.LogLine,
            "ВНИМАНИЕ: кусков от разных кодировщиков несколько, но кодек vp9 не "
            "переносится в MPEG-TS. Собираю напрямую — на стыках возможны ошибки "
            "декодирования.");
}

// A consistent successful report: 38 + 13 = 51 packets, equal to the final count. Tests spoil one
// value at a time, so keep the sums in step when changing a part.
TExportReport SampleReport() {
  TExportReport report;
  report.Success = true;
  report.Output = "/v/ролик.mp4";
  TSegmentReport copied;
  // Counted from 0 here but shown from 1 in the report.
  copied.Segment = 0;
  copied.RequestedStart = 2.3;
  // The copy starts earlier than asked, which the report shows as 2.0 - 2.3 = -0.3.
  copied.ActualStart = 2.0;
  copied.Length = 1.5;
  copied.Packets = 38;
  TSegmentReport head;
  head.Segment = 1;
  head.ActualStart = 4.5;
  head.Length = 0.5;
  head.Packets = 13;
  head.Reencoded = true;
  head.Reason = TPlanReason::PreciseStart;
  report.Parts = {copied, head};
  report.PacketSum = 51;
  report.FinalPackets = 51;
  report.Check.Passed = true;
  return report;
}

// Parts are numbered by their place in the list and pieces by their segment, so two parts of one
// piece would carry the same piece number.
TEST(AssemblyReportTest, SuccessLineByLine) {
  EXPECT_EQ(AssemblyReportLines(SampleReport()),
            (std::vector<std::string>{
                "--- Отчёт о сборке ---",
                "  часть 1 (кусок 1): старт 2.000000 (просили 2.300000, сдвиг -0.300000), длина "
                "1.500000, пакетов 38",
                "  часть 2 (кусок 2, ПЕРЕКОДИРОВАНА): старт 4.500000, длина 0.500000, пакетов 13 "
                "— точный рез в начале: кадры до опорного кодируются",
                "  перекодировано частей: 1, остальное скопировано без потерь",
                "  сумма пакетов кусков: 51", "  пакетов в готовом файле: 51",
                "  СВЕРКА ПРОЙДЕНА: склейка не потеряла и не продублировала ни одного кадра.",
                "  файл: /v/ролик.mp4", "Готово: /v/ролик.mp4"}));
}

// The route lines appear only when their text is set; they stand between the count of re-encoded
// parts and the packet sum, the picture before the sound.
TEST(AssemblyReportTest, ThePictureRouteFollowsTheParts) {
  TExportReport report = SampleReport();
  report.PictureRoute = "по кускам (источник не MP4/MOV)";
  const std::vector<std::string> lines = AssemblyReportLines(report);
  // Guards the fixed indexes below, which would otherwise read past the end of a shorter report.
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[3], "  перекодировано частей: 1, остальное скопировано без потерь");
  EXPECT_EQ(lines[4], "  картинка собрана по кускам (источник не MP4/MOV)");
  EXPECT_EQ(lines[5], "  сумма пакетов кусков: 51");
  report.SoundRoute =
      "скопирован из источников (9.500000 с из 10.000000 с), пересжаты только стыки";
  EXPECT_EQ(AssemblyReportLines(report)[5],
            "  звук скопирован из источников (9.500000 с из 10.000000 с), пересжаты только стыки");
}

TEST(AssemblyReportTest, MismatchCancelAndFailure) {
  TExportReport report = SampleReport();
  // Removes the only re-encoded part, so its summary line has to vanish. The packet sum is a field
  // of its own and stays 51.
  report.Parts.pop_back();
  // 49 - 51 = -2. The check of the output still says passed, yet the differing counts alone must
  // fail the report.
  report.FinalPackets = 49;
  const std::vector<std::string> lines = AssemblyReportLines(report);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "  перекодировано частей: 1, остальное скопировано без потерь"),
            0);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  РАСХОЖДЕНИЕ на -2 кадров."), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  СВЕРКА НЕ ПРОЙДЕНА:"), lines.end());
  // Equal counts are not enough: every failed check of the output is named.
  report.FinalPackets = 51;
  report.Check.Passed = false;
  report.Check.Failures = {"картинка: кадров 50, по плану 51"};
  const std::vector<std::string> failed = AssemblyReportLines(report);
  EXPECT_EQ(std::count_if(failed.begin(), failed.end(),
                          [](const std::string& line) { return line.find("ПРОЙДЕНА:") == 6; }),
            0);
  EXPECT_NE(std::find(failed.begin(), failed.end(), "    картинка: кадров 50, по плану 51"),
            failed.end());
  // Cancelling outweighs the rest: the parts, counts and failures are still filled in, but one
  // line is left.
  report.Cancelled = true;
  EXPECT_EQ(AssemblyReportLines(report), std::vector<std::string>{"Сборка отменена."});
  // Starts afresh, since the cancelled mark would hide the error.
  report = TExportReport{};
  report.Error = "Не удалось сжать звук.";
  EXPECT_EQ(AssemblyReportLines(report),
            std::vector<std::string>{"Сборка не удалась: Не удалось сжать звук."});
}

}  // namespace
