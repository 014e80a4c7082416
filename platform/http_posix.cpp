// The HTTP transport on libcurl's multi interface: curl_multi_poll waits for the
// transfer and a std::stop_callback interrupts the wait with curl_multi_wakeup, so a
// cancelled request returns at once. The connection cache lives in the multi handle; the
// transport keeps a pool of (multi, easy) pairs so that later requests reuse earlier
// connections. Redirects are not followed here (see http.cpp).
#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <optional>

#include "platform/http_internal.h"

namespace tarnel::platform::http_internal {
namespace {

// Idle handle pairs kept beyond this many are freed with their connections.
constexpr std::size_t kMaxIdlePairs = 16;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

struct CurlPair {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;

  CurlPair() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  ~CurlPair() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
  CurlPair(const CurlPair&) = delete;
  CurlPair& operator=(const CurlPair&) = delete;
};

class SList {
 public:
  SList() = default;
  ~SList() { curl_slist_free_all(list_); }
  SList(const SList&) = delete;
  SList& operator=(const SList&) = delete;
  void append(const std::string& line) {
    if (auto* next = curl_slist_append(list_, line.c_str())) list_ = next;
  }
  curl_slist* get() const { return list_; }

 private:
  curl_slist* list_ = nullptr;
};

// What the callbacks of one transfer write into.
struct Transfer {
  std::size_t maxBody = 0;
  bool truncated = false;
  HttpResponse response;
  CURL* easy = nullptr;
  const HttpBodySink* sink = nullptr;
  std::optional<Error> sinkError;  // why the sink ended the transfer
  const decltype(HttpRequest::checkPeer)* checkPeer = nullptr;
  std::optional<Error> peerRefused;  // why checkPeer ended the transfer
};

std::string endpointText(const char* ip, int port) {
  const std::string host(ip);
  return (host.find(':') == std::string::npos ? host : "[" + host + "]") + ":" + std::to_string(port);
}

// Called once the connection stands and before anything of the request is written.
int onConnected(void* user, char* peerIp, char* localIp, int peerPort, int localPort) {
  auto* t = static_cast<Transfer*>(user);
  Status admitted = (*t->checkPeer)(endpointText(localIp, localPort), endpointText(peerIp, peerPort));
  if (admitted) return CURL_PREREQFUNC_OK;
  t->peerRefused = admitted.error();
  return CURL_PREREQFUNC_ABORT;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t->sink) {
    long status = 0;
    curl_easy_getinfo(t->easy, CURLINFO_RESPONSE_CODE, &status);
    t->response.status = static_cast<int>(status);
    if (Status taken = (*t->sink)(t->response, std::string_view(data, n)); !taken) {
      t->sinkError = taken.error();
      return 0;  // ends the transfer with CURLE_WRITE_ERROR
    }
    return n;
  }
  const size_t room = t->maxBody - std::min(t->maxBody, t->response.body.size());
  if (n <= room) {
    t->response.body.append(data, n);
    return n;
  }
  // Keep what fits and refuse the rest: curl ends the transfer with CURLE_WRITE_ERROR,
  // which send() turns into success with the cut body.
  t->response.body.append(data, room);
  t->truncated = true;
  return room;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    // A new answer begins (after an interim 1xx): keep only the final one's headers.
    t->response.headers.clear();
    return n;
  }
  const auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;  // the blank line that ends the block
  t->response.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                   std::string(trim(line.substr(colon + 1))));
  return n;
}

// The host part of `url` as libcurl itself reads it, so the proxy decision is made on
// the host curl will connect to.
std::string hostOf(const std::string& url) {
  std::string host;
  if (CURLU* u = curl_url()) {
    char* part = nullptr;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) {
      host = part;
    }
    curl_free(part);
    curl_url_cleanup(u);
  }
  return host;
}

class CurlTransport : public HttpTransport {
 public:
  explicit CurlTransport(const HttpClientOptions& options) : options_(options) {}

  Result<HttpResponse> exchange(const HttpRequest& request, Deadline deadline, std::stop_token stop) override {
    if (stop.stop_requested()) return Error("request cancelled");
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return Error("request timed out after " + std::to_string(options_.timeout.count()) + " ms");
    std::unique_ptr<CurlPair> pair = take();
    if (!pair->multi || !pair->easy) return Error("libcurl: cannot create a transfer handle");
    auto result = perform(*pair, request, left, stop);
    give(std::move(pair));
    return result;
  }

 private:
  Result<HttpResponse> perform(CurlPair& pair, const HttpRequest& request, std::chrono::milliseconds timeout,
                               const std::stop_token& stop) {
    CURL* easy = pair.easy;
    // Options are set anew for every request; the handle keeps its connections and DNS cache.
    curl_easy_reset(easy);
    char errorText[CURL_ERROR_SIZE] = {};
    Transfer transfer;
    transfer.maxBody = options_.maxBody;
    transfer.easy = easy;
    if (request.onBody) transfer.sink = &request.onBody;

    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Abandoning a transfer must not wait for a name lookup still running in its thread.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(1, timeout.count())));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // The path goes out as given: "%2E%2E" and "/../" are the caller's, not curl's to fold.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    // An empty proxy name means no proxy at all, whatever the environment says.
    const std::string proxy = options_.proxy.empty() ? "" : "http://" + options_.proxy;
    if (isLoopbackHost(hostOf(request.url))) {
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else if (!proxy.empty()) {
      curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
    }
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    if (request.checkPeer) {
      transfer.checkPeer = &request.checkPeer;
      curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(easy, CURLOPT_PROXY, "");
      curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, onConnected);
      curl_easy_setopt(easy, CURLOPT_PREREQDATA, &transfer);
    }

    const std::string& method = request.method;
    const bool sendsBody = !request.body.empty() || method == "POST" || method == "PUT";
    if (method == "HEAD") {
      curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (sendsBody) {
      // POST mode sends the body with its Content-Length (0 included); another method
      // name replaces "POST" on the request line.
      curl_easy_setopt(easy, CURLOPT_POST, 1L);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.data());
      if (method != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, method.c_str());
    }

    SList headers;
    bool hasContentType = false;
    bool hasExpect = false;
    bool hasAccept = false;
    for (const auto& [name, value] : request.headers) {
      hasContentType = hasContentType || equalsIgnoreCase(name, "Content-Type");
      hasExpect = hasExpect || equalsIgnoreCase(name, "Expect");
      hasAccept = hasAccept || equalsIgnoreCase(name, "Accept");
      // "Name:" would remove a header; curl sends an empty one for "Name;".
      headers.append(value.empty() ? name + ";" : name + ": " + value);
    }
    // Only the caller's headers: no form Content-Type for POST, no "Expect: 100-continue"
    // for larger bodies, no "Accept: */*".
    if (sendsBody && !hasContentType) headers.append("Content-Type:");
    if (!hasExpect) headers.append("Expect:");
    if (!hasAccept) headers.append("Accept:");
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

    if (CURLMcode mc = curl_multi_add_handle(pair.multi, easy); mc != CURLM_OK) {
      return Error(std::string("libcurl: ") + curl_multi_strerror(mc));
    }
    std::atomic<bool> cancelled{false};
    CURLcode code = CURLE_OK;
    bool done = false;
    std::string multiError;
    {
      std::stop_callback onStop(stop, [&] {
        cancelled = true;
        curl_multi_wakeup(pair.multi);
      });
      while (!cancelled) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(pair.multi, &running);
        if (mc != CURLM_OK) {
          multiError = curl_multi_strerror(mc);
          break;
        }
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(pair.multi, &queued)) {
          if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) {
            code = msg->data.result;
            done = true;
          }
        }
        if (done) break;
        // curl's own timers (the overall limit among them) end the poll early as needed.
        mc = curl_multi_poll(pair.multi, nullptr, 0, 1000, nullptr);
        if (mc != CURLM_OK) {
          multiError = curl_multi_strerror(mc);
          break;
        }
      }
    }
    // Removing an unfinished transfer closes its connection; a finished one goes back to the cache.
    curl_multi_remove_handle(pair.multi, easy);

    if (!done) {
      if (!multiError.empty()) return Error("libcurl: " + multiError);
      return Error("request cancelled");
    }
    if (transfer.sinkError) return *transfer.sinkError;
    if (transfer.peerRefused) return *transfer.peerRefused;
    if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.truncated)) {
      return Error(errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code)));
    }
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    transfer.response.status = static_cast<int>(status);
    return std::move(transfer.response);
  }

  std::unique_ptr<CurlPair> take() {
    {
      std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        // The most recently used pair holds the freshest connections.
        auto pair = std::move(idle_.back());
        idle_.pop_back();
        return pair;
      }
    }
    return std::make_unique<CurlPair>();
  }

  void give(std::unique_ptr<CurlPair> pair) {
    std::lock_guard lock(mutex_);
    if (idle_.size() < kMaxIdlePairs) idle_.push_back(std::move(pair));
    // Otherwise the pair and its connections are freed here.
  }

  const HttpClientOptions options_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<CurlPair>> idle_;
};

}  // namespace

std::unique_ptr<HttpTransport> newHttpTransport(const HttpClientOptions& options) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  return std::make_unique<CurlTransport>(options);
}

}  // namespace tarnel::platform::http_internal
