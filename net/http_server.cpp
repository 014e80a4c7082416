// HttpServer on Boost.Beast. Beast's headers are heavy: besides this file only the
// layers that shape answers themselves include them (through http_exchange.h), and
// everything else sees the small interface of http_server.h.
//
// Threading: one event loop (io_context) per thread, as an event-driven server's workers
// have; the acceptor hands connections to the loops in turn, and a connection stays on its
// loop, so no request waits for a hand-over between threads. One thread runs each loop,
// so a connection's reads, responder call and write stay sequential, also when work from
// elsewhere is posted to it, without a strand's cost. The responder (for a handler: the
// handler call) runs on the connection's loop; slow work it hands back runs on the worker
// pool and its answer is posted back to the loop. stop() cancels and waits for that work, halts the
// context, joins its threads and then closes the acceptor and the sockets from the
// stopping thread, when nothing else touches them any more.
#include "net/http_server.h"

#include "net/http_exchange.h"
#include "net/worker_pool.h"
#include "platform/asio_listen.h"
#include "platform/asio_text.h"
#include "platform/memory_file.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cctype>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>

namespace tarnel::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using platform::asioErrorText;
using platform::listenOn;

namespace {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

std::string endpointText(const tcp::endpoint& ep) {
  std::string host = ep.address().to_string();
  if (ep.address().is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

// What connections share with their server: the responder, the options, the workers and
// the count of requests in progress (read but not yet answered), which a graceful
// shutdown waits on.
struct Shared {
  Responder responder;
  HttpServerOptions options;
  std::unique_ptr<WorkerPool> workers;
  std::stop_source stopping;  // requested when the server stops: ends running slow work
  std::atomic<std::size_t> open{0};  // connections open
  std::mutex callersMu;
  std::map<std::string, std::size_t> openPerCaller;  // by the screen's name of the caller
  std::mutex mu;
  std::condition_variable idle;
  int inProgress = 0;  // requests being handled or answered

  void begin() {
    std::lock_guard lock(mu);
    ++inProgress;
  }
  void end() {
    std::lock_guard lock(mu);
    if (--inProgress == 0) idle.notify_all();
  }
};

ServerResponse callHandler(const ServerHandler& handler, const ServerRequest& request) {
  try {
    return handler(request);
  } catch (const std::exception& e) {
    return ServerResponse::text(500, std::string("handler failed: ") + e.what());
  } catch (...) {
    return ServerResponse::text(500, "handler failed");
  }
}

ServerResponse callWork(const SlowWork& work, std::stop_token stop) {
  try {
    ServerResponse answer = work(std::move(stop));
    answer.work = nullptr;  // an answer, not more work
    return answer;
  } catch (const std::exception& e) {
    return ServerResponse::text(500, std::string("handler failed: ") + e.what());
  } catch (...) {
    return ServerResponse::text(500, "handler failed");
  }
}

// The status and headers of `answer` on `message`, the server's common headers over
// them. The length is the message's own: a handler's Content-Length or
// Transfer-Encoding is dropped. Throws where Beast refuses the status.
template <class Body>
void setHead(http::response<Body>& message, const ServerResponse& answer,
             const std::vector<std::pair<std::string, std::string>>& common) {
  message.result(static_cast<unsigned>(answer.status));
  for (const auto& [name, value] : answer.headers) {
    if (equalsIgnoreCase(name, "Content-Length") || equalsIgnoreCase(name, "Transfer-Encoding")) continue;
    message.insert(name, value);
  }
  for (const auto& [name, value] : common) message.set(name, value);
}

// A large answer shared by many requests, such as the status, goes out from an in-memory
// file, so the kernel sends its pages instead of copying the bytes in for every request
// (platform/memory_file.h). Each loop keeps the files of the last few such answers; an
// entry goes when its answer is no longer shared.
class BodyFiles {
 public:
  static constexpr std::size_t kThreshold = 16 * 1024;  // smaller answers are cheaper to copy

  // Null where the system has no in-memory files: the answer is copied as any other.
  std::shared_ptr<const platform::MemoryFile> fileOf(const std::shared_ptr<const std::string>& body) {
    std::erase_if(entries_, [](const Entry& entry) { return entry.body.expired(); });
    for (const Entry& entry : entries_) {
      // The same string of the same owner: the weak pointer keeps the owner's control
      // block, so no new answer can come to share it.
      if (entry.bytes == body.get() && !entry.body.owner_before(body) && !body.owner_before(entry.body)) {
        return entry.file;
      }
    }
    if (entries_.size() == kKept) entries_.erase(entries_.begin());
    entries_.push_back({body, body.get(), platform::MemoryFile::create(*body)});
    return entries_.back().file;
  }

 private:
  static constexpr std::size_t kKept = 4;
  struct Entry {
    std::weak_ptr<const std::string> body;
    const std::string* bytes;
    std::shared_ptr<const platform::MemoryFile> file;
  };
  std::vector<Entry> entries_;  // oldest first
};

// An event loop, run by one thread, and what its connections share.
struct Loop {
  asio::io_context context{1};
  // Kept running while it has nothing to do.
  asio::executor_work_guard<asio::io_context::executor_type> busy = asio::make_work_guard(context);
  BodyFiles bodyFiles;
};

// The head of `message` as it goes on the wire, without its body.
std::string headBytes(WireAnswer& message) {
  http::response_serializer<http::span_body<const char>> serializer(message);
  serializer.split(true);
  std::string head;
  error_code ec;
  while (!ec && !serializer.is_header_done()) {
    serializer.next(ec, [&](error_code&, const auto& buffers) {
      for (const auto buffer : beast::buffers_range_ref(buffers)) {
        head.append(static_cast<const char*>(buffer.data()), buffer.size());
      }
      serializer.consume(beast::buffer_bytes(buffers));
    });
  }
  return head;
}

// The connection is the exchange of the request it has read, until it is answered.
class Connection : public Exchange, public std::enable_shared_from_this<Connection> {
 public:
  // `caller` has been counted in the server's open connections per caller.
  Connection(tcp::socket socket, std::uint64_t id, std::shared_ptr<Shared> shared, BodyFiles& bodyFiles,
             std::string local, std::string peer, std::string caller)
      : socket_(std::move(socket)), timer_(socket_.get_executor()), id_(id), shared_(std::move(shared)),
        bodyFiles_(bodyFiles), local_(std::move(local)), peer_(std::move(peer)), caller_(std::move(caller)) {
    ++shared_->open;
  }
  ~Connection() {
    {
      std::lock_guard lock(shared_->callersMu);
      if (auto it = shared_->openPerCaller.find(caller_); it != shared_->openPerCaller.end() && --it->second == 0) {
        shared_->openPerCaller.erase(it);
      }
    }
    if (--shared_->open == 0 && shared_->options.whenIdle) shared_->options.whenIdle();
  }

  void start() {
    error_code ignored;
    socket_.native_non_blocking(true, ignored);  // answers sent from a file never wait in a send
    readRequest();
  }
  tcp::socket::executor_type executor() { return socket_.get_executor(); }

  const ServerRequest& request() const override { return request_; }

  void answer(ServerResponse response) override {
    if (response.work) return runOnWorker(std::move(response.work));
    if (auto file = bodyFile(response)) return sendFromFile(std::move(response), std::move(file));
    prepare(std::move(response));
    write();
  }

  WireAnswer& prepare(ServerResponse response) override {
    try {
      buildResponse(std::move(response));
    } catch (const std::exception& e) {
      // Beast refuses what HTTP forbids, such as a body on a 204 or a status beyond 999.
      buildResponse(ServerResponse::text(500, std::string("bad answer from the handler: ") + e.what()));
    }
    return response_;
  }

  void write() override { writeResponse(); }

  void hangUp() override {
    shared_->end();
    closeQuietly();
  }

  void post(std::function<void()> step) override { asio::post(socket_.get_executor(), std::move(step)); }

  // Only called while no thread runs the io_context (see ServerImpl::stop).
  void close() {
    error_code ignored;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
  }

 private:
  void readRequest() {
    parser_.emplace();
    parser_->body_limit(shared_->options.bodyLimit);
    // A caller that does not finish its request in time loses the connection.
    limitTime(shared_->options.requestReadTimeout);
    http::async_read(socket_, buffer_, *parser_,
                     [self = shared_from_this()](error_code ec, std::size_t) { self->onRead(ec); });
  }

  // Each read and write has a time limit. One timer keeps them all: it waits for the
  // earliest limit set and, waking to find the limit moved on, waits again for what is
  // left, so a busy connection does not arm and cancel a timer for every request.
  void limitTime(std::chrono::milliseconds limit) {
    if (limit.count() <= 0) return endLimit();
    deadline_ = Clock::now() + limit;
    if (!timerWaiting_ || deadline_ < timer_.expiry()) waitForDeadline();
  }

  void endLimit() { deadline_ = Clock::time_point::max(); }

  void waitForDeadline() {
    timerWaiting_ = true;
    timer_.expires_at(deadline_);  // a wait for a later expiry ends as aborted
    timer_.async_wait([self = shared_from_this()](error_code ec) {
      if (ec) return;  // waits again for an earlier limit, or the connection closed
      self->timerWaiting_ = false;
      if (self->deadline_ == Clock::time_point::max()) return;  // the next limit waits again
      if (Clock::now() < self->deadline_) return self->waitForDeadline();
      self->closeQuietly();
    });
  }

  void onRead(error_code ec) {
    endLimit();
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted) return closeQuietly();
    if (ec == http::error::body_limit) return answerBadInput(http::status::payload_too_large);
    if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
      return answerBadInput(http::status::bad_request);
    }
    if (ec) return closeQuietly();

    const auto& req = parser_->get();
    request_ = {};
    request_.method = std::string(req.method_string());
    request_.target = std::string(req.target());
    for (const auto& field : req) request_.headers.emplace_back(field.name_string(), field.value());
    request_.body = req.body();
    request_.connectionId = id_;
    request_.peer = peer_;
    request_.local = local_;
    keepAlive_ = req.keep_alive();
    head_ = req.method() == http::verb::head;
    version_ = req.version();
    shared_->begin();
    shared_->responder(shared_from_this());
  }

  void runOnWorker(SlowWork work) {
    std::stop_source callerGone;
    auto job = [self = shared_from_this(), work = std::move(work), callerGone]() mutable -> std::function<void()> {
      // The work ends early when the caller hangs up or the server stops.
      std::stop_callback onServerStop(self->shared_->stopping.get_token(), [callerGone]() mutable {
        callerGone.request_stop();
      });
      ServerResponse response = callWork(work, callerGone.get_token());
      work = nullptr;  // what the work holds goes before the answer is sent
      return [self, response = std::move(response)]() mutable {
        self->post([self, response = std::move(response)]() mutable {
          error_code ignored;
          self->socket_.cancel(ignored);  // the watch for a hang-up
          self->answer(std::move(response));
        });
      };
    };
    if (!shared_->workers || !shared_->workers->trySubmit(std::move(job))) return answer(shared_->options.busy);
    watchForHangUp(callerGone);
  }

  // A caller who closes the connection while its work runs no longer wants the answer.
  // A peek leaves any pipelined request in place for the next read.
  void watchForHangUp(std::stop_source callerGone) {
    socket_.async_receive(asio::buffer(&peek_, 1), tcp::socket::message_peek,
                          [self = shared_from_this(), callerGone](error_code ec, std::size_t n) mutable {
                            if (ec == asio::error::operation_aborted) return;
                            if (ec || n == 0) callerGone.request_stop();
                          });
  }

  void setBody(ServerResponse& answer) {
    sharedBody_ = std::move(answer.sharedBody);
    ownedBody_ = sharedBody_ ? std::string() : std::move(answer.body);
    const std::string& body = sharedBody_ ? *sharedBody_ : ownedBody_;
    response_.body() = {body.data(), body.size()};
  }

  void buildResponse(ServerResponse answer) {
    response_ = {};
    response_.version(version_);
    setHead(response_, answer, shared_->options.commonHeaders);
    response_.keep_alive(keepAlive_);
    setBody(answer);
    if (head_) {
      // A HEAD answer announces the length of the body it does not carry.
      const auto length = response_.body().size();
      response_.body() = {};
      response_.content_length(length);
    } else {
      response_.prepare_payload();
    }
  }

  void answerBadInput(http::status status) {
    shared_->begin();
    keepAlive_ = false;
    head_ = false;
    ServerResponse answer = ServerResponse::text(static_cast<int>(status), std::string(http::obsolete_reason(status)) + "\n");
    answer.headers = {{"Content-Type", "text/plain"}};
    buildResponse(std::move(answer));
    writeResponse();
  }

  void writeResponse() {
    // A caller that does not read its answer in time loses the connection.
    limitTime(shared_->options.writeTimeout);
    http::async_write(socket_, response_, [self = shared_from_this()](error_code ec, std::size_t) { self->written(ec); });
  }

  // The in-memory file a large shared answer leaves from, or null.
  std::shared_ptr<const platform::MemoryFile> bodyFile(const ServerResponse& response) {
    if (head_ || !response.sharedBody || response.sharedBody->size() < BodyFiles::kThreshold) return nullptr;
    return bodyFiles_.fileOf(response.sharedBody);
  }

  // A caller asking again for the same answer, as a status poller does, gets the head
  // made for it the last time.
  void sendFromFile(ServerResponse response, std::shared_ptr<const platform::MemoryFile> file) {
    const FileAnswer& last = lastFileAnswer_;
    if (last.body != response.sharedBody || last.status != response.status || last.headers != response.headers ||
        last.version != version_ || last.keepAlive != keepAlive_) {
      lastFileAnswer_ = {response.sharedBody, response.status, response.headers, version_, keepAlive_};
      prepare(std::move(response));
      if (!sharedBody_) {  // the handler's answer became the server's 500
        lastFileAnswer_ = {};
        return write();
      }
      fileHead_ = headBytes(response_);
    }
    file_ = std::move(file);
    fileSent_ = 0;
    limitTime(shared_->options.writeTimeout);
    sendMoreOfFile();
  }

  void sendMoreOfFile() {
    auto sent = file_->sendWithHead(socket_.native_handle(), fileHead_, fileSent_);
    if (!sent) return written(asio::error::connection_reset);
    fileSent_ += *sent;
    if (fileSent_ == fileHead_.size() + file_->size()) return written({});
    socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code ec) {
      if (ec) return self->written(ec);
      self->sendMoreOfFile();
    });
  }

  void written(error_code ec) {
    endLimit();
    file_.reset();
    shared_->end();
    if (ec || !keepAlive_) return closeQuietly();
    readRequest();
  }

  void closeQuietly() {
    error_code ignored;
    timer_.cancel();
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    socket_.close(ignored);
  }

  tcp::socket socket_;
  using Clock = asio::steady_timer::clock_type;
  asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();  // of the read or write under way
  bool timerWaiting_ = false;
  const std::uint64_t id_;
  std::shared_ptr<Shared> shared_;
  BodyFiles& bodyFiles_;  // of the connection's loop
  const std::string local_, peer_, caller_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  ServerRequest request_;
  WireAnswer response_;
  std::string ownedBody_;
  std::shared_ptr<const std::string> sharedBody_;
  std::shared_ptr<const platform::MemoryFile> file_;  // the answer being sent from a file
  // What the head in fileHead_ was made for; it holds that body, so no other can take
  // its address.
  struct FileAnswer {
    std::shared_ptr<const std::string> body;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    unsigned version = 0;
    bool keepAlive = false;
  } lastFileAnswer_;
  std::string fileHead_;
  std::size_t fileSent_ = 0;  // of the head and the file together
  char peek_ = 0;
  unsigned version_ = 11;
  bool keepAlive_ = true;
  bool head_ = false;
};

// Answers a refused caller at once and closes. The answer is small enough for the
// socket's send buffer, so nothing waits for a caller who sends or reads nothing; what
// the caller has sent already is read first, so that the close does not reset the
// connection and take the answer with it.
void refuse(tcp::socket& socket, ServerResponse answer, const std::vector<std::pair<std::string, std::string>>& common) {
  error_code ignored;
  try {
    http::response<http::string_body> response;
    setHead(response, answer, common);
    response.keep_alive(false);
    response.body() = answer.sharedBody ? *answer.sharedBody : std::move(answer.body);
    response.prepare_payload();
    socket.non_blocking(true, ignored);
    http::write(socket, response, ignored);
  } catch (const std::exception&) {
    // Beast refuses what HTTP forbids: the caller goes without an answer.
  }
  char sent[4096];
  for (int reads = 0; reads < 16 && socket.read_some(asio::buffer(sent), ignored) > 0;) ++reads;
  socket.shutdown(tcp::socket::shutdown_send, ignored);
  socket.close(ignored);
}

class ServerImpl : public HttpServer {
 public:
  explicit ServerImpl(std::shared_ptr<Shared> shared) : shared_(std::move(shared)), loops_(makeLoops(*shared_)) {}
  ~ServerImpl() override { stop(); }

  Status listen(const tcp::endpoint& endpoint) {
    error_code ec = listenOn(acceptor_, endpoint);
    if (ec) return Error("listen tcp " + endpointText(endpoint) + ": " + asioErrorText(ec));
    address_ = endpointText(acceptor_.local_endpoint(ec));
    return {};
  }

  Status run() {
    if (shared_->options.workers > 0) shared_->workers = std::make_unique<WorkerPool>(shared_->options.workers);
    for (auto& loop : loops_) {
      try {
        threads_.emplace_back([&loop] { loop->context.run(); });
      } catch (const std::system_error& e) {
        if (threads_.empty()) return Error(std::string("start the server's threads: ") + e.what());
        break;  // fewer threads serve too: connections go to the loops that run
      }
    }
    accept();
    return {};
  }

  std::string address() const override { return address_; }
  std::uint64_t connectionsAccepted() const override { return accepted_.load(); }

  void shutdown(std::chrono::milliseconds grace) override {
    // No new connections; what was read gets its answer if it comes in time.
    asio::post(acceptor_.get_executor(), [this] {
      error_code ignored;
      acceptor_.close(ignored);
      acceptPause_.cancel();
    });
    std::unique_lock lock(shared_->mu);
    shared_->idle.wait_for(lock, grace, [this] { return shared_->inProgress == 0; });
  }

  void stop() override {
    std::lock_guard stopLock(stopMutex_);
    if (stopped_) return;
    stopped_ = true;
    // Slow work still running is cancelled and waited for: it posts back to the context.
    shared_->stopping.request_stop();
    if (shared_->workers) shared_->workers->stop();
    for (auto& loop : loops_) loop->context.stop();
    for (auto& t : threads_) t.join();
    threads_.clear();
    error_code ignored;
    acceptor_.close(ignored);
    std::lock_guard lock(connectionsMutex_);
    for (auto& [id, weak] : connections_) {
      if (auto c = weak.lock()) c->close();
    }
    connections_.clear();
  }

 private:
  void accept() {
    Loop& loop = *loops_[nextLoop_++ % threads_.size()];
    acceptor_.async_accept(loop.context, [this, &loop](error_code ec, tcp::socket socket) {
      if (ec == asio::error::operation_aborted || !acceptor_.is_open()) return;
      if (ec) {
        // Such as "too many open files": try again soon, without spinning meanwhile.
        acceptPause_.expires_after(std::chrono::milliseconds(50));
        acceptPause_.async_wait([this](error_code waited) {
          if (!waited && acceptor_.is_open()) accept();
        });
        return;
      }
      error_code ignored;
      const std::string local = endpointText(socket.local_endpoint(ignored));
      const std::string peer = endpointText(socket.remote_endpoint(ignored));
      CallerVerdict verdict = screen(local, peer);
      if (verdict.refusal) {
        refuse(socket, std::move(*verdict.refusal), shared_->options.commonHeaders);
        return accept();
      }
      if (!admit(verdict.caller)) {
        socket.close(ignored);  // full: the caller sees the connection end at once
        return accept();
      }
      const std::uint64_t id = ++accepted_;
      socket.set_option(tcp::no_delay(true), ignored);
      auto connection = std::make_shared<Connection>(std::move(socket), id, shared_, loop.bodyFiles, local, peer,
                                                     verdict.caller);
      {
        std::lock_guard lock(connectionsMutex_);
        std::erase_if(connections_, [](const auto& entry) { return entry.second.expired(); });
        connections_.emplace(id, connection);
      }
      // Start on the connection's own loop; the accept handler runs on the acceptor's.
      asio::dispatch(connection->executor(), [connection] { connection->start(); });
      accept();
    });
  }

  CallerVerdict screen(const std::string& local, const std::string& peer) {
    if (!shared_->options.screen) return {};
    try {
      return shared_->options.screen(local, peer);
    } catch (const std::exception& e) {
      return {ServerResponse::text(500, std::string("caller check failed: ") + e.what())};
    }
  }

  // Counts a new connection of `caller` when the caps leave room for it.
  bool admit(const std::string& caller) {
    const HttpServerOptions& o = shared_->options;
    if (o.maxConnections > 0 && shared_->open.load() >= o.maxConnections) return false;
    std::lock_guard lock(shared_->callersMu);
    std::size_t& open = shared_->openPerCaller[caller];
    if (o.maxConnectionsPerCaller > 0 && open >= o.maxConnectionsPerCaller) {
      if (open == 0) shared_->openPerCaller.erase(caller);
      return false;
    }
    ++open;
    return true;
  }

  std::shared_ptr<Shared> shared_;
  std::mutex connectionsMutex_;
  std::map<std::uint64_t, std::weak_ptr<Connection>> connections_;
  static std::vector<std::unique_ptr<Loop>> makeLoops(const Shared& shared) {
    std::vector<std::unique_ptr<Loop>> loops;
    for (int i = 0; i < std::max(shared.options.threads, 1); ++i) loops.push_back(std::make_unique<Loop>());
    return loops;
  }

  // Declared after the members that connections refer to: the contexts' destructors
  // destroy pending handlers and with them the last references to connections.
  std::vector<std::unique_ptr<Loop>> loops_;
  std::size_t nextLoop_ = 0;  // accept() only
  tcp::acceptor acceptor_{loops_.front()->context};
  asio::steady_timer acceptPause_{acceptor_.get_executor()};
  std::string address_;
  std::atomic<std::uint64_t> accepted_{0};
  std::vector<std::thread> threads_;
  std::mutex stopMutex_;
  bool stopped_ = false;
};

// "host:port", with the host an IPv4 or a bracketed IPv6 address literal.
Result<tcp::endpoint> parseEndpoint(const std::string& address) {
  const auto colon = address.rfind(':');
  if (colon == std::string::npos) return Error("address without port: " + address);
  std::string host = address.substr(0, colon);
  const std::string portText = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty() || host == "localhost") host = "127.0.0.1";
  unsigned long port = 0;
  try {
    std::size_t used = 0;
    port = std::stoul(portText, &used);
    if (used != portText.size() || port > 65535) throw std::out_of_range("port");
  } catch (const std::exception&) {
    return Error("bad port in address: " + address);
  }
  error_code ec;
  auto ip = asio::ip::make_address(host, ec);
  if (ec) return Error("bad host in address " + address + ": " + ec.message());
  return tcp::endpoint(ip, static_cast<unsigned short>(port));
}

}  // namespace

std::string ServerRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (equalsIgnoreCase(n, name)) return v;
  }
  return {};
}

std::string ServerRequest::path() const {
  return target.substr(0, target.find('?'));
}

ServerResponse ServerResponse::json(int status, std::string body) {
  return ServerResponse{status, {{"Content-Type", "application/json"}}, std::move(body), {}};
}

ServerResponse ServerResponse::text(int status, std::string body) {
  return ServerResponse{status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body), {}};
}

ServerResponse ServerResponse::later(SlowWork work) {
  ServerResponse answer;
  answer.work = std::move(work);
  return answer;
}

bool isLoopbackAddress(const std::string& address) {
  auto endpoint = parseEndpoint(address);
  return endpoint && endpoint->address().is_loopback();
}

Result<std::unique_ptr<HttpServer>> HttpServer::start(ServerHandler handler, const std::string& address,
                                                     HttpServerOptions options) {
  return startResponder(
      [handler = std::move(handler)](const std::shared_ptr<Exchange>& exchange) {
        exchange->answer(callHandler(handler, exchange->request()));
      },
      address, std::move(options));
}

Result<std::unique_ptr<HttpServer>> HttpServer::startResponder(Responder responder,
                                                              const std::string& address,
                                                              HttpServerOptions options) {
  auto endpoint = parseEndpoint(address);
  if (!endpoint) return endpoint.error();
  auto shared = std::make_shared<Shared>();
  shared->responder = std::move(responder);
  shared->options = std::move(options);
  auto server = std::make_unique<ServerImpl>(std::move(shared));
  if (auto s = server->listen(*endpoint); !s) return s.error();
  if (auto s = server->run(); !s) return s.error();
  return std::unique_ptr<HttpServer>(std::move(server));
}

}  // namespace tarnel::net
