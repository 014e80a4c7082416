// The process's one HTTP client, and how a background task's stop token reaches the
// requests its work sends.
#pragma once

#include <memory>
#include <stop_token>

namespace tarnel::platform {
class HttpClient;
}

namespace tarnel::gui {

// The one HTTP client of the process: 15 s per request, connections reused, stopped
// with the calling thread's task (taskStopScope).
platform::HttpClient& sharedHttp();
// While it lives, requests that this thread sends through a client made by
// stoppedWithTask end as soon as `stop` is requested: how a background task's stop
// token reaches every call below without passing through each of them.
class taskStopScope {
 public:
  explicit taskStopScope(std::stop_token stop);
  ~taskStopScope();
  taskStopScope(const taskStopScope&) = delete;
  taskStopScope& operator=(const taskStopScope&) = delete;

 private:
  std::stop_token stop_;
  const std::stop_token* previous_;
};
std::unique_ptr<platform::HttpClient> stoppedWithTask(std::unique_ptr<platform::HttpClient> client);

}  // namespace tarnel::gui
