// The HTTP transport on WinHTTP: system TLS, certificate store and proxy settings.
// WinHTTP keeps connections alive per session; it does not follow redirects here
// (see http.cpp). Two sessions: one with the system's proxy settings, and one without
// any proxy for loopback hosts, so that no proxy setting or PAC script can route a
// request meant for this machine elsewhere.
//
// The session is asynchronous (WINHTTP_FLAG_ASYNC) although exchange() blocks: every WinHTTP
// step completes through the status callback, which signals an event, and exchange() waits
// for that event, the cancellation event (set by a std::stop_callback) and the overall
// deadline at once. When the wait ends early, exchange() itself closes the request handle,
// which aborts the pending step. Closing from the thread that owns the handle, rather
// than from the stop callback while another thread may be about to use the handle, means
// the handle is never used after it is closed and never closed twice.
// winsock2.h first: it must precede windows.h, which it includes.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <mutex>

#include "platform/http_internal.h"
#include "platform/tcp_endpoint.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace tarnel::platform::http_internal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kReadChunk = 64 * 1024;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The text of a WinHTTP error code. FormatMessage with FROM_SYSTEM does not know the
// 12xxx codes (they live in winhttp.dll), and some are worth saying more plainly.
std::string winHttpErrorText(DWORD code, const std::string& hostPort) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "the operation timed out";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "cannot connect to " + hostPort + ": connection refused or unreachable";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection to " + hostPort + " was reset or closed";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "cannot resolve the host name of " + hostPort;
    case ERROR_WINHTTP_INVALID_URL:
      return "the URL is invalid";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "the URL scheme is not supported (http or https only)";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
      return "request cancelled";
    case ERROR_WINHTTP_SECURE_FAILURE:
      return "TLS handshake with " + hostPort + " failed or its certificate is not trusted";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "the server sent an invalid HTTP answer";
    case ERROR_WINHTTP_REDIRECT_FAILED:
      return "a redirect could not be followed";
  }
  if (code >= WINHTTP_ERROR_BASE && code <= WINHTTP_ERROR_LAST) {
    wchar_t* buffer = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK,
                             GetModuleHandleW(L"winhttp.dll"), code, 0, reinterpret_cast<wchar_t*>(&buffer),
                             0, nullptr);
    std::wstring text = n ? std::wstring(buffer, n) : L"";
    if (buffer) LocalFree(buffer);
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\r' || text.back() == L'\n'))
      text.pop_back();
    if (!text.empty()) return narrow(text) + " (WinHTTP error " + std::to_string(code) + ")";
    return "WinHTTP error " + std::to_string(code);
  }
  return windowsErrorText(code);
}

class Handle {
 public:
  explicit Handle(HINTERNET h = nullptr) : h_(h) {}
  ~Handle() { close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  // Safe to call twice.
  void close() {
    if (h_) WinHttpCloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HINTERNET h_;
};

// The state one request shares with WinHTTP's callbacks. It is owned twice: by exchange(),
// and by the request handle until WinHTTP reports HANDLE_CLOSING (which can come after
// exchange() returned from a cancelled request). Buffers that WinHTTP reads or fills
// asynchronously live here for that reason.
struct Exchange {
  WinHandle done{CreateEventW(nullptr, FALSE, FALSE, nullptr)};  // one step completed
  WinHandle cancel{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  DWORD error = 0;  // of the completed step; 0 = success
  DWORD bytes = 0;  // bytes available or read by the completed step
  std::string body;
  std::vector<char> buffer;
  std::atomic<int> owners{1};
  void release() {
    if (--owners == 0) delete this;
  }
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD length) {
  auto* x = reinterpret_cast<Exchange*>(context);
  if (!x) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      x->error = 0;
      SetEvent(x->done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      x->error = 0;
      x->bytes = info ? *static_cast<DWORD*>(info) : 0;
      SetEvent(x->done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      x->error = 0;
      x->bytes = length;
      SetEvent(x->done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      x->error = info ? static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError : ERROR_WINHTTP_INTERNAL_ERROR;
      if (x->error == 0) x->error = ERROR_WINHTTP_INTERNAL_ERROR;
      SetEvent(x->done.get());
      break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
      x->release();  // the handle's share; no callback follows this one
      break;
  }
}

HINTERNET openSession(DWORD accessType, const std::wstring& proxy = {}) {
  // Asynchronous only so that a pending step can be abandoned (see the top of this file).
  return WinHttpOpen(L"tarnel", accessType, proxy.empty() ? WINHTTP_NO_PROXY_NAME : proxy.c_str(),
                     WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC);
}

// The proxy asked for, else the system's proxy settings where the system offers them
// (Windows 8.1 and later), else the WinHTTP default.
HINTERNET openProxiedSession(const HttpClientOptions& options) {
  if (!options.proxy.empty()) return openSession(WINHTTP_ACCESS_TYPE_NAMED_PROXY, widen(options.proxy));
  HINTERNET h = openSession(WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY);
  return h ? h : openSession(WINHTTP_ACCESS_TYPE_DEFAULT_PROXY);
}

// A WinHTTP session, or why it could not be opened.
struct Session {
  explicit Session(HINTERNET h) : handle(h), error(h ? 0 : GetLastError()) {}
  Handle handle;
  const DWORD error;
};

class WinHttpTransport : public HttpTransport {
 public:
  explicit WinHttpTransport(const HttpClientOptions& options)
      : options_(options),
        proxied_(openProxiedSession(options)),
        direct_(openSession(WINHTTP_ACCESS_TYPE_NO_PROXY)) {}

  Result<HttpResponse> exchange(const HttpRequest& request, Deadline deadline, std::stop_token stop) override {
    if (stop.stop_requested()) return Error("request cancelled");

    std::wstring url = widen(request.url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof(parts);
    parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
        DWORD(-1);
    if (url.empty() || !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
      return Error("invalid URL \"" + request.url + "\": " + winHttpErrorText(GetLastError(), ""));
    }
    if ((parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        parts.dwHostNameLength == 0) {
      return Error("invalid URL \"" + request.url + "\": http or https URL with a host expected");
    }
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring target = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                          std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (target.empty() || target.front() != L'/') target.insert(target.begin(), L'/');
    const std::string hostPort = narrow(host) + ":" + std::to_string(parts.nPort);
    // A request whose peer is checked gets a session of its own, and with it a
    // connection that no other request has used or will use. (Wine's WinHTTP keeps one
    // pool for all sessions; the check still runs on the connection the request takes.)
    const Session own(request.checkPeer ? openSession(WINHTTP_ACCESS_TYPE_NO_PROXY) : nullptr);
    const Session& session = request.checkPeer ? own : isLoopbackHost(narrow(host)) ? direct_ : proxied_;
    if (!session.handle) return windowsError("WinHTTP session unavailable", session.error);

    Handle connection(WinHttpConnect(session.handle.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return Error(winHttpErrorText(GetLastError(), hostPort));
    Handle handle(WinHttpOpenRequest(connection.get(), widen(request.method).c_str(), target.c_str(), nullptr,
                                     WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                     parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
    if (!handle) return Error(winHttpErrorText(GetLastError(), hostPort));
    // A redirect is an answer for the caller to judge; WinHTTP would carry every header
    // (Authorization included) and the body to wherever it points.
    DWORD disabled = WINHTTP_DISABLE_REDIRECTS | (request.checkPeer ? WINHTTP_DISABLE_KEEP_ALIVE : 0);
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof(disabled))) {
      return Error("cannot turn off redirects or keep-alive: " + winHttpErrorText(GetLastError(), hostPort));
    }

    auto* x = new Exchange;
    if (!x->done || !x->cancel) {
      delete x;
      return lastWindowsError("cannot create an event");
    }
    DWORD_PTR context = reinterpret_cast<DWORD_PTR>(x);
    // From here the handle owns a share of the exchange, released on HANDLE_CLOSING.
    ++x->owners;
    if (!WinHttpSetOption(handle.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof(context)) ||
        WinHttpSetStatusCallback(handle.get(), onStatus,
                                 WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                 0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      const DWORD code = GetLastError();
      --x->owners;  // no callback will come
      handle.close();
      x->release();
      return Error(winHttpErrorText(code, hostPort));
    }

    Result<HttpResponse> result = Error("");
    {
      std::stop_callback onStop(stop, [x] { SetEvent(x->cancel.get()); });
      result = run(handle.get(), *x, request, deadline, hostPort);
    }
    // Closing aborts whatever step is still pending; the exchange stays alive until
    // WinHTTP is done with it.
    handle.close();
    x->release();
    return result;
  }

 private:
  // Waits for the step started last. Cancellation and the deadline end the wait early.
  Status wait(Exchange& x, Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const DWORD ms = static_cast<DWORD>(std::clamp<long long>(left, 0, INFINITE - 1));
    HANDLE events[] = {x.done.get(), x.cancel.get()};
    switch (WaitForMultipleObjects(2, events, FALSE, ms)) {
      case WAIT_OBJECT_0:
        return {};
      case WAIT_OBJECT_0 + 1:
        return Error("request cancelled");
      case WAIT_TIMEOUT:
        return Error("request timed out after " + std::to_string(options_.timeout.count()) + " ms");
      default:
        return lastWindowsError("waiting for WinHTTP failed");
    }
  }

  // Starts a step (`started` is the API call's result) and waits for it to complete.
  Status step(BOOL started, Exchange& x, Clock::time_point deadline, const std::string& hostPort) {
    if (!started) return Error(winHttpErrorText(GetLastError(), hostPort));
    if (auto s = wait(x, deadline); !s) return s;
    if (x.error) return Error(winHttpErrorText(x.error, hostPort));
    return {};
  }

  Result<HttpResponse> run(HINTERNET h, Exchange& x, const HttpRequest& request,
                          Clock::time_point deadline, const std::string& hostPort) {
    // WinHTTP's own per-phase limits must not end the request before the overall deadline does.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    const int limit = static_cast<int>(std::clamp<long long>(left, 1, INT_MAX));
    WinHttpSetTimeouts(h, limit, limit, limit, limit);

    // Each header once; a repeated name is added, not replaced.
    std::vector<std::string> seen;
    for (const auto& [name, value] : request.headers) {
      const bool repeated =
          std::any_of(seen.begin(), seen.end(), [&](const auto& s) { return equalsIgnoreCase(s, name); });
      seen.push_back(name);
      const std::wstring line = widen(name + ": " + value);
      DWORD flags = WINHTTP_ADDREQ_FLAG_ADD | (repeated || value.empty() ? 0 : WINHTTP_ADDREQ_FLAG_REPLACE);
      if (!WinHttpAddRequestHeaders(h, line.c_str(), static_cast<DWORD>(line.size()), flags)) {
        return Error("header \"" + name + "\": " + winHttpErrorText(GetLastError(), hostPort));
      }
    }

    // WinHTTP sends Content-Length for POST and PUT even with no body, and for any method with one.
    x.body = request.body;
    const auto size = static_cast<DWORD>(x.body.size());
    if (request.checkPeer) {
      // The headers go out first; the body waits until the other end is checked.
      BOOL started = WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, size,
                                        reinterpret_cast<DWORD_PTR>(&x));
      if (auto s = step(started, x, deadline, hostPort); !s) return s.error();
      if (auto s = checkConnection(h, request.checkPeer); !s) return s.error();
      if (size > 0) {
        if (auto s = step(WinHttpWriteData(h, x.body.data(), size, nullptr), x, deadline, hostPort); !s) return s.error();
      }
    } else {
      BOOL started = WinHttpSendRequest(h, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                        x.body.empty() ? WINHTTP_NO_REQUEST_DATA : x.body.data(), size, size,
                                        reinterpret_cast<DWORD_PTR>(&x));
      if (auto s = step(started, x, deadline, hostPort); !s) return s.error();
    }
    if (auto s = step(WinHttpReceiveResponse(h, nullptr), x, deadline, hostPort); !s) return s.error();

    HttpResponse response;
    DWORD status = 0;
    DWORD statusSize = sizeof(status);
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &statusSize, WINHTTP_NO_HEADER_INDEX)) {
      return Error("reading the status: " + winHttpErrorText(GetLastError(), hostPort));
    }
    response.status = static_cast<int>(status);
    response.headers = rawHeaders(h);

    x.buffer.resize(kReadChunk);
    if (request.onBody) {
      // Streamed: every piece goes to the sink, however long the body is.
      for (;;) {
        if (auto s = step(WinHttpReadData(h, x.buffer.data(), kReadChunk, nullptr), x, deadline, hostPort); !s) {
          return s.error();
        }
        if (x.bytes == 0) break;
        if (Status taken = request.onBody(response, std::string_view(x.buffer.data(), x.bytes)); !taken) {
          return taken.error();
        }
      }
      return response;
    }
    // Read until the end of the body or until maxBody bytes are in; the rest is not read.
    for (;;) {
      const std::size_t room = options_.maxBody - std::min(options_.maxBody, response.body.size());
      if (room == 0) {
        // Full: ask only whether more follows, so that a body of exactly maxBody bytes
        // is read to its end and its connection can be reused.
        if (auto s = step(WinHttpQueryDataAvailable(h, nullptr), x, deadline, hostPort); !s) return s.error();
        break;
      }
      const auto want = static_cast<DWORD>(std::min<std::size_t>(room, kReadChunk));
      if (auto s = step(WinHttpReadData(h, x.buffer.data(), want, nullptr), x, deadline, hostPort); !s) {
        return s.error();
      }
      if (x.bytes == 0) break;
      response.body.append(x.buffer.data(), std::min<DWORD>(x.bytes, want));
    }
    return response;
  }

  // Runs `check` on the ends of the connection the request went out on.
  static Status checkConnection(HINTERNET h, const decltype(HttpRequest::checkPeer)& check) {
    WINHTTP_CONNECTION_INFO info{};
    info.cbSize = sizeof(info);
    DWORD size = sizeof(info);
    if (!WinHttpQueryOption(h, WINHTTP_OPTION_CONNECTION_INFO, &info, &size)) {
      return Error("cannot tell the connection's ends: " + winHttpErrorText(GetLastError(), ""));
    }
    return check(endpointText(info.LocalAddress), endpointText(info.RemoteAddress));
  }

  static std::string endpointText(const SOCKADDR_STORAGE& address) {
    TcpEndpoint e;
    if (address.ss_family == AF_INET6) {
      const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
      e.v6 = true;
      std::memcpy(e.ip.data(), &v6.sin6_addr, 16);
      e.port = ntohs(v6.sin6_port);
    } else {
      const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
      std::memcpy(e.ip.data(), &v4.sin_addr, 4);
      e.port = ntohs(v4.sin_port);
    }
    return tcpEndpointText(e);
  }

  // The final answer's headers, names as the server sent them.
  static HttpHeaders rawHeaders(HINTERNET h) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return {};
    std::wstring raw(bytes / sizeof(wchar_t) + 1, L'\0');
    if (!WinHttpQueryHeaders(h, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX, raw.data(),
                             &bytes, WINHTTP_NO_HEADER_INDEX)) {
      return {};
    }
    raw.resize(bytes / sizeof(wchar_t));
    const std::string text = narrow(raw);
    HttpHeaders headers;
    std::size_t pos = text.find('\n');  // skip the status line
    while (pos != std::string::npos && pos < text.size()) {
      const std::size_t end = text.find('\n', pos + 1);
      std::string_view line(text.data() + pos + 1, (end == std::string::npos ? text.size() : end) - pos - 1);
      pos = end;
      const auto colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      headers.emplace_back(std::string(trim(line.substr(0, colon))),
                           std::string(trim(line.substr(colon + 1))));
    }
    return headers;
  }

  const HttpClientOptions options_;
  Session proxied_;  // the proxy asked for, or the system's settings
  Session direct_;   // no proxy: loopback hosts
};

}  // namespace

std::unique_ptr<HttpTransport> newHttpTransport(const HttpClientOptions& options) {
  return std::make_unique<WinHttpTransport>(options);
}

}  // namespace tarnel::platform::http_internal
