// The thread that carries the traffic of every service of one engine, and what the
// services share on it (inside the engine stand-in only).
#pragma once

#include <boost/asio/io_context.hpp>

#include <functional>
#include <future>
#include <string>
#include <thread>

#include "standins/engine/quota_book.h"

namespace tarnel::engine {

class Forwarding {
 public:
  // `quotas` must outlive this; `log` is called from the forwarding thread.
  Forwarding(const QuotaBook& quotas, std::function<void(const std::string&)> log);
  ~Forwarding();  // ends the thread; every service must have stopped before
  Forwarding(const Forwarding&) = delete;
  Forwarding& operator=(const Forwarding&) = delete;

  boost::asio::io_context& io() { return io_; }
  const QuotaBook& quotas() const { return quotas_; }
  void log(const std::string& line) const { log_(line); }
  // Runs `work` on the forwarding thread and waits for it (never call it from there).
  void runAndWait(std::function<void()> work);

 private:
  boost::asio::io_context io_;
  const QuotaBook& quotas_;
  const std::function<void(const std::string&)> log_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> busy_;
  std::thread thread_;
};

}  // namespace tarnel::engine
