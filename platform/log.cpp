#include "platform/log.h"

#include <chrono>
#include <cstdarg>
#include <mutex>

#include "base/strings.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/log_output.h"

namespace tarnel::platform {
namespace {

// One logger per process. Never destroyed, so threads that log while the
// process exits never meet a dead mutex or a closed file.
struct Logger {
  std::mutex mu;
  std::string prefix;
  std::FILE* file = nullptr;  // nullptr: standard error
  std::string path;           // of `file`
  std::uint64_t rotateAt = 0;  // 0: never
  std::uint64_t size = 0;      // of `file`, as far as this process knows
};

std::uint64_t sizeOf(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return 0;
  long size = std::ftell(file);
  return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}

// Called with the logger's lock held. The old lines move aside as FILE.1. Where they
// cannot (another program holds the file without letting it be renamed), writing goes
// on in the same file and moving is tried again after as many bytes more.
void rotate(Logger& log) {
  std::fclose(log.file);
  (void)replaceFile(log.path, log.path + ".1");
  log.file = logoutput::openAppend(log.path);
  log.size = log.file ? sizeOf(log.file) : 0;
  if (log.size >= log.rotateAt) log.size = 0;
}

Logger& logger() {
  static Logger* instance = new Logger;
  return *instance;
}

std::string currentLine(std::string_view prefix, std::string_view message) {
  using namespace std::chrono;
  Time now = nowLocal();
  seconds local{now.unixSeconds + now.offsetSeconds};
  sys_days day = floor<days>(sys_seconds{local});
  year_month_day date{day};
  hh_mm_ss clock{local - day.time_since_epoch()};
  return formatLogLine(prefix, message, static_cast<int>(date.year()),
                       static_cast<int>(unsigned(date.month())), static_cast<int>(unsigned(date.day())),
                       static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
                       static_cast<int>(clock.seconds().count()));
}

}  // namespace

std::string formatLogLine(std::string_view prefix, std::string_view message, int year, int month, int day,
                          int hour, int minute, int second) {
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %02d:%02d:%02d ", year, month, day, hour, minute,
                second);
  std::string line = stamp;
  line += prefix;
  // A line break inside a message (engine output, a peer's or a system's text) would
  // start a line that a reader takes for one of ours: it is written as "\r" / "\n".
  // Other controls (a terminal's escape sequences) and bidirectional controls, which
  // would change what a reader sees, are written out too.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.remove_suffix(1);
  std::string breaksWritten;
  breaksWritten.reserve(message.size());
  for (char c : message) {
    if (c == '\n') {
      breaksWritten += "\\n";
    } else if (c == '\r') {
      breaksWritten += "\\r";
    } else {
      breaksWritten += c;
    }
  }
  line += boundedText(breaksWritten);
  line += '\n';
  return line;
}

bool setupLog(std::string prefix, const std::string& file, std::uint64_t rotateAt) {
  std::FILE* opened = file.empty() ? nullptr : logoutput::openAppend(file);
  Logger& log = logger();
  std::lock_guard lock(log.mu);
  if (log.file) std::fclose(log.file);
  log.file = opened;
  log.path = file;
  log.rotateAt = rotateAt;
  log.size = opened ? sizeOf(opened) : 0;
  log.prefix = std::move(prefix);
  return file.empty() || opened != nullptr;
}

void logLine(std::string_view message) {
  Logger& log = logger();
  std::lock_guard lock(log.mu);
  std::string line = currentLine(log.prefix, message);
  if (log.file && log.rotateAt > 0 && log.size > 0 && log.size + line.size() > log.rotateAt) rotate(log);
  if (log.file) {
    // Flushed per line so that a crash or a reader of the file never misses a
    // finished line.
    std::fwrite(line.data(), 1, line.size(), log.file);
    std::fflush(log.file);
    log.size += line.size();
  } else {
    logoutput::writeStandardError(line);
  }
}

void logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list measure;
  va_copy(measure, args);
  int n = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  std::string message;
  if (n > 0) {
    message.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(message.data(), message.size(), format, args);
    message.resize(static_cast<size_t>(n));
  }
  va_end(args);
  logLine(message);
}

}  // namespace tarnel::platform
