// Tests and the stand-in programs use the platform's HTTP server under these names.
#pragma once

#include "platform/http_server.h"

namespace tarnel::testsupport {

using platform::HttpServer;
using platform::HttpServerOptions;
using platform::ServerRequest;
using platform::ServerResponse;
using Handler = platform::ServerHandler;

}  // namespace tarnel::testsupport
