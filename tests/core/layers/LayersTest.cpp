// The folders of src/ use each other one way only: every `#include "..."` must follow the
// table below, and nothing outside the GUI includes Qt. A new folder needs a row here (and in
// ARCHITECTURE.md) before its files pass.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Reads the #include lines of the source tree and checks each quoted one as an edge between two
// folders. IncludesUnderSrc collects them, FolderOfFile names the folder a file is in,
// FolderOfInclude the folder it reaches for, and CheckEdge looks the pair up in AllowedUses and
// returns a reason when it is refused. The EdgeCases suite tests that checker on fixed pairs,
// apart from the real sources. A separate test goes over the same list for Qt headers.
const std::set<std::string> kCoreFolders = {"platform", "base",     "model", "tools", "preview",
                                            "media",    "assembly", "deps",  "pool"};
// An include names its folder without "core/" or "gui/", so these two sets decide which prefix is
// put back; a folder name may therefore be in one of them only.
const std::set<std::string> kGuiFolders = {"ui", "timeline", "app"};

// Which folders a folder's files may include, besides their own folder.
const std::map<std::string, std::set<std::string>>& AllowedUses() {
  // Built once, on the first call, by a lambda that is run in place, and constant afterwards.
  static const std::map<std::string, std::set<std::string>> table = [] {
    std::map<std::string, std::set<std::string>> t;
    // An empty row is not a missing one: these files may include their own folder only, while a
    // folder without a row is refused outright.
    t["core/platform"] = {};
    t["core/base"] = {"core/platform"};
    t["core/model"] = {"core/base", "core/platform"};
    t["core/tools"] = {"core/model", "core/base", "core/platform"};
    t["core/preview"] = {"core/model", "core/base", "core/platform"};
    t["core/media"] = {"core/tools", "core/model", "core/base", "core/platform"};
    t["core/deps"] = {"core/tools", "core/model", "core/base", "core/platform"};
    t["core/assembly"] = {"core/media", "core/tools", "core/preview",
                          "core/model", "core/base",  "core/platform"};
    // Rows are not transitive. core/assembly may use core/preview, but a core/pool file that
    // includes a preview header is refused, because its own row does not list that folder.
    t["core/pool"] = {"core/assembly", "core/media", "core/tools",
                      "core/model",    "core/base",  "core/platform"};
    t["cli"] = {"core/assembly", "core/media", "core/deps",    "core/tools",
                "core/model",    "core/base",  "core/platform"};
    std::set<std::string> core;
    // The GUI rows take their core part from kCoreFolders, so a folder added there opens to the
    // whole GUI, while each core row and cli must name it explicitly.
    for (const std::string& folder : kCoreFolders) core.insert("core/" + folder);
    t["gui/ui"] = core;
    t["gui/timeline"] = core;
    // Inside the GUI the order is ui, then timeline, then app: each may use those before it and
    // none after it.
    t["gui/timeline"].insert("gui/ui");
    t["gui/app"] = core;
    t["gui/app"].insert({"gui/ui", "gui/timeline"});
    return t;
  }();
  return table;
}

// "core/tools", "gui/ui" or "cli" for a file's path relative to src/; empty when unknown.
std::string FolderOfFile(const std::string& relative) {
  std::vector<std::string> parts;
  std::stringstream stream(relative);
  for (std::string part; std::getline(stream, part, '/');) parts.push_back(part);
  // The depth must match exactly: "cli/main.cpp" gives "cli" and "core/tools/x.h" gives
  // "core/tools". A file nested deeper, such as "core/tools/sub/x.h", gives an empty name, which
  // has no row, so its quoted includes are reported.
  if (parts.size() == 2 && parts[0] == "cli") return "cli";
  if (parts.size() == 3 && (parts[0] == "core" || parts[0] == "gui"))
    return parts[0] + "/" + parts[1];
  return "";
}

// The folder an include names, seen from a file of `from`; empty when it names none we know.
std::string FolderOfInclude(const std::string& from, const std::string& include) {
  size_t slash = include.find('/');
  // A name without a slash counts as a neighbour in the same folder, so "uCliCommands.h" from cli
  // resolves to cli.
  if (slash == std::string::npos) return from;
  std::string first = include.substr(0, slash);
  if (kCoreFolders.count(first)) return "core/" + first;
  if (kGuiFolders.count(first)) return "gui/" + first;
  // Also reached for "cli/...", since cli is in neither set; files there include each other by
  // bare name.
  return "";
}

// Empty when the edge is allowed; otherwise why not.
std::string CheckEdge(const std::string& from, const std::string& include) {
  auto row = AllowedUses().find(from);
  // Checked before the include is resolved, so a folder without a row is refused even for a header
  // of its own.
  if (row == AllowedUses().end()) return "folder " + from + " is not in the table";
  std::string to = FolderOfInclude(from, include);
  if (to.empty()) return "no known folder in \"" + include + "\"";
  // A folder's own headers pass here, which is why no row lists itself.
  if (to == from || row->second.count(to)) return "";
  return from + " may not use " + to;
}

struct TEdgeCase {
  const char* from;
  const char* include;
  bool allowed;
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of TEdgeCase;
// without it a failing case would be printed as raw bytes.
void PrintTo(const TEdgeCase& c, std::ostream* os) {
  *os << c.from << " -> \"" << c.include << "\" " << (c.allowed ? "allowed" : "refused");
}

class EdgeCases : public ::testing::TestWithParam<TEdgeCase> {};

TEST_P(EdgeCases, FollowTheTable) {
  const TEdgeCase& c = GetParam();
  // An empty reason means allowed. On a mismatch the reason is printed, and it is blank when an
  // edge was let through that should be refused.
  EXPECT_EQ(CheckEdge(c.from, c.include).empty(), c.allowed) << CheckEdge(c.from, c.include);
}

// Several edges appear in both directions, such as core/base to platform (allowed) and
// core/platform to base (refused), so a reversed lookup would fail. The last two cases cover the
// other refusals: an include with an unknown folder and a source folder without a row.
INSTANTIATE_TEST_SUITE_P(Table, EdgeCases,
                         ::testing::Values(TEdgeCase{"core/model", "base/uAppTypes.h", true},
                                           TEdgeCase{"core/model", "model/uProject.h", true},
                                           TEdgeCase{"core/model", "media/uKeyframeIndex.h", false},
                                           TEdgeCase{"core/base", "platform/uPaths.h", true},
                                           TEdgeCase{"core/base", "model/uProject.h", false},
                                           TEdgeCase{"core/platform", "base/uAppTypes.h", false},
                                           TEdgeCase{"core/tools", "assembly/uFlatTypes.h", false},
                                           TEdgeCase{"core/tools", "preview/uMpvPlayer.h", false},
                                           TEdgeCase{"core/preview", "tools/uProcRunner.h", false},
                                           TEdgeCase{"core/media", "tools/uFfmpegCmd.h", true},
                                           TEdgeCase{"core/media", "assembly/uFlatTypes.h", false},
                                           TEdgeCase{"core/assembly", "media/uKeyframeIndex.h",
                                                     true},
                                           TEdgeCase{"core/assembly", "ui/uTheme.h", false},
                                           TEdgeCase{"cli", "uCliCommands.h", true},
                                           TEdgeCase{"cli", "assembly/uExport.h", true},
                                           TEdgeCase{"cli", "preview/uMpvPlayer.h", false},
                                           TEdgeCase{"cli", "app/uMainForm.h", false},
                                           TEdgeCase{"gui/ui", "base/uAppTypes.h", true},
                                           TEdgeCase{"gui/ui", "timeline/uTimelineCtrl.h", false},
                                           TEdgeCase{"gui/ui", "app/uMessageBox.h", false},
                                           TEdgeCase{"gui/timeline", "ui/uTheme.h", true},
                                           TEdgeCase{"gui/timeline", "app/uMainForm.h", false},
                                           TEdgeCase{"gui/app", "timeline/uTimelineCtrl.h", true},
                                           TEdgeCase{"gui/app", "preview/uMpvPlayer.h", true},
                                           TEdgeCase{"gui/app", "json/json.hpp", false},
                                           TEdgeCase{"core/widgets", "base/uAppTypes.h", false}));

struct TInclude {
  std::string file;  // relative to src/
  int line = 0;
  std::string name;
  // Splits the list between the two tests: the table applies to quoted names, the Qt check to
  // those in angle brackets.
  bool quoted = false;
};

std::vector<TInclude> IncludesUnderSrc() {
  // Group 1 is the opening mark, which tells quoted from angle includes, and group 2 is the name.
  // The anchor allows only blanks before the #, so an include behind // is not counted.
  static const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<TInclude> result;
  fs::path root(RUKO_SOURCE_DIR);
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
    std::ifstream in(entry.path());
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
      // Raised before the match is tried, so lines without an include count too and a reported
      // number is the real line in the file.
      ++number;
      std::smatch match;
      if (!std::regex_search(text, match, kInclude)) continue;
      // generic_string gives forward slashes on every platform; FolderOfFile splits on them and
      // the Qt test looks for the prefix "gui/".
      result.push_back({fs::relative(entry.path(), root).generic_string(), number, match[2].str(),
                        match[1].str() == "\""});
    }
  }
  return result;
}

TEST(Layers, EveryIncludeUnderSrcFollowsTheTable) {
  std::vector<TInclude> includes = IncludesUnderSrc();
  // Without this floor, a wrong or nearly empty source folder would produce no faults and the test
  // would pass having checked nothing.
  ASSERT_GT(includes.size(), 100u) << "the sources were not found under " << RUKO_SOURCE_DIR;
  // Faults are gathered into one text and compared at the end, so a single run lists every bad
  // include with its file, line and reason.
  std::string faults;
  for (const TInclude& inc : includes) {
    // Angle includes are system and library headers, which have no row in the table.
    if (!inc.quoted) continue;
    std::string why = CheckEdge(FolderOfFile(inc.file), inc.name);
    if (!why.empty())
      faults += inc.file + ":" + std::to_string(inc.line) + " \"" + inc.name + "\": " + why + "\n";
  }
  EXPECT_EQ(faults, "");
}

TEST(Layers, NothingOutsideTheGuiIncludesQt) {
  std::string faults;
  for (const TInclude& inc : IncludesUnderSrc()) {
    if (inc.quoted || inc.file.rfind("gui/", 0) == 0) continue;
    // Qt class and module headers start with a capital Q, as in <QWidget> or <QtCore/QString>; the
    // match is on the first letter and is case-sensitive.
    if (inc.name.rfind("Q", 0) == 0)
      faults += inc.file + ":" + std::to_string(inc.line) + " <" + inc.name + ">\n";
  }
  EXPECT_EQ(faults, "");
}

}  // namespace
