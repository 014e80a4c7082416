// Tests and the stand-in programs use the HTTP server of net/ under these names.
#pragma once

#include "net/http_server.h"

namespace tarnel::testsupport {

using net::CallerVerdict;
using net::HttpServer;
using net::HttpServerOptions;
using net::ServerRequest;
using net::ServerResponse;
using Handler = net::ServerHandler;

}  // namespace tarnel::testsupport
