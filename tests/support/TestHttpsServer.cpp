/*
 * Runs a small HTTPS server on the loopback address for tests, with certificates made afresh by
 * the openssl command. Start makes the certificates, opens the socket and then starts a thread
 * that runs Serve, which passes one client at a time to Answer. Answer records the request, asks
 * the test's handler for a response and sends it, with a pause in the body if wanted. The request
 * list is shared with the test's thread and guarded by lock_; Stop ends the thread before it
 * releases what the thread uses.
 */
#include "support/TestHttpsServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "platform/uPaths.h"
#include "support/RunTool.h"

namespace {

// A program that never started keeps the exit code -1 of TToolRun, so it fails here as well, with
// ErrorText giving the cause.
bool Openssl(const std::vector<std::string>& args, std::string& error) {
  TToolRun run = RunTool("/usr/bin/openssl", args);
  if (run.ExitCode == 0) return true;
  error = "openssl: " + run.Output + run.ErrorText;
  return false;
}

const char* Reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 404:
      return "Not Found";
    default:
      return "Status";
  }
}

// Finds a header whatever its case in the request; name itself must be given in lower case.
// Lowering works byte by byte and keeps the length, so positions found in lower are valid in head,
// from which the value is cut with its case intact.
std::string HeaderValue(const std::string& head, const std::string& name) {
  std::string lower;
  for (char c : head)
    lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  size_t at = lower.find("\r\n" + name + ":");
  if (at == std::string::npos) return "";
  // The 3 covers the "\r\n" before the name and the colon after it: for "user-agent" the value
  // starts 13 characters past at.
  size_t start = at + name.size() + 3;
  size_t end = head.find("\r\n", start);
  std::string value = head.substr(start, end - start);
  while (!value.empty() && value.front() == ' ') value.erase(value.begin());
  return value;
}

}  // namespace

TTestHttpsServer::TTestHttpsServer(const std::string& folder)
    : folder_(IncludeTrailingDelimiter(folder)) {
  ca_file_ = folder_ + "ca.pem";
  cert_file_ = folder_ + "server.pem";
  key_file_ = folder_ + "server.key";
}

TTestHttpsServer::~TTestHttpsServer() { Stop(); }

std::string TTestHttpsServer::Base() const { return "https://127.0.0.1:" + std::to_string(port_); }

// Returns a copy made under the lock, so the caller can read it while the server goes on
// recording.
std::vector<TTestRequest> TTestHttpsServer::Requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

// Must succeed before Base gives a usable address, as the port is known only then. The client has
// to be told to accept ca_file_, which signs the server's certificate.
bool TTestHttpsServer::Start(THandler handler, std::string& error) {
  handler_ = std::move(handler);
  std::signal(SIGPIPE, SIG_IGN);  // a client that stops reading must not end the test
  const std::string ca_key = folder_ + "ca.key", csr = folder_ + "server.csr";
  const std::string ext = folder_ + "server.ext";
  // Clients match the host against this list of names, so it must hold the address that Base uses.
  if (!WriteFileAtomic(ext, "subjectAltName=IP:127.0.0.1,DNS:localhost\n", error)) return false;
  const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                       "-nodes"};
  std::vector<std::string> make_ca = {"req", "-x509"};
  make_ca.insert(make_ca.end(), ec.begin(), ec.end());
  make_ca.insert(make_ca.end(), {"-keyout", ca_key, "-out", ca_file_, "-days", "2", "-subj",
                                 "/CN=ruko test authority"});
  std::vector<std::string> make_csr = {"req"};
  make_csr.insert(make_csr.end(), ec.begin(), ec.end());
  make_csr.insert(make_csr.end(), {"-keyout", key_file_, "-out", csr, "-subj", "/CN=127.0.0.1"});
  // The order matters: the last command signs the server's request with the authority's key, so
  // both must exist by then.
  if (!Openssl(make_ca, error) || !Openssl(make_csr, error) ||
      !Openssl({"x509", "-req", "-in", csr, "-CA", ca_file_, "-CAkey", ca_key, "-CAcreateserial",
                "-out", cert_file_, "-days", "2", "-extfile", ext},
               error))
    return false;
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  if (!context || SSL_CTX_use_certificate_chain_file(context, cert_file_.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context, key_file_.c_str(), SSL_FILETYPE_PEM) != 1) {
    error = "SSL_CTX set-up failed";
    if (context) SSL_CTX_free(context);
    return false;
  }
  // From here on the member owns the context, and Stop frees it, also when a later step of Start
  // fails.
  context_ = context;
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // 127.0.0.1, never another address
  // Port 0 lets the system pick a free port, so parallel tests don't collide; getsockname then
  // reads back which one it was.
  address.sin_port = 0;
  socklen_t size = sizeof(address);
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    error = "cannot listen on 127.0.0.1";
    return false;
  }
  port_ = ntohs(address.sin_port);
  // The thread comes last because Serve uses the listener, the context and the handler at once.
  thread_ = std::thread([this] { Serve(); });
  return true;
}

// Joins before closing, as the thread still uses the socket and the context until then. Each
// member is reset after its release, so a second call, such as the destructor's after an explicit
// Stop, does nothing more.
void TTestHttpsServer::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (listener_ >= 0) ::close(listener_);
  listener_ = -1;
  if (context_) SSL_CTX_free(static_cast<SSL_CTX*>(context_));
  context_ = nullptr;
}

void TTestHttpsServer::Serve() {
  while (!stopping_) {
    pollfd wait{listener_, POLLIN, 0};
    // Waits at most 50 ms at a time, so that an idle server soon notices stopping_ instead of
    // blocking in accept.
    if (::poll(&wait, 1, 50) <= 0) continue;
    int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    Answer(client);
    ::close(client);
  }
}

void TTestHttpsServer::Answer(int client) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, client);
  // A client that rejects the certificate ends here, so it leaves no entry in Requests.
  if (SSL_accept(ssl) != 1) {
    SSL_free(ssl);
    return;
  }
  std::string head;
  char buffer[4096];
  // Reads until the blank line that ends the headers, as they may come in several pieces. The size
  // limit keeps endless headers from filling memory; a request body is not read on purpose.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    int got = SSL_read(ssl, buffer, sizeof(buffer));
    if (got <= 0) break;
    head.append(buffer, static_cast<size_t>(got));
  }
  TTestRequest request;
  size_t first_space = head.find(' ');
  size_t second_space = head.find(' ', first_space + 1);
  if (first_space != std::string::npos && second_space != std::string::npos)
    request.path = head.substr(first_space + 1, second_space - first_space - 1);
  request.user_agent = HeaderValue(head, "user-agent");
  {
    // Recorded before the handler runs, with the lock held only for the push, so the handler
    // itself may call Requests.
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(request);
  }
  TTestResponse response = handler_(request);
  std::string out = "HTTP/1.1 " + std::to_string(response.status) + " " + Reason(response.status) +
                    "\r\nConnection: close\r\n";
  for (const auto& [name, value] : response.headers) out += name + ": " + value + "\r\n";
  // Without a length, the client can tell the end of the body only by the connection closing.
  if (response.send_length)
    out += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
  out += "\r\n";
  // With a body of 1000 bytes and stall_after 400, the headers and 400 bytes go out first, and the
  // other 600 follow after stall_ms. A stall_after of at least the body's size means no pause.
  // Content-Length gives the full 1000 either way.
  const size_t sent_before_stall = std::min(response.stall_after, response.body.size());
  out += response.body.substr(0, sent_before_stall);
  SSL_write(ssl, out.data(), static_cast<int>(out.size()));
  if (sent_before_stall < response.body.size()) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(response.stall_ms);
    // Sleeps in 20 ms steps rather than in one go, so that Stop need not wait out a long stall;
    // the rest of the body is then left unsent.
    while (!stopping_ && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string rest = response.body.substr(sent_before_stall);
    if (!stopping_) SSL_write(ssl, rest.data(), static_cast<int>(rest.size()));
  }
  SSL_shutdown(ssl);
  SSL_free(ssl);
}
