// Every text the engine stand-in answers or logs with, in one place. The engine is an
// outside program that speaks English, so these are English; the client shows them
// inside its own "gost api code=%d message=%s". Where the real engine's wording is
// known (the recording in the shared engine folder), it is that wording.
#pragma once

namespace tarnel::engine::texts {

// Codes of refusals, after the engine's own scheme; success answers carry no code.
inline constexpr int kCodeInvalid = 40001;
inline constexpr int kCodeDuplicate = 40002;
inline constexpr int kCodeNotFound = 40004;
inline constexpr int kCodeInternal = 40005;  // HTTP 500
inline constexpr int kCodeUnauthorized = 401;

inline constexpr char kOk[] = "OK";

// Requests. The two plain-text answers are the web framework's own.
inline constexpr char kUnauthorized[] = "Unauthorized";
inline constexpr char kPageNotFound[] = "404 page not found";
inline constexpr char kBadRequest[] = "400 Bad Request";
inline constexpr char kInternal[] = "internal error: %s";

// Objects; names stand as given.
inline constexpr char kServiceNameRequired[] = "service name is required";
inline constexpr char kChainNameRequired[] = "chain name is required";
inline constexpr char kQuotaNameRequired[] = "quota name is required";
inline constexpr char kServiceExists[] = "service %s already exists";
inline constexpr char kChainExists[] = "chain %s already exists";
inline constexpr char kQuotaExists[] = "quota %s already exists";
inline constexpr char kServiceMissing[] = "service %s not found";
inline constexpr char kQuotaMissing[] = "quota %s not found";
// The stand-in's own checks of what it has to act on; %s of a value is JSON-quoted.
inline constexpr char kFieldRequired[] = "%s is required";
inline constexpr char kFieldBadAddr[] = "%s must be host:port with a port from 1 to 65535, not %s";
inline constexpr char kFieldBadType[] = "%s must be \"rtcp\" or \"rudp\", not %s";
inline constexpr char kTypesDiffer[] = "handler.type %s and listener.type %s differ";
inline constexpr char kBadDirection[] = "direction must be \"total\", \"in\" or \"out\", not %s";

// A service's events, as its status lists them.
inline constexpr char kEventRunning[] = "service %s is running";
inline constexpr char kEventReady[] = "service %s is ready";
inline constexpr char kEventListening[] = "service %s is listening on %s";
inline constexpr char kEventFailed[] = "service %s is failed";

// Log lines: the first one plain text, every other one a JSON object (see log_line.h)
// whose "msg" is one of these.
inline constexpr char kLogListening[] = "api listening on %s%s";
inline constexpr char kLogLoginRequired[] = " (login required)";
inline constexpr char kLogStopped[] = "stopped";
inline constexpr char kLogChainCreated[] = "chain %s created";
inline constexpr char kLogServiceCreated[] = "service %s created";
inline constexpr char kLogServiceDeleted[] = "service %s deleted";
inline constexpr char kLogQuotaCreated[] = "quota %s created";
inline constexpr char kLogQuotaDeleted[] = "quota %s deleted";
inline constexpr char kLogQuotaNoLimit[] =
    "quota %s: limit %s is not a size with a unit (B, KB, MB, GB, TB, KiB, ...); "
    "no limit applies";
inline constexpr char kLogQuotaFileUnreadable[] = "%s is unreadable (%s); quota counts start at 0";
inline constexpr char kLogQuotaFileUnwritable[] = "%s cannot be written: %s";
// Forwarding, "kind":"service".
inline constexpr char kLogBound[] = "bound %s port %d on relay %s";
inline constexpr char kLogBindFailed[] = "bind on %s failed: %s";
inline constexpr char kLogLinkLost[] = "relay link of %s lost: %s";
inline constexpr char kLogQuotaRunOut[] = "quota %s has run out; new traffic is refused";
// Why a bind (or a connection to a target) failed; a dial error is worded as the
// engine's Go runtime words it.
inline constexpr char kDialFailed[] = "dial tcp %s: connect: %s";
inline constexpr char kLookupFailed[] = "dial tcp %s: lookup %s: %s";
inline constexpr char kNoChain[] = "chain %s not found";
// The relay's answer to the engine's "0.0.0.0" joined with an addr of a port alone.
inline constexpr char kPortAloneRefused[] = "listen tcp: address 0.0.0.0:%s: too many colons in address";
inline constexpr char kRelayAnsweredOther[] = "the relay answered something else than OK";
inline constexpr char kRelayClosed[] = "the relay closed the link";
// Connections, "kind":"handler": one line as one starts, one as it ends.
inline constexpr char kLogConnStart[] = "%s <> %s";
inline constexpr char kLogConnEnd[] = "%s >< %s";

}  // namespace tarnel::engine::texts
