// A loopback HTTPS server for download tests: listens on 127.0.0.1 only, with a server
// certificate signed by a certificate authority made for the test (so the client keeps full
// verification and just trusts that authority), and answers every request through the
// test's own handler. One connection at a time, on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct TTestResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool send_length = true;  // false: no Content-Length, the end is the connection's close
  size_t stall_after = std::string::npos;  // stop sending after this many body bytes...
  int stall_ms = 0;                        // ...for this long (or until the server stops)
};

struct TTestRequest {
  std::string path;
  std::string user_agent;
};

class TTestHttpsServer {
 public:
  using THandler = std::function<TTestResponse(const TTestRequest& request)>;

  // Makes the authority and the server certificate in folder (with openssl); Start listens.
  explicit TTestHttpsServer(const std::string& folder);
  ~TTestHttpsServer();

  bool Start(THandler handler, std::string& error);
  void Stop();
  int Port() const { return port_; }
  // "https://127.0.0.1:PORT"
  std::string Base() const;
  const std::string& AuthorityFile() const { return ca_file_; }
  std::vector<TTestRequest> Requests();

 private:
  void Serve();
  void Answer(int client);

  std::string folder_;
  std::string ca_file_, cert_file_, key_file_;
  THandler handler_;
  int listener_ = -1;
  int port_ = 0;
  void* context_ = nullptr;  // SSL_CTX
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex lock_;
  std::vector<TTestRequest> requests_;  // guarded by lock_
};
