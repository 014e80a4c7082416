#include "client/password_source.h"

#include "platform/files.h"

namespace tarnel {

namespace {

std::string firstLine(std::string text) {
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

}  // namespace

Result<std::string> startupPassword(const std::string& option, const std::string& file, std::FILE* input) {
  if (!file.empty()) {
    if (!option.empty()) return Error("-password 与 -password-file 只能二选一");
    auto read = platform::readFile(file);
    if (!read) return read.error().wrap("读取密码文件失败: ");
    if (!read->exists) return Error("读取密码文件失败: " + file + " 不存在");
    return firstLine(std::move(read->bytes));
  }
  if (option != "-") return option;
  std::string line;
  for (int c; (c = std::fgetc(input)) != EOF && c != '\n';) line += static_cast<char>(c);
  if (std::ferror(input)) return Error("从标准输入读取密码失败");
  return firstLine(std::move(line));
}

}  // namespace tarnel
