// One request read by the HTTP server and the answer it is waiting for, for layers over
// the server that shape the answer on the wire themselves. The server's own handler is
// such a layer (HttpServer::start); the stand-ins' fault layer in testsupport/ is another.
// This header brings in Beast's message types: only such layers include it.
#pragma once

#include <functional>
#include <memory>

#include <boost/beast/http/message.hpp>
#include <boost/beast/http/span_body.hpp>

#include "net/http_server.h"

namespace tarnel::net {

// An answer as it goes on the wire; its body points into the exchange that prepared it.
using WireAnswer = boost::beast::http::response<boost::beast::http::span_body<const char>>;

// Each exchange ends once, with answer(), write() after prepare(), or hangUp(); the
// server reads the connection's next request only after that. Every member but post()
// must be called on the connection's own loop: in the responder, or in a step
// posted with post().
class Exchange {
 public:
  virtual ~Exchange() = default;

  virtual const ServerRequest& request() const = 0;

  // Answers as the server answers what a handler returned: slow work goes to the
  // workers (or gets the busy answer), anything else is written at once.
  virtual void answer(ServerResponse response) = 0;

  // The message for `response`, not yet sent: its status and headers, the common
  // headers, keep-alive and the body's length (a HEAD answer: the length without the
  // body). What HTTP forbids becomes a 500 answer. Changes to it go out with write().
  virtual WireAnswer& prepare(ServerResponse response) = 0;
  // Sends what prepare() made, then reads the next request or closes.
  virtual void write() = 0;

  // Closes the connection without answering.
  virtual void hangUp() = 0;

  // Runs `step` on the connection's loop; callable from any thread. Steps still
  // waiting when the server stops never run.
  virtual void post(std::function<void()> step) = 0;
};

}  // namespace tarnel::net
