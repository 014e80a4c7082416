// Installer downloads: "GET /dl/NAME" answered with the file NAME of one folder, as the
// service's download area serves the installer that the release manifest names.
#pragma once

#include <optional>
#include <string>

#include "testsupport/http_server.h"

namespace tarnel::controlplane {

class FileShelf {
 public:
  // `dir` empty: no files are served. `withoutLength`: answers carry no Content-Length
  // (chunked), as from a server that does not know the size in advance.
  FileShelf(std::string dir, bool withoutLength) : dir_(std::move(dir)), withoutLength_(withoutLength) {}

  // The answer for a GET or HEAD of "/dl/NAME" other than the manifest (404 when the
  // file is missing or the name is not a plain file name); nullopt for any other request.
  std::optional<testsupport::ServerResponse> serve(const testsupport::ServerRequest& request) const;

 private:
  std::string dir_;
  bool withoutLength_;
};

}  // namespace tarnel::controlplane
