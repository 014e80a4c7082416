// state.json as the daemon and the desktop client read it, with whatever the file
// holds: what loads must save and load again unchanged, the client's login must agree
// with it, and a stored token reads back or fails cleanly.
#include <unistd.h>

#include <filesystem>

#include "client/state/state.h"
#include "fuzz/fuzz_support.h"
#include "platform/files.h"

namespace tarnel::fuzz {
namespace {

// A folder of this process's own, in the temporary directory (TMPDIR; scripts/fuzz
// points it at memory).
const std::string& workDir() {
  static const std::string dir = [] {
    auto path = std::filesystem::temp_directory_path() / ("tarnel-fuzz-state-" + std::to_string(getpid()));
    std::filesystem::create_directories(path);
    return path.string();
  }();
  return dir;
}

std::string describe(const state::State& s) {
  std::string text = "server=" + s.Server + " token=" + s.Token + " phone=" + s.Phone + " fp=" + s.Fingerprint;
  for (const auto& [name, used] : s.QuotaUsed) text += " " + name + "=" + std::to_string(used);
  return text;
}

}  // namespace
}  // namespace tarnel::fuzz

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string content(textOf(data, size));

  // The token as stored, on its own.
  auto token = state::revealToken(content);
  if (!content.starts_with("dpapi:")) FUZZ_CHECK(token && *token == content, content);
  if (!token) FUZZ_CHECK(token.error().text().starts_with("读取令牌失败: "), token.error().text());

  const std::string path = workDir() + "/state.json";
  FUZZ_CHECK(platform::writeFile(path, content, 0600).ok(), path);
  auto loaded = state::Load(path);
  // The desktop client's reading of the login never fails, and agrees with the
  // daemon's wherever that succeeds.
  const state::Login login = state::readLogin(path);
  if (!loaded) {
    // A file that does not load is left as it was.
    auto after = platform::readFile(path);
    FUZZ_CHECK(after && after->bytes == content, "changed by a failed load");
    return 0;
  }
  FUZZ_CHECK(!loaded->Fingerprint.empty(), "no fingerprint");
  FUZZ_CHECK(login.Server == loaded->Server && login.Token == loaded->Token && login.Phone == loaded->Phone,
             "login " + login.Server + " " + login.Token + " " + login.Phone + "\nloaded " + describe(*loaded));

  state::State saved = *loaded;
  const std::string copy = workDir() + "/saved.json";
  Status written = state::Save(saved, copy);
  FUZZ_CHECK(written.ok(), written ? "" : written.error().text());
  auto again = state::Load(copy);
  FUZZ_CHECK(again.ok(), again ? "" : again.error().text() + "\nafter saving " + describe(saved));
  FUZZ_CHECK(again->Server == saved.Server && again->Phone == saved.Phone &&
                 again->Fingerprint == saved.Fingerprint && again->QuotaUsed == saved.QuotaUsed &&
                 again->UpdatedAt == saved.UpdatedAt,
             describe(saved) + "\nloaded back as\n" + describe(*again));
  // Text is written as UTF-8, so only a token that is text survives unchanged.
  if (validUtf8(saved.Token)) FUZZ_CHECK(again->Token == saved.Token, describe(saved) + " / " + again->Token);
  return 0;
}
