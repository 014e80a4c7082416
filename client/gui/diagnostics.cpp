// What the support bundle holds, each part made from its source and every text passed
// through one redactor before it enters the archive.
#include "client/gui/diagnostics.h"

#include <utility>

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gui/daemon_records.h"
#include "client/gui/redact.h"
#include "client/gui/shared_http.h"
#include "client/gui/texts.h"
#include "client/gui/tunnel_tasks.h"
#include "client/gui/view_text.h"
#include "platform/files.h"
#include "platform/http.h"
#include "platform/paths.h"

namespace tarnel::gui {
namespace {

struct logFile {
  const char* entry;  // name in the archive
  const char* file;   // name on disk
  const char* what;   // what the README calls it
  bool inInstallDir;  // else in the log folder
};

constexpr logFile kLogs[] = {
    {"logs/gui.log", "gui.log", texts::kGuiLogName, false},
    {"logs/gui.log.1", "gui.log.1", texts::kGuiLogOldName, false},
    {"logs/tarneld.log", "tarneld.log", texts::kDaemonLogName, false},
    {"logs/tarneld.log.1", "tarneld.log.1", texts::kDaemonLogOldName, false},
    {"logs/update.log", "update.log", texts::kUpdateLogName, true},
    {"logs/install.log", "install.log", texts::kInstallLogName, true},
};

// The newest `cap` bytes of a file, from the start of a line. Read in pieces, so a
// file of any size costs no more than about twice the cap.
struct fileTail {
  std::string bytes;
  std::uint64_t size = 0;
  bool cut = false;
};
Result<fileTail> readTail(const std::string& path, std::uint64_t cap) {
  fileTail tail;
  Status read = platform::readFilePieces(path, [&](std::string_view piece) {
    tail.size += piece.size();
    tail.bytes += piece;
    if (tail.bytes.size() > 2 * cap) tail.bytes.erase(0, tail.bytes.size() - cap);
  });
  if (!read) return read.error();
  if (tail.bytes.size() > cap) {
    tail.bytes.erase(0, tail.bytes.size() - cap);
    tail.cut = true;
  }
  if (tail.size > tail.bytes.size()) {
    tail.cut = true;
    // A line cut at its start tells nothing and may hold the rest of a secret.
    const auto lineEnd = tail.bytes.find('\n');
    tail.bytes.erase(0, lineEnd == std::string::npos ? tail.bytes.size() : lineEnd + 1);
  }
  return tail;
}

// Notepad shows "\n" alone as one long line on older Windows.
std::string windowsLines(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

std::string formatted(const zip::ZipTime& t) {
  return strprintf("%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
}

// Collects the entries, each redacted, and what the README says of them.
class bundle {
 public:
  bundle(const diagnosticsSources& sources, redactor r)
      : sources_(sources), redactor_(std::move(r)), zip_(sources.exportedAt) {}

  Status add(const std::string& name, std::string_view content, const std::string& what) {
    redactor::result clean = redactor_.apply(content);
    removed_ += clean.removed;
    contents_ += strprintf(texts::kBundleEntry, name.c_str(), what.c_str());
    return zip_.add(name, clean.text);
  }
  void missing(const std::string& line) { missing_ += line; }

  Result<std::string> finish() {
    std::string readme = strprintf(texts::kBundleReadmeHead, formatted(sources_.exportedAt).c_str(),
                                   sources_.guiVersion.c_str()) +
                         strprintf(texts::kBundleEntry, "README.txt", texts::kBundleReadme) + contents_;
    if (!missing_.empty()) readme += texts::kBundleMissingHead + missing_;
    readme += strprintf(texts::kBundleRemoved, removed_);
    // The README names paths and errors too: it goes through the same redactor.
    if (Status added = zip_.add("README.txt", windowsLines(redactor_.apply(readme).text)); !added) {
      return added.error();
    }
    return zip_.finish();
  }

 private:
  const diagnosticsSources& sources_;
  redactor redactor_;
  zip::ZipWriter zip_;
  std::string contents_, missing_;
  int removed_ = 0;
};

// Every secret the client knows: the login tokens, the passwords, and the engine's
// API login as its configuration file holds it.
redactor redactorFor(const diagnosticsSources& sources) {
  redactor r;
  r.addSecret(sources.cred.Token);
  for (const std::string& secret : sources.secrets) r.addSecret(secret);
  auto engine = platform::readFile(sources.engineConfigPath);
  if (!engine || !engine->exists) return r;
  auto config = jsonx::parse(engine->bytes);
  if (!config) return r;
  const jsonx::Json* api = jsonx::findMember(*config, "api");
  const jsonx::Json* auth = api ? jsonx::findMember(*api, "auth") : nullptr;
  if (!auth || !auth->is_object()) return r;
  auto text = [auth](const char* key) {
    const jsonx::Json* v = jsonx::findMember(*auth, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
  };
  r.addLogin(text("username"), text("password"));
  return r;
}

Status addLogs(bundle& b, const diagnosticsSources& s) {
  for (const logFile& log : kLogs) {
    const std::string path = platform::joinPath(log.inInstallDir ? s.installDir : s.logDir, log.file);
    if (!platform::fileSize(path)) {
      b.missing(strprintf(texts::kBundleLogMissing, log.entry, log.what, path.c_str()));
      continue;
    }
    auto tail = readTail(path, s.logCap);
    if (!tail) {
      b.missing(strprintf(texts::kBundleLogUnreadable, log.entry, log.what, tail.error().text().c_str()));
      continue;
    }
    const std::string what =
        tail->cut ? strprintf(texts::kBundleLogCut, log.what, byteSize(std::int64_t(tail->size)).c_str(),
                              byteSize(std::int64_t(s.logCap)).c_str())
                  : strprintf(texts::kBundleLog, log.what, byteSize(std::int64_t(tail->size)).c_str());
    if (Status added = b.add(log.entry, tail->bytes, what); !added) return added;
  }
  return {};
}

// The status answer as the daemon gave it (indented when it is JSON), and its
// tunnels for the self-check; or why there is none.
struct statusAnswer {
  Result<std::string> body;
  Result<snapshot> decoded;
};
statusAnswer askStatus(const std::string& base) {
  auto answer = sharedHttp().send({"GET", base + "/api/status", {}, ""});
  if (!answer) return {answer.error(), answer.error()};
  if (answer->status != 200) {
    Error refused(strprintf(texts::kStatusHttp, answer->status));
    return {refused, refused};
  }
  auto json = jsonx::parse(answer->body);
  return {json ? jsonx::dump(*json, 2) : answer->body, decodeSnapshot(answer->body)};
}

std::string selfCheck(const diagnosticsSources& s, const Result<snapshot>& status) {
  if (!status) return strprintf(texts::kSelfCheckNoTunnels, status.error().text().c_str());
  if (s.cred.Token.empty()) return std::string(texts::kLoginFirstToCheck) + "\n";
  if (status->Tunnels.empty()) return texts::kSelfCheckEmpty;
  std::string out;
  for (const tunnelState& tunnel : status->Tunnels) {
    if (!out.empty()) out += texts::kSelfCheckSeparator;
    out += checkTunnel(s.cred, tunnel, s.daemonBase);
  }
  return out + "\n";
}

std::string orUnknown(const std::string& text) {
  return text.empty() ? texts::kVersionUnknown : text;
}

}  // namespace

Result<std::string> buildDiagnostics(const diagnosticsSources& s) {
  bundle b(s, redactorFor(s));
  const std::string versions =
      strprintf(texts::kVersionsText, orUnknown(s.guiVersion).c_str(), orUnknown(s.daemonVersion).c_str(),
                orUnknown(s.engineVersion).c_str(), orUnknown(s.osVersion).c_str());
  if (Status added = b.add("versions.txt", windowsLines(versions), texts::kBundleVersions); !added)
    return added.error();

  const std::string autostart =
      s.autostartCommand ? strprintf(texts::kAutostartOn, s.autostartCommand->c_str()) : texts::kAutostartOff;
  const std::string settings =
      strprintf(texts::kSettingsText, s.cred.Server.c_str(), s.clientConfigPath.c_str(), autostart.c_str());
  if (Status added = b.add("settings.txt", windowsLines(settings), texts::kBundleSettings); !added) {
    return added.error();
  }
  auto clientJson = platform::readFile(s.clientConfigPath);
  if (clientJson && clientJson->exists) {
    if (Status added = b.add("client.json", clientJson->bytes, texts::kBundleClientJson); !added)
      return added.error();
  } else {
    b.missing(strprintf(texts::kBundleNoClientJson, "client.json",
                        clientJson ? s.clientConfigPath.c_str() : clientJson.error().text().c_str()));
  }

  statusAnswer status = askStatus(s.daemonBase);
  Status added =
      status.body
          ? b.add("daemon-status.json", *status.body, texts::kBundleStatus)
          : b.add("daemon-status.txt",
                  windowsLines(strprintf(texts::kStatusUnreachable, status.body.error().text().c_str())),
                  texts::kBundleStatusFailed);
  if (!added) return added.error();
  if (Status checked =
          b.add("self-check.txt", windowsLines(selfCheck(s, status.decoded)), texts::kBundleSelfCheck);
      !checked) {
    return checked.error();
  }
  if (Status logs = addLogs(b, s); !logs) return logs.error();
  return b.finish();
}

Status saveDiagnostics(const std::string& path, const std::string& bundle) {
  const std::string part = path + ".part";
  Status written = platform::writeFileSynced(part, bundle, 0600);
  if (written) written = platform::replaceFile(part, path);
  if (written) return {};
  (void)platform::removeFile(part);
  return written.error().wrap(texts::kExportWriteFailed);
}

std::string diagnosticsFileName(const zip::ZipTime& at) {
  return strprintf(texts::kExportName, at.year, at.month, at.day, at.hour, at.minute, at.second);
}

}  // namespace tarnel::gui
