// The engine's answers, shaped as GOST v3 shapes them: a change that worked is
// {"msg":"OK"}, a read is {"data": ...}, a refusal {"code": 4000x, "msg": "..."} with
// HTTP 400 ("not found" included). Success answers carry no "code"; no answer carries
// a "message". Paths the engine does not route get the web framework's plain-text 404.
#pragma once

#include <string>

#include "base/result.h"
#include "standins/engine/objects.h"
#include "testsupport/http_server.h"

namespace tarnel::engine {

using testsupport::ServerRequest;
using testsupport::ServerResponse;

// HTTP 200 {"msg":"OK"}: a create or delete that worked.
ServerResponse done();
// HTTP 200 {"data": data}: a read.
ServerResponse data(Json data);
ServerResponse failure(int httpStatus, int code, const std::string& message);
// A refusal of the store or of reading a body: HTTP 400 with 40001 (bad object),
// 40002 (name taken) or 40004 (not found).
ServerResponse refused(const Error& error);
// HTTP 404 "404 page not found" as plain text: no route for this method and path.
ServerResponse pageNotFound();
// HTTP 400 "400 Bad Request" as plain text: a path that cannot be decoded.
ServerResponse badRequest();

}  // namespace tarnel::engine
