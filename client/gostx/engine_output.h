// The engine's output on its way to the daemon's log: pieces joined into lines, the
// per-connection chatter of its JSON log dropped, the rest written short and harmless,
// and its warnings about services kept for the status. Internal to the package.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "client/gostx/gostx.h"

namespace tarnel::gostx {

// A line grows to this at most; beyond it, it is handed on as it stands, so output
// without line ends cannot grow memory.
inline constexpr std::size_t kMaxOutputLine = 16 * 1024;
// What one log entry carries of a line (after the prefix, before the cut mark).
inline constexpr std::size_t kMaxEntryText = 1024;
// What a service problem keeps of the engine's message, and of a service's name.
inline constexpr std::size_t kMaxProblemText = 256;
// Services with a problem kept at most.
inline constexpr std::size_t kMaxProblemServices = 1024;

// Joins output chunks into lines. Lines end at "\n"; trailing white space ("\r"
// included) is dropped and blank lines are skipped. Not thread-safe.
class LineSplitter {
 public:
  using Emit = std::function<void(std::string_view line)>;

  explicit LineSplitter(std::size_t maxLine = kMaxOutputLine) : maxLine_(maxLine) {}
  // Hands on each line `chunk` completes and keeps the unfinished rest.
  void feed(std::string_view chunk, const Emit& emit);
  // The output ended: hands on the unfinished rest, if any.
  void finish(const Emit& emit);

 private:
  void emitLine(std::string_view line, const Emit& emit);

  const std::size_t maxLine_;
  std::string partial_;
};

// What one line of engine output becomes in the log.
struct EngineLine {
  std::string entry;    // the whole log entry, "gost> ..."
  std::string service;  // set when the line is a warning or worse about this service
  std::string problem;  // then: its message, bounded
};

// Reads one line; nothing for chatter that stays out of the log (debug and trace
// lines, info lines about a single connection).
std::optional<EngineLine> readEngineLine(std::string_view line);

// The newest problem of each service, for at most `maxServices` names: a new name
// beyond that pushes out the one updated longest ago. Safe for concurrent use.
class ServiceProblemBook {
 public:
  explicit ServiceProblemBook(std::size_t maxServices = kMaxProblemServices) : maxServices_(maxServices) {}
  void record(const std::string& service, std::string text, std::int64_t at);
  std::map<std::string, Supervisor::ServiceProblem> all() const;

 private:
  struct Entry {
    Supervisor::ServiceProblem problem;
    std::uint64_t updated = 0;  // order of the updates, so that ties in `at` are told apart
  };

  const std::size_t maxServices_;
  mutable std::mutex mu_;
  std::map<std::string, Entry> entries_;
  std::uint64_t updates_ = 0;
};

// One engine process's output on its way to the log and the problem book. The
// process's output reader writes it; its watcher finishes it once the output ended.
class EngineOutput {
 public:
  using Clock = std::function<std::int64_t()>;  // unix seconds

  // `now` may be null: the system clock.
  EngineOutput(LogSink log, std::shared_ptr<ServiceProblemBook> problems, Clock now = nullptr);
  void write(std::string_view chunk);
  // Logs a line the output left unfinished.
  void finish();

 private:
  void line(std::string_view text);

  const LogSink log_;
  const std::shared_ptr<ServiceProblemBook> problems_;
  const Clock now_;
  std::mutex mu_;  // write and finish may meet when a wait gives up before the reader
  LineSplitter splitter_;
};

}  // namespace tarnel::gostx
