// The small HTTPS client of the dependencies window: one address streamed into a file with
// a progress call per chunk of at most 64 KiB and cancel between chunks, or a short answer
// fetched as text. libcurl underneath: redirects followed (at most 10), TLS peers and host
// names always verified, connect and stall time-outs. Only HTTPS is spoken: what is
// downloaded here is run afterwards. Blocking; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// (received, total announced by the server or 0) -> true to go on, false to stop.
using DepProgressEvent = std::function<bool(int64_t received, int64_t total)>;

// "https://" secure, "http://" not, no scheme counts as secure; the host up to the first
// "/", the path from it ("/" when none); port 443 or 80 unless "host:port" names one.
void SplitHttpUrl(const std::string& url, std::string& host, std::string& path, int& port,
                  bool& secure);

// Writes a temporary sibling of destination and renames it over destination only after a
// complete download, so a failed or cancelled download never touches an installed file.
bool HttpDownloadToFile(const std::string& url, const std::string& destination,
                        const DepProgressEvent& progress, std::string& error);
// Answers longer than kHttpTextLimit are refused.
bool HttpGetText(const std::string& url, std::string& text, std::string& error);
inline constexpr int64_t kHttpTextLimit = 8 * 1024 * 1024;

// Connection settings; the defaults suit the real servers. Tests trust their own authority
// (a PEM file; empty = the system's store) and use short time-outs. Process-wide.
struct THttpSettings {
  std::string ca_file;
  long connect_timeout_s = 30;
  long stall_timeout_s = 60;  // no byte for this long ends the download
};
void SetHttpSettings(const THttpSettings& settings);
THttpSettings CurrentHttpSettings();
