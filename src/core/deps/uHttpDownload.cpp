/*
 * Performs one blocking HTTPS GET per call and delivers the body to a file or a string.
 * HttpDownloadToFile and HttpGetText each fill a TTransfer with their sink and pass it to Fetch,
 * which configures libcurl and runs it. During the transfer OnBody stores the bytes and OnTick
 * watches for stalls; either stops it by setting a flag, which Fetch afterwards turns into a
 * message. The settings are process-wide and copied once per request, so changing them does not
 * affect a running transfer.
 */
#include "deps/uHttpDownload.h"

#include <curl/curl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "base/uAppTypes.h"
#include "platform/uFileIdentity.h"
#include "platform/uPaths.h"

namespace {

constexpr size_t kChunk = 64 * 1024;

std::mutex g_settings_lock;
THttpSettings g_settings;  // guarded by g_settings_lock

void GlobalInit() {
  static std::once_flag once;
  // Several threads may start their first request together, and global initialisation must run
  // once, before any handle is created. The signal setting applies to the whole process.
  std::call_once(once, [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    // With CURLOPT_NOSIGNAL (needed on worker threads) libcurl leaves SIGPIPE alone: a TLS
    // write to a server that has hung up must fail with EPIPE, not end the program.
    std::signal(SIGPIPE, SIG_IGN);
  });
}

// Where the bytes go and what the transfer has seen so far.
struct TTransfer {
  // Lent by Fetch while the request runs, so OnBody can query the status and length; null again
  // after cleanup.
  CURL* curl = nullptr;
  FILE* file = nullptr;         // the temporary file, or none for text
  std::string* text = nullptr;  // the text answer, or none for a file
  const DepProgressEvent* progress = nullptr;
  int64_t received = 0;
  long status = 0;  // a non-2xx status seen before the body
  // A callback sets one of these flags just before it stops the transfer. libcurl's own code would
  // only say that a callback failed, so the reason is kept here.
  bool cancelled = false;
  bool too_large = false;
  bool write_failed = false;
  bool stalled = false;
  long stall_timeout_s = 60;
  std::chrono::steady_clock::time_point last_bytes = std::chrono::steady_clock::now();
};

// Ends a transfer on which no byte has arrived for the stall time-out.
int OnTick(void* user, curl_off_t, curl_off_t now_received, curl_off_t, curl_off_t) {
  auto* t = static_cast<TTransfer*>(user);
  static_cast<void>(now_received);
  const auto now = std::chrono::steady_clock::now();
  // Only OnBody moves last_bytes, so connecting, the TLS handshake and waiting for headers count
  // as silence too. libcurl calls this function even when nothing arrives, which is what lets a
  // dead connection be noticed.
  if (now - t->last_bytes > std::chrono::seconds(t->stall_timeout_s)) {
    t->stalled = true;
    return 1;
  }
  return 0;
}

// Returning anything other than the number of bytes offered makes libcurl abort, so each return 0
// ends the transfer.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<TTransfer*>(user);
  const size_t bytes = size * count;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  // Stops before an error page can be stored as if it were the requested file.
  if (status != 0 && (status < 200 || status > 299)) {
    t->status = status;
    return 0;
  }
  if (t->text) {
    // Checked before appending, so text never grows beyond the limit; an answer of exactly 8 MiB
    // is still accepted.
    if (static_cast<int64_t>(t->text->size() + bytes) > kHttpTextLimit) {
      t->too_large = true;
      return 0;
    }
    t->text->append(data, bytes);
  } else if (std::fwrite(data, 1, bytes, t->file) != bytes) {
    t->write_failed = true;
    return 0;
  }
  t->received += static_cast<int64_t>(bytes);
  t->last_bytes = std::chrono::steady_clock::now();
  if (t->progress && *t->progress) {
    curl_off_t length = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    // libcurl reports -1 for an unknown length, and the callback receives that as 0.
    if (!(*t->progress)(t->received, length > 0 ? static_cast<int64_t>(length) : 0)) {
      t->cancelled = true;
      return 0;
    }
  }
  return bytes;
}

std::string CurlText(CURLcode code, const char* details) {
  // libcurl does not fill the error buffer for every failure; its general text for the code stands
  // in when the buffer is empty.
  std::string text = details && *details ? details : curl_easy_strerror(code);
  return InvariantFormat("код %d: ", static_cast<int>(code)) + text;
}

// The Part's messages, each naming the libcurl step that failed.
std::string TransferError(CURLcode code, const char* details, const std::string& host) {
  // Fetch comes here only after ruling out its own flags and HTTP statuses. A time-out in this
  // switch is therefore libcurl's, such as the connect time-out, not the stall that OnTick
  // detects.
  switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Неверный адрес, " + CurlText(code, details);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
      return "Не удалось соединиться с " + host + ", " + CurlText(code, details);
    case CURLE_OPERATION_TIMEDOUT:
      return "Сервер " + host + " не отвечает: время ожидания истекло (" + CurlText(code, details) +
             ")";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return "Защищённое соединение с " + host + " не проверено, " + CurlText(code, details);
    case CURLE_TOO_MANY_REDIRECTS:
      return "Слишком много перенаправлений, " + CurlText(code, details);
    case CURLE_SEND_ERROR:
      return "Запрос не отправлен, " + CurlText(code, details);
    case CURLE_GOT_NOTHING:
      return "Ответ не получен, " + CurlText(code, details);
    default:
      return "Обрыв загрузки, " + CurlText(code, details);
  }
}

// One GET into the transfer's sink; false with the message.
bool Fetch(const std::string& url, TTransfer& t, std::string& error) {
  std::string host, path;
  int port = 0;
  bool secure = true;
  // Used for the checks here and the host name in messages; libcurl parses url again by itself.
  SplitHttpUrl(url, host, path, port, secure);
  if (host.empty()) {
    error = "Неверный адрес: " + url;
    return false;
  }
  if (!secure) {
    error = "Загрузка разрешена только по HTTPS: " + url;
    return false;
  }
  GlobalInit();
  const THttpSettings settings = CurrentHttpSettings();
  CURL* curl = curl_easy_init();
  if (!curl) {
    error = "curl_easy_init не удался";
    return false;
  }
  char details[CURL_ERROR_SIZE] = {};
  t.curl = curl;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Matches SplitHttpUrl, which treats an address without a scheme as secure.
  curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "https");
  // The check above sees only the first address. These two lists bind libcurl itself, so a
  // redirect to plain HTTP fails as well.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "ruko");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, settings.connect_timeout_s);
  t.stall_timeout_s = settings.stall_timeout_s;
  // Restarts the stall clock, so time spent between creating the TTransfer and this point is not
  // counted.
  t.last_bytes = std::chrono::steady_clock::now();
  // Progress is off by default in libcurl, and without this OnTick would not be called.
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnTick);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kChunk));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, details);
  CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  t.curl = nullptr;
  // The flags come before code: after a stop by a callback, code is an error too and would give
  // only the general "transfer broken" message.
  if (t.cancelled) {
    error = "Загрузка остановлена.";
    return false;
  }
  // t.status covers an error answer whose body reached OnBody. The second test catches one without
  // a body, such as an empty 404, which libcurl reports as CURLE_OK.
  if (t.status != 0 || (code == CURLE_OK && (status < 200 || status > 299))) {
    error = "Сервер ответил кодом " + std::to_string(t.status != 0 ? t.status : status);
    return false;
  }
  if (t.stalled) {
    error = "Сервер " + host + " не отвечает: время ожидания истекло (" +
            std::to_string(settings.stall_timeout_s) + " с без данных)";
    return false;
  }
  if (t.too_large) {
    error = "Ответ сервера длиннее " + std::to_string(kHttpTextLimit / (1024 * 1024)) + " МБ";
    return false;
  }
  if (t.write_failed) {
    error = "Не удалось записать загружаемый файл";
    return false;
  }
  if (code != CURLE_OK) {
    error = TransferError(code, details, host);
    return false;
  }
  return true;
}

}  // namespace

void SplitHttpUrl(const std::string& url, std::string& host, std::string& path, int& port,
                  bool& secure) {
  std::string rest;
  if (url.rfind("https://", 0) == 0) {
    secure = true;
    rest = url.substr(8);
  } else if (url.rfind("http://", 0) == 0) {
    secure = false;
    rest = url.substr(7);
  } else {
    secure = true;
    rest = url;
  }
  size_t slash = rest.find('/');
  host = slash == std::string::npos ? rest : rest.substr(0, slash);
  path = slash == std::string::npos ? "/" : rest.substr(slash);
  port = secure ? 443 : 80;
  size_t colon = host.find(':');
  if (colon != std::string::npos) {
    std::string digits = host.substr(colon + 1);
    // At most five digits keeps std::stoi within int. Any other text after the colon leaves the
    // scheme's default port, yet is still removed from host.
    bool number = !digits.empty() && digits.size() <= 5 &&
                  digits.find_first_not_of("0123456789") == std::string::npos;
    if (number) port = std::stoi(digits);
    host = host.substr(0, colon);
  }
}

bool HttpDownloadToFile(const std::string& url, const std::string& destination,
                        const DepProgressEvent& progress, std::string& error) {
  error.clear();
  std::string host, path;
  int port = 0;
  bool secure = true;
  SplitHttpUrl(url, host, path, port, secure);
  if (host.empty()) {
    error = "Неверный адрес: " + url;
    return false;
  }
  const std::string temporary = TemporarySiblingName(destination, "ruko-download");
  TTransfer t;
  // The "x" makes creation fail if the name already exists, so another file is never overwritten;
  // on that failure nothing is deleted either.
  t.file = std::fopen(temporary.c_str(), "wbx");
  if (!t.file) {
    error = "Не удалось создать " + temporary;
    return false;
  }
  t.progress = &progress;
  bool ok = Fetch(url, t, error);
  // fclose stands first so that it runs even after a failed Fetch. It also flushes the last
  // buffered bytes, so a full disk may show only here, and it must come before the rename.
  ok = std::fclose(t.file) == 0 && ok;
  if (ok && !RenameOver(temporary, destination, error)) {
    error = "Не удалось записать " + destination + ": " + error;
    ok = false;
  }
  if (!ok) DeleteFileIfExists(temporary);
  // A failed fclose after a successful Fetch leaves no message, so one is supplied.
  if (!ok && error.empty()) error = "Не удалось записать " + destination;
  return ok;
}

bool HttpGetText(const std::string& url, std::string& text, std::string& error) {
  error.clear();
  text.clear();
  TTransfer t;
  t.text = &text;
  if (Fetch(url, t, error)) return true;
  // Drops the part received before the failure, so a caller never sees a truncated answer.
  text.clear();
  return false;
}

void SetHttpSettings(const THttpSettings& settings) {
  std::lock_guard<std::mutex> lock(g_settings_lock);
  g_settings = settings;
}

// Returns a copy, which stays valid and unchanged after the lock is released.
THttpSettings CurrentHttpSettings() {
  std::lock_guard<std::mutex> lock(g_settings_lock);
  return g_settings;
}
