/*
 * Answers installer downloads from one folder: serve declines anything that is not a GET or HEAD
 * under "/dl/", and declines "/dl/latest.json" as well. It refuses names that could leave the
 * folder with 404. Otherwise it returns the file's bytes as an octet stream, sent chunked when the
 * shelf was built without a length.
 */
#include "standins/controlplane/files.h"

#include "platform/files.h"
#include "platform/paths.h"

namespace tarnel::controlplane {
namespace {

constexpr std::string_view kPrefix = "/dl/";

// Only a name inside the folder: no separators, no parent, nothing hidden.
bool plainName(std::string_view name) {
  return !name.empty() && name.front() != '.' && name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace

std::optional<testsupport::ServerResponse> FileShelf::serve(const testsupport::ServerRequest& request) const {
  const std::string path = request.path();
  if (dir_.empty() || !path.starts_with(kPrefix) || path == "/dl/latest.json") return std::nullopt;
  if (request.method != "GET" && request.method != "HEAD") return std::nullopt;
  // For "/dl/" alone the name is empty, which plainName refuses, so the bare prefix gets 404
  // rather than a folder read.
  const std::string name = path.substr(kPrefix.size());
  if (!plainName(name)) return testsupport::ServerResponse::text(404, "no such file\n");
  auto file = platform::readFile(platform::joinPath(dir_, name));
  if (!file || !file->exists) return testsupport::ServerResponse::text(404, "no such file\n");
  testsupport::ServerResponse answer{200, {{"Content-Type", "application/octet-stream"}}, std::move(file->bytes), {}};
  answer.chunked = withoutLength_;
  return answer;
}

}  // namespace tarnel::controlplane
