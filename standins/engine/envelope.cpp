/*
 * Builds each HTTP answer the engine sends. Successes and refusals are JSON bodies written with
 * jsonx::dump, while unrouted or undecodable paths get plain text. refused turns the Refusal
 * attached to an Error into a code, always with HTTP 400.
 */
#include "standins/engine/envelope.h"

#include "standins/engine/store.h"
#include "standins/engine/texts.h"

namespace tarnel::engine {

ServerResponse done() {
  return ServerResponse::json(200, jsonx::dump(Json{{"msg", texts::kOk}}));
}

ServerResponse data(Json data) {
  Json body = Json::object();
  body["data"] = std::move(data);
  return ServerResponse::json(200, jsonx::dump(body));
}

ServerResponse failure(int httpStatus, int code, const std::string& message) {
  return ServerResponse::json(httpStatus, jsonx::dump(Json{{"code", code}, {"msg", message}}));
}

ServerResponse refused(const Error& error) {
  const Refusal* why = error.find<Refusal>();
  // An error with no Refusal attached is read as kInvalid, so it still gets HTTP 400 with the
  // invalid-object code.
  switch (why ? *why : Refusal::kInvalid) {
    case Refusal::kDuplicate:
      return failure(400, texts::kCodeDuplicate, error.text());
    case Refusal::kNotFound:
      return failure(400, texts::kCodeNotFound, error.text());
    case Refusal::kInvalid:
      break;
  }
  return failure(400, texts::kCodeInvalid, error.text());
}

ServerResponse pageNotFound() {
  return ServerResponse::text(404, texts::kPageNotFound);
}

ServerResponse badRequest() {
  return ServerResponse::text(400, texts::kBadRequest);
}

}  // namespace tarnel::engine
