// Every text the engine stand-in answers or logs with, in one place. The engine is an
// outside program that speaks English, so these are English; the client shows them
// inside its own "gost api code=%d message=%s".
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
