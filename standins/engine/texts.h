// Every text the engine stand-in answers or logs with, in one place. The engine is an
// outside program that speaks English, so these are English; the client shows them
// inside its own "gost api code=%d message=%s".
#pragma once

namespace tarnel::engine::texts {

// Result codes of the answer envelope (0 is success), after the engine's own scheme.
inline constexpr int kCodeOk = 0;
inline constexpr int kCodeInvalid = 40001;
inline constexpr int kCodeDuplicate = 40002;
inline constexpr int kCodeNotFound = 40004;
inline constexpr int kCodeUnauthorized = 40101;
inline constexpr int kCodeMethodNotAllowed = 40501;
inline constexpr int kCodeInternal = 50001;

inline constexpr char kOk[] = "OK";

// Requests.
inline constexpr char kUnauthorized[] = "unauthorized: this API requires a login";
inline constexpr char kNoSuchEndpoint[] = "no such endpoint";
inline constexpr char kMethodNotAllowed[] = "method not allowed";
inline constexpr char kBadEscape[] = "bad percent-escape in path";
inline constexpr char kBodyNotJson[] = "request body is not JSON: %s";
inline constexpr char kBodyNotObject[] = "request body must be a JSON object";
inline constexpr char kInternal[] = "internal error: %s";

// Objects. %s is a name, quoted as a JSON string.
inline constexpr char kFieldRequired[] = "%s is required";
inline constexpr char kFieldBadAddr[] = "%s must be host:port with a port from 1 to 65535, not %s";
inline constexpr char kFieldBadType[] = "%s must be \"rtcp\" or \"rudp\", not %s";
inline constexpr char kTypesDiffer[] = "handler.type %s and listener.type %s differ";
inline constexpr char kBadDirection[] = "direction must be \"total\", \"in\" or \"out\", not %s";
inline constexpr char kBadExpiry[] = "expiresAt is not an RFC 3339 time: %s";
inline constexpr char kChainExists[] = "chain %s already exists";
inline constexpr char kChainMissing[] = "chain %s not found";
inline constexpr char kServiceExists[] = "service %s already exists";
inline constexpr char kServiceMissing[] = "service %s not found";
inline constexpr char kQuotaExists[] = "quota %s already exists";
inline constexpr char kQuotaMissing[] = "quota %s not found";

// Log lines, one per change.
inline constexpr char kLogListening[] = "api listening on %s%s";
inline constexpr char kLogLoginRequired[] = " (login required)";
inline constexpr char kLogChainCreated[] = "chain %s created";
inline constexpr char kLogServiceCreated[] = "service %s created: %s";
inline constexpr char kLogServiceDeleted[] = "service %s deleted";
inline constexpr char kLogQuotaCreated[] = "quota %s created: direction %s, limit %s, expires %s";
inline constexpr char kLogQuotaUnenforced[] = "quota %s: limit %s is not a size; it is kept but not enforced";
// Forwarding: "service NAME: what happened".
inline constexpr char kLogForward[] = "service %s: %s";
inline constexpr char kBound[] = "bound %s port %d on relay %s";
inline constexpr char kRelayProblem[] = "relay %s: %s; dialling again";
inline constexpr char kQuotaRunOut[] = "quota %s has run out; new traffic is refused";
inline constexpr char kLogStopped[] = "stopped";

}  // namespace tarnel::engine::texts
