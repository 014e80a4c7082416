/*
 * Moves bytes between sockets in three ways. A Splice runs two halves, each a loop that reads one
 * socket and then writes the same buffer to the other, so at most one chunk per direction is in
 * flight; an end of stream half-closes the other side, and close() ends both. A FramedLink cuts a
 * TCP byte stream into length-prefixed datagrams and sends its own datagrams through a WriteQueue,
 * which writes one text at a time and in order. readLine reads a connection's first line under a
 * timer, and takeRest hands over whatever followed that line.
 */
#include "standins/relay/pipe.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

namespace tarnel::relay {

namespace {

// Read size per call: each Splice half owns a buffer of this size, so one read carries at most 64
// KiB.
constexpr std::size_t kChunk = 64 * 1024;
// About a second of a busy flow; beyond that a slow link drops datagrams as a network would.
constexpr std::size_t kMaxQueuedDatagrams = 1024;

}  // namespace

Splice::Splice(tcp::socket publicSide, tcp::socket targetSide, Meter meter, std::function<void()> onEnd)
    : public_(std::move(publicSide)),
      target_(std::move(targetSide)),
      meter_(std::move(meter)),
      onEnd_(std::move(onEnd)),
      in_{&public_, &target_, Direction::kIn, std::vector<char>(kChunk)},
      out_{&target_, &public_, Direction::kOut, std::vector<char>(kChunk)} {}

std::shared_ptr<Splice> Splice::start(tcp::socket publicSide, tcp::socket targetSide, Meter meter,
                                      std::function<void()> onEnd, std::string targetLeftover) {
  // shared_from_this in the handlers needs a shared_ptr owner before the first read is issued;
  // after that, the pending handlers keep the Splice alive.
  auto splice = std::make_shared<Splice>(std::move(publicSide), std::move(targetSide), std::move(meter),
                                         std::move(onEnd));
  boost::system::error_code ignored;
  // Nagle is turned off so small writes pass without delay; a failure here only costs latency, so
  // the error is dropped.
  splice->public_.set_option(tcp::no_delay(true), ignored);
  splice->target_.set_option(tcp::no_delay(true), ignored);
  splice->read(splice->in_);
  if (targetLeftover.empty()) {
    splice->read(splice->out_);
  } else {
    // Bytes the target already sent are forwarded before out_ reads anything, which keeps them
    // ahead of later bytes from that socket; the write's handler then enters the normal read loop.
    std::copy(targetLeftover.begin(), targetLeftover.end(), splice->out_.buffer.begin());
    splice->write(splice->out_, targetLeftover.size());
  }
  return splice;
}

// Each completed read leads to exactly one write, and each write to the next read, so the buffer
// is never read into while it is being written from.
void Splice::read(Half& half) {
  half.from->async_read_some(asio::buffer(half.buffer),
                             [self = shared_from_this(), &half](const boost::system::error_code& ec, std::size_t n) {
                               // After close() the sockets are shut, so any late handler,
                               // successful or not, must do nothing.
                               if (self->closed_) return;
                               // A clean end of stream is not a failure: only this direction
                               // stops.
                               if (ec == asio::error::eof) return self->finish(half);
                               if (ec) return self->close();
                               self->write(half, n);
                             });
}

void Splice::write(Half& half, std::size_t bytes) {
  // The meter sees the byte count before the bytes go out, so a refused chunk is never delivered.
  if (meter_ && !meter_(half.direction, bytes)) return close();
  asio::async_write(*half.to, asio::buffer(half.buffer.data(), bytes),
                    [self = shared_from_this(), &half](const boost::system::error_code& ec, std::size_t) {
                      if (self->closed_) return;
                      if (ec) return self->close();
                      self->read(half);
                    });
}

// One side said all it had to say: tell the other side, and end once both have.
void Splice::finish(Half& half) {
  half.done = true;
  boost::system::error_code ignored;
  // Shutting down only the send side lets the other direction keep flowing while the peer sees an
  // end of stream.
  half.to->shutdown(tcp::socket::shutdown_send, ignored);
  if (in_.done && out_.done) close();
}

void Splice::close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  public_.close(ignored);
  target_.close(ignored);
  // exchange clears onEnd_ before the callback runs, so neither a second close() nor a callback
  // that reaches close() again can call it twice.
  if (onEnd_) std::exchange(onEnd_, nullptr)();
}

FramedLink::FramedLink(tcp::socket socket) : socket_(std::move(socket)), writes_(socket_, kMaxQueuedDatagrams) {}

void FramedLink::start(std::function<void(std::string_view)> onDatagram, std::function<void()> onEnd,
                       std::string leftover) {
  onDatagram_ = std::move(onDatagram);
  onEnd_ = std::move(onEnd);
  boost::system::error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
  // Leftover bytes are parsed before the first read, so frames that arrived together with the
  // first line are delivered first and in order.
  input_ = std::move(leftover);
  deliverFrames();
  readMore();
}

void FramedLink::readMore() {
  socket_.async_read_some(asio::buffer(chunk_),
                          [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
                            if (self->closed_) return;
                            if (ec) return self->close();
                            self->input_.append(self->chunk_.data(), n);
                            self->deliverFrames();
                            // onDatagram or a failed write may have closed the link while frames
                            // were being delivered; in that case no new read is started.
                            if (!self->closed_) self->readMore();
                          });
}

// Delivers every complete frame in input_ and keeps a trailing partial frame. For example, input
// 00 03 'a' 'b' 'c' 00 yields the one datagram "abc" and keeps the single byte 00 for the next
// read. Consumed bytes are erased once at the end, and each string_view passed out points into
// input_, so it is valid only during that call.
void FramedLink::deliverFrames() {
  std::size_t at = 0;
  while (!closed_ && input_.size() - at >= 2) {
    const std::size_t length = (static_cast<unsigned char>(input_[at]) << 8) | static_cast<unsigned char>(input_[at + 1]);
    if (input_.size() - at - 2 < length) break;
    onDatagram_(std::string_view(input_).substr(at + 2, length));
    at += 2 + length;
  }
  input_.erase(0, at);
}

void FramedLink::send(std::string_view datagram) {
  // Longer datagrams are dropped, not split, so each frame carries exactly one datagram.
  if (closed_ || datagram.size() > kMaxDatagram) return;
  std::string frame;
  frame.reserve(datagram.size() + 2);
  // The length goes high byte first: a 300-byte datagram gets the header bytes 0x01 0x2C.
  frame += static_cast<char>(datagram.size() >> 8);
  frame += static_cast<char>(datagram.size() & 0xff);
  frame += datagram;
  // When the queue is full the frame is dropped. The shared_ptr passed along keeps this link, and
  // with it the queue and the socket, alive until the write ends.
  writes_.push(std::move(frame), shared_from_this(), [this] { close(); });
}

void FramedLink::close() {
  if (closed_) return;
  closed_ = true;
  boost::system::error_code ignored;
  socket_.close(ignored);
  writes_.clear();
  if (onEnd_) std::exchange(onEnd_, nullptr)();
}

bool WriteQueue::push(std::string bytes, std::shared_ptr<void> owner, std::function<void()> onError) {
  // The text being written still counts toward the limit, since it leaves the queue only after its
  // write completes.
  if (queue_.size() >= limit_) return false;
  queue_.push_back(std::move(bytes));
  if (!writing_) next(std::move(owner), std::move(onError));
  return true;
}

void WriteQueue::next(std::shared_ptr<void> owner, std::function<void()> onError) {
  if (queue_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  // The front text stays in the deque during the write, so the buffer it points to lives until
  // completion. The next write starts only from this handler, which keeps texts in order and never
  // interleaves them.
  asio::async_write(socket_, asio::buffer(queue_.front()),
                    [this, owner, onError](const boost::system::error_code& ec, std::size_t) {
                      if (ec) {
                        writing_ = false;
                        return onError();
                      }
                      // The check keeps pop_front off an empty deque in case the waiting texts
                      // were dropped in the meantime.
                      if (!queue_.empty()) queue_.pop_front();
                      next(owner, onError);
                    });
}

void readLine(tcp::socket& socket, asio::streambuf& buffer, std::chrono::milliseconds timeout,
              std::shared_ptr<void> owner, std::function<void(Result<Line>)> done) {
  auto timer = std::make_shared<asio::steady_timer>(socket.get_executor(), timeout);
  // If the timer fires first, it closes the socket, which fails the pending read so that done
  // reports an error. A cancelled timer gets an error code and does nothing. owner keeps the
  // socket alive until this handler has run.
  timer->async_wait([&socket, owner](const boost::system::error_code& ec) {
    boost::system::error_code ignored;
    if (!ec) socket.close(ignored);
  });
  asio::async_read_until(socket, buffer, '\n',
                         [&buffer, timer, done = std::move(done)](const boost::system::error_code& ec, std::size_t n) {
                           timer->cancel();
                           // not_found means the buffer reached its max_size without finding a
                           // newline.
                           if (ec == asio::error::not_found) return done(Error("relay link: line too long"));
                           if (ec) return done(Error("relay link: " + ec.message()));
                           // n counts up to and including the newline, so the line is n - 1 bytes
                           // long. The newline is consumed with it, and anything after it stays
                           // for takeRest.
                           std::string line(asio::buffers_begin(buffer.data()),
                                            asio::buffers_begin(buffer.data()) + static_cast<std::ptrdiff_t>(n) - 1);
                           buffer.consume(n);
                           done(parseLine(line));
                         });
}

std::string takeRest(asio::streambuf& buffer) {
  std::string rest(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
  buffer.consume(buffer.size());
  return rest;
}

}  // namespace tarnel::relay
