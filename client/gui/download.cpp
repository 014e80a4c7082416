// The installer download, streamed to disk, and the digest of the file it gave.
#include <charconv>

#include "base/strings.h"
#include "client/gui/shared_http.h"
#include "client/gui/texts.h"
#include "client/gui/update.h"
#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/http.h"

namespace tarnel::gui {
namespace {

platform::HttpClient& downloadHttp() {
  static const std::unique_ptr<platform::HttpClient> client =
      stoppedWithTask(platform::newHttpClient({std::chrono::minutes(30)}));
  return *client;
}

// Collects the body into pieces of kDownloadPiece bytes, writes each to the file and
// reports the percent when it changes. The file is created with the first byte of an
// answer that proved to be 200, so a failed answer leaves any older file untouched.
class DownloadWriter {
 public:
  DownloadWriter(std::string path, const ProgressFn& progress, std::int64_t cap)
      : path_(std::move(path)), progress_(progress), cap_(cap) {}

  Status take(const platform::HttpResponse& head, std::string_view piece) {
    if (head.status != 200) return Error(strprintf(texts::kDownloadHttp, head.status));
    if (!file_.isOpen()) {
      length_ = contentLength(head);
      if (length_ > cap_) return Error(strprintf(texts::kDownloadTooLarge, static_cast<long long>(cap_)));
      if (Status opened = file_.open(path_, 0644); !opened) return opened;
    }
    total_ += static_cast<std::int64_t>(piece.size());
    // Without a length a server could send for ever; the disk is not its to fill.
    if (total_ > cap_) return Error(strprintf(texts::kDownloadTooLarge, static_cast<long long>(cap_)));
    // A transport that hands over more than announced is not trusted with the rest.
    if (length_ > 0 && total_ > length_) {
      return Error(strprintf(texts::kDownloadTooLong, static_cast<long long>(length_)));
    }
    while (!piece.empty()) {
      const std::size_t n = std::min(piece.size(), kDownloadPiece - buffer_.size());
      buffer_.append(piece.substr(0, n));
      piece.remove_prefix(n);
      if (buffer_.size() == kDownloadPiece) {
        if (Status written = flush(); !written) return written;
      }
    }
    return {};
  }

  // The end of a successful transfer: what is left goes to the file, then 100.
  Status finish() {
    if (!file_.isOpen()) {
      if (Status opened = file_.open(path_, 0644); !opened) return opened;
    }
    if (Status written = flush(); !written) return written;
    if (Status closed = file_.close(); !closed) return closed;
    if (progress_) progress_(100);
    return {};
  }

 private:
  static std::int64_t contentLength(const platform::HttpResponse& head) {
    const std::string text = head.header("Content-Length");
    std::int64_t length = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    return error == std::errc() ? length : 0;
  }

  Status flush() {
    if (buffer_.empty()) return {};
    if (Status written = file_.write(buffer_); !written) return written;
    written_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
    if (length_ > 0 && progress_) {
      const int percent = static_cast<int>(written_ * 100 / length_);
      if (percent != lastPercent_) progress_(percent);
      lastPercent_ = percent;
    }
    return {};
  }

  const std::string path_;
  const ProgressFn& progress_;
  const std::int64_t cap_;
  platform::FileWriter file_;
  std::string buffer_;
  std::int64_t length_ = 0;   // announced; 0 when unknown
  std::int64_t total_ = 0;    // received
  std::int64_t written_ = 0;  // on disk
  int lastPercent_ = -1;
};

}  // namespace

Status downloadFile(const std::string& url, const std::string& path, const ProgressFn& progress, std::int64_t cap) {
  DownloadWriter writer(path, progress, cap);
  platform::HttpRequest request{"GET", url, {}, ""};
  request.onBody = [&writer](const platform::HttpResponse& head, std::string_view piece) {
    return writer.take(head, piece);
  };
  auto answer = downloadHttp().send(request);
  if (!answer) return answer.error();
  if (answer->status != 200) return Error(strprintf(texts::kDownloadHttp, answer->status));
  return writer.finish();
}

Result<std::string> fileSHA256(platform::HeldFile& file) {
  platform::Sha256Hasher hasher;
  Status read = file.readPieces([&hasher](std::string_view piece) { hasher.update(piece); });
  if (!read) return read.error();
  return platform::hexOf(hasher.finish());
}

Result<std::string> fileSHA256(const std::string& path) {
  platform::HeldFile file;
  if (Status opened = file.open(path); !opened) return opened.error();
  return fileSHA256(file);
}

}  // namespace tarnel::gui
