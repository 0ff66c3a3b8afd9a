// The HTTPS client against a loopback server with a certificate of the test's own authority:
// address splitting, status and progress rules, redirects, time-outs, cancel, and an
// installed file that survives a failed download.
#include <gtest/gtest.h>

#include <filesystem>

#include "deps/uHttpDownload.h"
#include "platform/uPaths.h"
#include "support/TempDir.h"
#include "support/TestHttpsServer.h"

namespace {

// Each fixture test gets its own temporary folder and its own local HTTPS server, whose answers
// Route picks from the request path alone. SetUp starts the server first, then makes the client
// trust its authority and give up quickly on silence; TearDown undoes both. The tests ask for a
// path, then judge the client by its return value, its exact error text and the files left in the
// folder. The SplitHttpUrl table at the start needs no server and runs without the fixture.
class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A failed start is fatal: gtest then skips the test body but still calls TearDown.
    ASSERT_TRUE(server.Start([this](const TTestRequest& r) { return Route(r); }, error)) << error;
    THttpSettings settings;
    settings.ca_file = server.AuthorityFile();
    settings.connect_timeout_s = 5;
    // Must stay well below the 5000 ms pause of /stall.bin, or the server would resume before the
    // client gives up.
    settings.stall_timeout_s = 1;
    SetHttpSettings(settings);
  }
  void TearDown() override {
    server.Stop();
    // The settings are not held by the fixture, so without this reset the next test would inherit
    // the authority file of a server that is gone.
    SetHttpSettings(THttpSettings());
  }

  TTestResponse Route(const TTestRequest& r) {
    TTestResponse response;
    if (r.path == "/big.bin") {
      response.body = std::string(300 * 1024, 'x');
    } else if (r.path == "/nolength.bin") {
      response.body = std::string(100 * 1024, 'n');
      response.send_length = false;
    } else if (r.path.rfind("/hop/", 0) == 0) {
      // The number is how many further hops follow: /hop/2 leads to /hop/1, /hop/0 and then
      // /big.bin, so /hop/N costs N + 1 redirects.
      int left = std::stoi(r.path.substr(5));
      response.status = 302;
      response.headers.push_back(
          {"Location", left > 0 ? "/hop/" + std::to_string(left - 1) : "/big.bin"});
    } else if (r.path == "/stall.bin") {
      response.body = std::string(200 * 1024, 's');
      // The first 1000 bytes arrive, so the time-out strikes in the middle of a body and not while
      // connecting.
      response.stall_after = 1000;
      response.stall_ms = 5000;
    } else if (r.path == "/huge.txt") {
      // One byte over the limit, the smallest body that HttpGetText has to refuse.
      response.body = std::string(kHttpTextLimit + 1, 'h');
    } else if (r.path == "/plain.txt") {
      response.body = "ответ";
    } else {
      response.status = 404;
      response.body = "нет";
    }
    return response;
  }

  // Declared before the server, which is built from its path; members are destroyed in reverse, so
  // the folder outlives the server.
  TempDir dir{"ruko-http"};
  TTestHttpsServer server{dir.Path()};
};

std::string ReadAll(const std::string& path) {
  std::string text, error;
  // A read failure gives the same empty string as an empty file, so callers compare with text that
  // is not empty.
  if (!ReadFileText(path, text, error)) return "";
  return text;
}

}  // namespace

TEST(SplitHttpUrl, SchemeHostPathAndPort) {
  struct TCase {
    std::string url, host, path;
    int port;
    bool secure;
  } cases[] = {
      {"https://example.org/a/b.zip", "example.org", "/a/b.zip", 443, true},
      {"example.org/file.zip", "example.org", "/file.zip", 443, true},
      {"http://example.org:8080", "example.org", "/", 8080, false},
      {"http://example.org:abc/x", "example.org", "/x", 80, false},
      {"https://example.org:8443/", "example.org", "/", 8443, true},
      {"https://", "", "/", 443, true},
  };
  for (const TCase& c : cases) {
    std::string host, path;
    int port = 0;
    bool secure = false;
    SplitHttpUrl(c.url, host, path, port, secure);
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(path, c.path) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(secure, c.secure) << c.url;
  }
}

TEST_F(HttpTest, DownloadsWithProgressPerChunkAndTheUserAgent) {
  std::vector<std::pair<int64_t, int64_t>> calls;
  std::string error;
  ASSERT_TRUE(HttpDownloadToFile(
      server.Base() + "/big.bin", dir.File("big.bin"),
      [&](int64_t r, int64_t t) {
        calls.push_back({r, t});
        return true;
      },
      error))
      << error;
  EXPECT_EQ(FileSizeOf(dir.File("big.bin")), 300 * 1024);
  // 300 KiB in pieces of at most 64 KiB is 4.7 pieces, hence five calls or more.
  ASSERT_GE(calls.size(), 5u);  // at most 64 KiB per call
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_LE(calls[i].first - calls[i - 1].first, 65536);
  // The last call must report the whole size as both received and total, so a progress bar ends at
  // 100 %.
  EXPECT_EQ(calls.back(), std::make_pair(int64_t{300 * 1024}, int64_t{300 * 1024}));
  EXPECT_EQ(server.Requests().back().user_agent, "ruko");
}

TEST_F(HttpTest, NotFoundLeavesNoFile) {
  std::string error;
  EXPECT_FALSE(HttpDownloadToFile(server.Base() + "/missing.zip", dir.File("m.zip"), {}, error));
  EXPECT_EQ(error, "Сервер ответил кодом 404");
  EXPECT_FALSE(FileExists(dir.File("m.zip")));
}

TEST_F(HttpTest, NoContentLengthReportsZeroTotal) {
  // Starts at -1, so the zero expected below can only come from a progress call.
  int64_t last_total = -1, last_received = 0;
  std::string error;
  ASSERT_TRUE(HttpDownloadToFile(
      server.Base() + "/nolength.bin", dir.File("n.bin"),
      [&](int64_t r, int64_t t) {
        last_received = r;
        last_total = t;
        return true;
      },
      error))
      << error;
  EXPECT_EQ(last_total, 0);
  EXPECT_EQ(last_received, 100 * 1024);
}

TEST_F(HttpTest, RedirectChainIsFollowedUpToTen) {
  std::string error;
  // Nine redirects, within the limit: eight from /hop/8 down to /hop/0, and one more to /big.bin.
  // /hop/12 would need thirteen.
  EXPECT_TRUE(HttpDownloadToFile(server.Base() + "/hop/8", dir.File("r.bin"), {}, error)) << error;
  EXPECT_EQ(FileSizeOf(dir.File("r.bin")), 300 * 1024);
  EXPECT_FALSE(HttpDownloadToFile(server.Base() + "/hop/12", dir.File("r2.bin"), {}, error));
  EXPECT_NE(error.find("Слишком много перенаправлений"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(dir.File("r2.bin")));
}

// A file name as long as a name may be: its hidden partial sibling is cut to fit.
TEST_F(HttpTest, TheLongestFileNamesDownload) {
  std::string cyrillic;
  // The letter takes two bytes in UTF-8, so 120 of them make 240 bytes, as many as the Latin stem.
  // With ".zip" that is 244, close to the 255 bytes that common Linux file systems allow.
  for (int i = 0; i < 120; ++i) cyrillic += "з";
  for (const std::string& stem : {std::string(240, 'd'), cyrillic}) {
    const std::string destination = dir.File(stem + ".zip");
    std::string error;
    ASSERT_TRUE(HttpDownloadToFile(server.Base() + "/big.bin", destination, {}, error)) << error;
    EXPECT_EQ(FileSizeOf(destination), 300 * 1024);
    std::vector<std::string> names;
    // Searching by the first 20 bytes also finds a leftover whose name was cut short. In the
    // Cyrillic stem that is ten whole letters, so no character is split.
    for (const auto& item : std::filesystem::directory_iterator(dir.Path()))
      if (item.path().filename().string().find(stem.substr(0, 20)) != std::string::npos)
        names.push_back(item.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{stem + ".zip"});
  }
}

TEST_F(HttpTest, StalledServerTimesOutWithAClearMessage) {
  std::string error;
  EXPECT_FALSE(HttpDownloadToFile(server.Base() + "/stall.bin", dir.File("s.bin"), {}, error));
  EXPECT_NE(error.find("не отвечает: время ожидания истекло"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(dir.File("s.bin")));
}

TEST_F(HttpTest, CancelStopsAtTheNextChunkAndKeepsTheInstalledFile) {
  std::string error;
  const std::string installed = dir.File("ffmpeg");
  // The installed file must exist before the first attempt, as each failure below is judged by
  // whether its text survives.
  ASSERT_TRUE(WriteFileAtomic(installed, "working copy", error));
  int calls = 0;
  EXPECT_FALSE(HttpDownloadToFile(
      server.Base() + "/big.bin", installed, [&](int64_t, int64_t) { return ++calls < 2; }, error));
  EXPECT_EQ(error, "Загрузка остановлена.");
  // The callback returns true on call 1 and false on call 2; a count of exactly 2 shows that
  // nothing was reported after the refusal.
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(ReadAll(installed) == "working copy");
  // A failed re-download (404, stall) keeps it as well, and leaves no temporary file.
  EXPECT_FALSE(HttpDownloadToFile(server.Base() + "/gone", installed, {}, error));
  EXPECT_FALSE(HttpDownloadToFile(server.Base() + "/stall.bin", installed, {}, error));
  EXPECT_TRUE(ReadAll(installed) == "working copy");
  int leftovers = 0;
  // Counted once at the end, so it covers the cancelled, the 404 and the stalled download
  // together.
  for (const char* name : {"ruko-download"})
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
      if (entry.path().filename().string().find(name) != std::string::npos) ++leftovers;
  EXPECT_EQ(leftovers, 0);
}

TEST_F(HttpTest, OnlyVerifiedHttpsIsSpoken) {
  std::string error;
  // The port is the live test server's, so the refusal is down to the scheme and not to a dead
  // address.
  EXPECT_FALSE(HttpDownloadToFile("http://127.0.0.1:" + std::to_string(server.Port()) + "/big.bin",
                                  dir.File("p.bin"), {}, error));
  EXPECT_EQ(error.rfind("Загрузка разрешена только по HTTPS", 0), 0u) << error;
  // Without the test's authority the certificate is not trusted.
  SetHttpSettings(THttpSettings());
  EXPECT_FALSE(HttpDownloadToFile(server.Base() + "/big.bin", dir.File("u.bin"), {}, error));
  EXPECT_NE(error.find("не проверено"), std::string::npos) << error;
  EXPECT_FALSE(FileExists(dir.File("u.bin")));
  // This address splits into an empty host, and the message must quote it as given.
  EXPECT_FALSE(HttpDownloadToFile("https://", dir.File("e.bin"), {}, error));
  EXPECT_EQ(error, "Неверный адрес: https://");
}

TEST_F(HttpTest, TextAnswersAreFetchedAndCapped) {
  std::string text, error;
  ASSERT_TRUE(HttpGetText(server.Base() + "/plain.txt", text, error)) << error;
  EXPECT_EQ(text, "ответ");
  // The server's answer here is a normal 200 with a body one byte too long, so only the size can
  // make the call fail.
  EXPECT_FALSE(HttpGetText(server.Base() + "/huge.txt", text, error));
  EXPECT_NE(error.find("длиннее 8 МБ"), std::string::npos) << error;
  EXPECT_FALSE(HttpGetText(server.Base() + "/none", text, error));
  EXPECT_EQ(error, "Сервер ответил кодом 404");
}
