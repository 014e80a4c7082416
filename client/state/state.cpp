#include "client/state/state.h"

#include "base/jsonx.h"
#include "base/strings.h"
#include "platform/clock.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"

namespace tarnel::state {

namespace {

// The record as it stands in the file: the token sealed.
struct StoredState {
  State* s;
  std::string token;
};

// The login's members, the first of the file; all that readLogin looks at.
template <class V>
void loginFields(V& v, std::string& server, std::string& sealedToken, std::string& phone) {
  v("server", server);
  v("token", sealedToken);
  v("phone", phone);
}

template <class V>
void jsonFields(V& v, StoredState& r) {
  loginFields(v, r.s->Server, r.token, r.s->Phone);
  v("fingerprint", r.s->Fingerprint);
  v("quota_used", r.s->QuotaUsed);
  v("updated_at", r.s->UpdatedAt);
}

// The login as it stands in the file: the token sealed until readLogin reveals it.
struct StoredLogin {
  Login* l;
};

template <class V>
void jsonFields(V& v, StoredLogin& r) {
  loginFields(v, r.l->Server, r.l->Token, r.l->Phone);
}

State freshState() {
  State s;
  s.Fingerprint = Fingerprint();
  return s;
}

}  // namespace

Result<State> Load(const std::string& path) {
  auto file = platform::readFile(path);
  if (!file) return file.error();
  if (!file->exists) return freshState();

  State s;
  StoredState stored{&s, {}};
  if (Status decoded = jsonx::decode(file->bytes, stored); !decoded) return decoded.error();
  // A token sealed for another user or machine cannot be read back; the daemon then
  // starts logged out rather than refusing to start.
  auto token = revealToken(stored.token);
  s.Token = token ? *token : "";
  if (s.Fingerprint.empty()) s.Fingerprint = Fingerprint();
  return s;
}

Login readLogin(const std::string& path) {
  Login login;
  if (path.empty()) return login;
  auto file = platform::readFile(path);
  if (!file || !file->exists) return login;
  StoredLogin stored{&login};
  // A member of the wrong type fails the decoding but leaves the others decoded: the
  // desktop client has always kept what it could read.
  (void)jsonx::decode(file->bytes, stored);
  auto token = revealToken(login.Token);
  login.Token = token ? *token : "";
  return login;
}

Status Save(State& s, const std::string& path) {
  s.UpdatedAt = platform::nowLocal();
  if (Status made = makeFolderFor(path, 0700); !made) return made;
  auto sealed = sealToken(s.Token);
  if (!sealed) return sealed.error();
  StoredState stored{&s, *sealed};
  return replaceFileContents(path, jsonx::dump(jsonx::encode(stored), 2), 0600);
}

Status replaceFileContents(const std::string& path, const std::string& bytes, int mode) {
  const std::string tmp = path + ".tmp";
  if (Status written = platform::writeFileSynced(tmp, bytes, mode); !written) return written;
  return platform::replaceFile(tmp, path);
}

bool sameServer(std::string_view loginServer, std::string_view server) {
  return trimRight(loginServer, '/') == trimRight(server, '/');
}

bool SwitchServer(State& s, std::string_view server) {
  const bool changed = !s.Server.empty() && !sameServer(s.Server, server);
  s.Server = std::string(trimRight(server, '/'));
  if (!changed || (s.Token.empty() && s.Phone.empty())) return false;
  s.Token.clear();
  s.Phone.clear();
  s.QuotaUsed.clear();
  return true;
}

std::string fingerprintOf(const std::string& os, const std::string& arch, const std::optional<std::string>& host,
                          const std::optional<std::string>& hardwareAddress) {
  std::string text = os + "/" + arch;
  if (host) text += "/" + *host;
  if (hardwareAddress) text += "/" + *hardwareAddress;
  return platform::sha256Hex(text).substr(0, 24);
}

std::string Fingerprint() {
  return fingerprintOf(platform::osName(), platform::archName(), platform::hostName(),
                       platform::firstHardwareAddress());
}

}  // namespace tarnel::state
