// What the calls' files share (private to the package): reading a success answer into
// a record, and what more than one call sends or reads.
#pragma once

#include <cstdint>
#include <string>

#include "base/jsonx.h"
#include "client/cp/cp.h"
#include "client/cp/texts.h"

namespace tarnel::cp {

// A success answer must carry its record for the daemon: a bare null is no record at
// all (read as an empty one it would be an account without tunnels, or a port reported
// closed). The desktop client has always read null as a record left empty.
template <class T>
Client::AnswerDecoder Client::decodeInto(T& record) const {
  return [&record, nullIsNoRecord = speaker_ == Speaker::kDaemon](const std::string& body) -> Status {
    auto parsed = jsonx::parse(body);
    if (!parsed) return parsed.error();
    if (nullIsNoRecord && parsed->is_null()) return tarnel::Error(texts::kNullAnswer);
    return jsonx::decodeValue(*parsed, record);
  };
}

inline std::string tunnelPath(std::int64_t id) {
  return "/api/v1/tunnels/" + std::to_string(id);
}

// The answer of a login or a registration.
struct TokenAnswer {
  std::string token;
};
template <class V>
void jsonFields(V& v, TokenAnswer& r) {
  v("token", r.token);
}

}  // namespace tarnel::cp
