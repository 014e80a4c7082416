/*
 * Builds the answers every public endpoint shares and reads the inputs they share: the success
 * body, the two failure shapes, the mapping of store errors to status and code, the request body
 * and the tunnel id from the path. Every failure answer goes through errorAnswer, which picks the
 * shape from the caller's Style.
 */
#include "standins/controlplane/api.h"

#include <charconv>

#include "standins/controlplane/json_input.h"
#include "standins/controlplane/refusal.h"
#include "standins/controlplane/seed.h"
#include "standins/controlplane/texts.h"

namespace tarnel::controlplane {

Answer okJson(const OrderedJson& body) {
  return Answer::json(200, dumpJson(body));
}

// Daemon shape: {"error":code,"message":m}. GUI shape:
// {"error":{"code":code,"message":m},"message":m}, with the message twice so both readers find it
// where they look.
Answer errorAnswer(Style style, int status, std::string_view code, std::string_view message) {
  OrderedJson body;
  if (style == Style::kDaemon) {
    body = {{"error", code}, {"message", message}};
  } else {
    body = {{"error", {{"code", code}, {"message", message}}}, {"message", message}};
  }
  return Answer::json(status, dumpJson(body));
}

Answer refusalAnswer(Style style, const Error& error) {
  const Refusal* r = error.find<Refusal>();
  // Without a Refusal inside, the error is a 400 with the bad-request code; either way the error's
  // full text becomes the message.
  return errorAnswer(style, r ? r->status : 400, r ? r->code : texts::kCodeBadRequest, error.text());
}

Answer badRequest(const Call& call, std::string_view message) {
  return errorAnswer(call.style, 400, texts::kCodeBadRequest, message);
}

Result<Json> bodyObject(const Call& call) {
  return parseObject(call.request.body);
}

// Parses idText, the "{id}" segment of the path, as a decimal tunnel id.
Result<std::int64_t> tunnelIdOf(const Call& call) {
  const std::string& text = call.idText;
  std::int64_t id = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  // from_chars also takes a leading "-"; ids are positive anyway.
  if (ec != std::errc() || end != text.data() + text.size() || id < 1 || id > kMaxTunnelId) {
    // Examples that end here: "7x" stops early so end is short, "-7" parses but fails id < 1, "0"
    // fails id < 1, and a 23-digit id overflows int64 and sets ec.
    return Error(texts::kBadTunnelId);
  }
  return id;
}

}  // namespace tarnel::controlplane
