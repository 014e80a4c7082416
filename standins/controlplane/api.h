// The public endpoints: one handler per endpoint, and what they share (the call, the
// answer shapes). The router picks the handler and checks the token first.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"
#include "standins/controlplane/records.h"
#include "standins/controlplane/store.h"
#include "testsupport/http_server.h"

namespace tarnel::controlplane {

using testsupport::ServerRequest;
using Answer = testsupport::ServerResponse;

// The failure shape an endpoint answers in, chosen by who calls it. Both carry a
// top-level "message". The daemon reads "error" as a short code; the GUI reads "error"
// as an object with "message" (a string there would make it show the raw body).
enum class Style { kDaemon, kGui };

struct Call {
  const ServerRequest& request;
  Store& store;
  Style style;
  std::string account;  // owner of the token, on endpoints that need one
  std::string idText;   // the "{id}" path segment, on endpoints that have one
};

Answer okJson(const OrderedJson& body);
Answer errorAnswer(Style style, int status, std::string_view code, std::string_view message);
// An error from the store or the input checks; a Refusal inside gives status and code,
// anything else is a 400.
Answer refusalAnswer(Style style, const Error& error);
Answer badRequest(const Call& call, std::string_view message);

// The request body as one JSON object.
Result<Json> bodyObject(const Call& call);
// The "{id}" segment as a tunnel id: decimal, 1 to 2^53-1.
Result<std::int64_t> tunnelIdOf(const Call& call);

// Daemon endpoints.
Answer login(Call& call);
Answer clientConfig(Call& call);
Answer clientReport(Call& call);
Answer clientTunnelStatus(Call& call);
// Daemon and GUI.
Answer checkTunnel(Call& call);
// GUI endpoints.
Answer listNodes(Call& call);
Answer createTunnel(Call& call);
Answer updateTunnel(Call& call);
Answer deleteTunnel(Call& call);
Answer sendCode(Call& call);
Answer registerAccount(Call& call);
// Without token.
Answer latestRelease(Call& call);
Answer healthz(Call& call);

}  // namespace tarnel::controlplane
