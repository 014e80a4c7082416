/*
 * Takes the start-up password from the file when one is named, else from the option, or from
 * standard input when the option is "-". Only the first line is returned, without its line end.
 */
#include "client/password_source.h"

#include "base/strings.h"
#include "client/texts.h"
#include "platform/files.h"

namespace tarnel {

namespace {

std::string firstLine(std::string text) {
  // With no newline, find gives npos and substr keeps the whole text; a CR left by a CRLF end is
  // removed next.
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

Result<std::string> startupPassword(const std::string& option, const std::string& file, std::FILE* input) {
  if (!file.empty()) {
    if (!option.empty()) return Error(daemon::texts::kPasswordTwice);
    auto read = platform::readFile(file);
    if (!read) return read.error().wrap(daemon::texts::kPasswordFileUnreadable);
    if (!read->exists) return Error(strprintf(daemon::texts::kPasswordFileMissing, file.c_str()));
    return firstLine(std::move(read->bytes));
  }
  if (option != "-") return option;
  std::string line;
  // Reading stops at the first newline, so the rest of the stream is left unread.
  for (int c; (c = std::fgetc(input)) != EOF && c != '\n';) line += static_cast<char>(c);
  if (std::ferror(input)) return Error(daemon::texts::kStdinUnreadable);
  return firstLine(std::move(line));
}

}  // namespace tarnel
