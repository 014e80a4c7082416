#include "standins/engine/envelope.h"

#include "standins/engine/store.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

namespace {

ServerResponse envelope(int httpStatus, int code, const std::string& message, Json data) {
  Json body = Json::object();
  body["code"] = code;
  body["message"] = message;
  body["msg"] = message;
  body["data"] = std::move(data);
  return ServerResponse::json(httpStatus, jsonx::dump(body));
}

}  // namespace

ServerResponse success(Json data) {
  return envelope(200, texts::kCodeOk, texts::kOk, std::move(data));
}

ServerResponse failure(int httpStatus, int code, const std::string& message) {
  return envelope(httpStatus, code, message, nullptr);
}

ServerResponse refused(const Error& error) {
  const Refusal* why = error.find<Refusal>();
  switch (why ? *why : Refusal::kInvalid) {
    case Refusal::kDuplicate:
      return failure(400, texts::kCodeDuplicate, error.text());
    case Refusal::kNotFound:
      return failure(404, texts::kCodeNotFound, error.text());
    case Refusal::kInvalid:
      break;
  }
  return failure(400, texts::kCodeInvalid, error.text());
}

}  // namespace tarnel::engine
