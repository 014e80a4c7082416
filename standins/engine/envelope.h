// The engine's answer envelope: {"code": int, "message": text, "msg": text, "data": any}.
// The engine itself writes its message under "msg"; clients read "message" or "msg",
// so both carry the same text.
#pragma once

#include <string>

#include "base/result.h"
#include "standins/engine/objects.h"
#include "testsupport/http_server.h"

namespace tarnel::engine {

using testsupport::ServerRequest;
using testsupport::ServerResponse;

// HTTP 200, code 0.
ServerResponse success(Json data = nullptr);
ServerResponse failure(int httpStatus, int code, const std::string& message);
// A refusal of the store or of reading a body: 400 for bad or duplicate objects, 404
// for missing ones.
ServerResponse refused(const Error& error);

}  // namespace tarnel::engine
