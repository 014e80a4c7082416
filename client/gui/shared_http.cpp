// The process's HTTP clients, and how a task's stop token reaches their requests.
#include "client/gui/shared_http.h"

#include <utility>

#include "platform/http.h"

namespace tarnel::gui {

namespace {

// The innermost scope's token on this thread. A plain pointer: a thread-local object
// with a destructor is torn down at thread exit in an order MinGW's runtime does not
// keep (it ran on freed memory and corrupted the heap).
thread_local const std::stop_token* taskStop = nullptr;

// Gives each request the thread's task token when the caller passed none.
class taskStoppedClient : public platform::HttpClient {
 public:
  explicit taskStoppedClient(std::unique_ptr<platform::HttpClient> inner) : inner_(std::move(inner)) {}
  Result<platform::HttpResponse> send(const platform::HttpRequest& request, std::stop_token stop) override {
    if (!stop.stop_possible() && taskStop) stop = *taskStop;
    return inner_->send(request, stop);
  }

 private:
  std::unique_ptr<platform::HttpClient> inner_;
};

}  // namespace

taskStopScope::taskStopScope(std::stop_token stop) : stop_(std::move(stop)), previous_(std::exchange(taskStop, &stop_)) {}
taskStopScope::~taskStopScope() { taskStop = previous_; }

std::unique_ptr<platform::HttpClient> stoppedWithTask(std::unique_ptr<platform::HttpClient> client) {
  return std::make_unique<taskStoppedClient>(std::move(client));
}

platform::HttpClient& sharedHttp() {
  static const std::unique_ptr<platform::HttpClient> client =
      stoppedWithTask(platform::newHttpClient({std::chrono::seconds(15)}));
  return *client;
}

}  // namespace tarnel::gui
