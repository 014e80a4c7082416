// The process's HTTP clients, and how a task's stop token reaches their requests.
#include "client/gui/local_api.h"
#include <utility>

#include "platform/http.h"

namespace tarnel::gui {

namespace {

thread_local std::stop_token taskStop;

// Gives each request the thread's task token when the caller passed none.
class taskStoppedClient : public platform::HttpClient {
 public:
  explicit taskStoppedClient(std::unique_ptr<platform::HttpClient> inner) : inner_(std::move(inner)) {}
  Result<platform::HttpResponse> send(const platform::HttpRequest& request, std::stop_token stop) override {
    return inner_->send(request, stop.stop_possible() ? stop : taskStop);
  }

 private:
  std::unique_ptr<platform::HttpClient> inner_;
};

}  // namespace

taskStopScope::taskStopScope(std::stop_token stop) : previous_(std::exchange(taskStop, std::move(stop))) {}
taskStopScope::~taskStopScope() { taskStop = std::move(previous_); }

std::unique_ptr<platform::HttpClient> stoppedWithTask(std::unique_ptr<platform::HttpClient> client) {
  return std::make_unique<taskStoppedClient>(std::move(client));
}

platform::HttpClient& sharedHttp() {
  static const std::unique_ptr<platform::HttpClient> client =
      stoppedWithTask(platform::newHttpClient({std::chrono::seconds(15)}));
  return *client;
}

}  // namespace tarnel::gui
