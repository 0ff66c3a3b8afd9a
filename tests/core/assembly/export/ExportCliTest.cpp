// ruko-cli assemble: makes the missing inserts, asks its questions (answered by --yes), prints
// the log lines and the report, and ends with the exit code of the outcome; Ctrl+C cancels.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "ExportKit.h"
#include "platform/uPaths.h"
#include "support/RunTool.h"

namespace {

// Runs ruko-cli as a separate process on small generated videos and judges it from outside: exit
// code, printed text, the finished file and the JSON report. A test builds its timeline through
// TTestProject and must call Save() before Assemble(), because the tool gets only the project's
// path. The outcomes told apart are 0 for a finished assembly, 1 for a refusal, 2 for a question
// left unanswered and 130 for an interrupt. The fixture's temporary folder holds the sources, the
// project and the output, so tests share no files.
std::string CliPath() { return RUKO_CLI_PATH; }

// Looks in standard output only; text expected on standard error is searched in run.Err. A "\n" at
// the end of the text also pins where the printed line ends.
bool Printed(const TToolRun& run, const std::string& text) {
  return run.Out.find(text) != std::string::npos;
}

class ExportCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(CliPath())) << CliPath();
    std::string error;
    source = dir.File("клип.mp4");
    TVideoSpec spec = H264Spec();
    spec.width = 160;
    spec.height = 90;
    spec.duration = 6;
    ASSERT_TRUE(MakeVideo(source, spec, error)) << error;
    other = dir.File("other.mp4");
    // The same spec is reused, so whatever is not set again here carries over from the first clip.
    // The size and rate must stay different from the first clip's: the re-encoding question
    // depends on that mismatch.
    spec.width = 128;
    spec.height = 96;
    spec.rate = "30";
    spec.gop = 60;
    spec.duration = 3;
    ASSERT_TRUE(MakeVideo(other, spec, error)) << error;
  }

  // Adds no --yes of its own, so a test that passes {} sees how the tool behaves when its
  // questions go unanswered.
  TToolRun Assemble(const TArgs& extra) {
    TArgs args = {"assemble", project_path, output};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(CliPath(), args);
  }

  // Must stay above project_path and output: members are initialised in declaration order, and
  // both of their initialisers call dir.File().
  TempDir dir{"ruko-export cli"};
  std::string source, other;
  std::string project_path = dir.File("монтаж.ruko");
  std::string output = dir.File("ролик.mp4");
};

TEST_F(ExportCliTest, AssemblesWithInsertsAndPrintsTheReport) {
  TTestProject project(project_path);
  TMediaItem* item = project.Add(source);
  project.Place(item, 0, 1, 0);
  // Source 2–4 s placed at 1.5 s: 1 s of picture, 0.5 s of black and 2 s of picture make the 3.5 s
  // and three pieces expected below.
  project.Place(item, 2, 2, 1.5);  // a gap of 0.5 s: a black insert is needed
  project.Save();
  const std::string report_path = dir.File("отчёт.json");
  // Without --yes: filling a gap is not a question, so the run must still end with 0.
  const TToolRun run = Assemble({"--report-json", report_path});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  // Progress ("Делаю чёрную вставку 1 из 1") goes to a terminal only, never into the output.
  EXPECT_FALSE(Printed(run, "Делаю чёрную вставку 1 из 1")) << run.Out;
  // Searched without the "1 из 1" counter, so progress with any numbers would be caught.
  EXPECT_EQ(run.Err.find("Делаю чёрную вставку"), std::string::npos) << run.Err;
  EXPECT_TRUE(Printed(run, "Сборка в " + output + "\n")) << run.Out;
  EXPECT_TRUE(Printed(run, "3 куска, длительность 3.500000 с\n")) << run.Out;
  EXPECT_TRUE(Printed(run, "--- Отчёт о сборке ---\n")) << run.Out;
  EXPECT_TRUE(Printed(run,
                      "  часть 1 (кусок 1): старт 0.000000 (просили 0.000000, сдвиг "
                      "0.000000), длина 1.000000, пакетов 25\n"))
      << run.Out;
  EXPECT_TRUE(Printed(run,
                      "  СВЕРКА ПРОЙДЕНА: склейка не потеряла и не продублировала ни "
                      "одного кадра.\n"))
      << run.Out;
  EXPECT_TRUE(Printed(run, "Готово: " + output + "\n")) << run.Out;
  ExpectPlayableWithLength(output, 3.5);
  // The JSON report holds the figures of the text report.
  std::string text, error;
  ASSERT_TRUE(ReadFileText(report_path, text, error)) << error;
  nlohmann::json report = nlohmann::json::parse(text);
  EXPECT_TRUE(report["success"].get<bool>());
  EXPECT_EQ(report["output"], output);
  // The black insert counts as a part of its own, so two placed pieces give three.
  ASSERT_EQ(report["parts"].size(), 3u);
  EXPECT_EQ(report["parts"][0]["packets"], 25);
  EXPECT_DOUBLE_EQ(report["parts"][0]["length"].get<double>(), 1.0);
  // Built from the JSON figures rather than fixed numbers, so the text and the JSON must agree,
  // with the two lines printed one right after the other.
  const std::string sums =
      "  сумма пакетов кусков: " + std::to_string(report["packet_sum"].get<long long>()) + "\n" +
      "  пакетов в готовом файле: " + std::to_string(report["final_packets"].get<long long>()) +
      "\n";
  EXPECT_TRUE(Printed(run, sums)) << run.Out;
  // The report says how the picture was made, in the text and in the JSON alike.
  const std::string route = report["picture_route"].get<std::string>();
  // An empty route would make the next check match a line that names no route at all.
  EXPECT_FALSE(route.empty());
  EXPECT_TRUE(Printed(run, "  картинка собрана " + route + "\n")) << run.Out;
  // And how the sound was.
  const std::string sound = report["sound_route"].get<std::string>();
  EXPECT_FALSE(sound.empty());
  EXPECT_TRUE(Printed(run, "  звук " + sound + "\n")) << run.Out;
}

TEST_F(ExportCliTest, EncodeSoundEncodesTheWholeSoundInsteadOfCopyingIt) {
  TTestProject project(project_path);
  TMediaItem* item = project.Add(source);
  project.Place(item, 0, 2, 0);
  // Starts where the first piece ends (2 s) but skips 2–2.5 s of the source, so there is a real
  // joint and no gap; 2 + 1.5 gives 3.5 s.
  project.Place(item, 2.5, 1.5, 2);
  project.Save();
  for (const bool encode : {false, true}) {
    const std::string report_path = dir.File(encode ? "encoded.json" : "copied.json");
    TArgs args = {"--report-json", report_path};
    if (encode) args.push_back("--encode-sound");
    // Both rounds write to the same output, so the second assembles over the first one's result,
    // again without --yes.
    const TToolRun run = Assemble(args);
    ASSERT_EQ(run.ExitCode, 0) << run.Output;
    std::string text, error;
    ASSERT_TRUE(ReadFileText(report_path, text, error)) << error;
    const std::string route = nlohmann::json::parse(text)["sound_route"].get<std::string>();
    if (encode)
      EXPECT_EQ(route, "пересжат целиком");
    else
      EXPECT_EQ(route.rfind("скопирован из источников (", 0), 0u) << route;
    ExpectPlayableWithLength(output, 3.5);
  }
}

TEST_F(ExportCliTest, ReencodingQuestionNeedsYes) {
  TTestProject project(project_path);
  TMediaItem* item = project.Add(source);
  project.Place(item, 0, 1, 0);
  // Starts right at the end of the first piece: 1 + 1.5 = 2.5 s in all, of which only these 1.5 s
  // are re-encoded, the figures the question quotes.
  project.Place(project.Add(other), 0, 1.5, 1);  // another size and rate: re-encoded
  project.Save();
  TToolRun run = Assemble({});
  EXPECT_EQ(run.ExitCode, 2) << run.Output;
  // (the runner's line splitter drops the question's blank lines)
  EXPECT_TRUE(Printed(run,
                      "Часть ролика придётся пересобрать: 1.500000 с из 2.500000.\n"
                      "Пересобираются участки"))
      << run.Out;
  // An unanswered question must stop the run before any output appears; the same saved project
  // then goes through with --yes.
  EXPECT_FALSE(FileExists(output));
  run = Assemble({"--yes"});
  EXPECT_EQ(run.ExitCode, 0) << run.Output;
  EXPECT_TRUE(Printed(run, "ПЕРЕКОДИРОВАНА")) << run.Out;
  ExpectPlayableWithLength(output, 2.5);
}

TEST_F(ExportCliTest, PreciseCutInMp4NeedsYes) {
  TTestProject project(project_path);
  // The edge is changed through the pointer Place() returns, which has to happen before Save() for
  // the tool to see it. The fixture's output name ends in .mp4, which this question is about.
  project.Place(project.Add(source), 1, 1, 0)->edge_in = TEdgeMode::Precise;
  project.Save();
  const TToolRun run = Assemble({});
  EXPECT_EQ(run.ExitCode, 2) << run.Output;
  EXPECT_TRUE(Printed(run,
                      "В монтаже есть точные резы. В MP4 перекодированный стык может "
                      "воспроизводиться неправильно — надёжнее MKV."))
      << run.Out;
}

TEST_F(ExportCliTest, EmptyTimelineIsRefused) {
  TTestProject project(project_path);
  // The source is added to the project but never placed, so the timeline stays empty.
  project.Add(source);
  project.Save();
  const TToolRun run = Assemble({});
  EXPECT_EQ(run.ExitCode, 1);
  // Compares the whole output: the refusal comes with no log lines before it.
  EXPECT_EQ(run.Out, "На монтаже нечего собирать.\n");
}

TEST_F(ExportCliTest, BadArgumentsPrintTheUsage) {
  // The output path is left out; the usage text is expected on standard error, unlike the refusal
  // of an empty timeline.
  const TToolRun run = RunTool(CliPath(), {"assemble", project_path});
  EXPECT_EQ(run.ExitCode, 1);
  EXPECT_NE(run.Err.find("Использование: ruko-cli assemble"), std::string::npos) << run.Err;
  EXPECT_EQ(RunTool(CliPath(), {"assemble", "a", "b", "--reencode", "big"}).ExitCode, 1);
}

// Ctrl+C (SIGINT from timeout(1)) during a long re-encoding assembly.
TEST_F(ExportCliTest, InterruptCancelsCleanly) {
  const std::string timeout = "/usr/bin/timeout";
  if (!FileExists(timeout)) GTEST_SKIP() << "no timeout(1)";
  TTestProject project(project_path);
  project.Place(project.Add(source), 0, 5.9, 0);
  project.Save();
  // --preserve-status makes timeout return the tool's own exit status instead of its usual 124, so
  // 130 (128 + SIGINT's 2) can be checked. Re-encoding 5.9 s to 1920x1080 is there to keep the
  // tool busy when the signal comes after 1.5 s; a run that finished sooner would end with 0 and
  // fail the test.
  const TToolRun run =
      RunTool(timeout, {"-s", "INT", "--preserve-status", "1.5", CliPath(), "assemble",
                        project_path, output, "--reencode", "1920x1080:16000:h264"});
  EXPECT_EQ(run.ExitCode, 130) << run.Output;
  EXPECT_TRUE(Printed(run, "Сборка отменена.\n")) << run.Out;
  EXPECT_FALSE(FileExists(output));
  ExpectNoExportTempFolders(dir.Path());
}

}  // namespace
