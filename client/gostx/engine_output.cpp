#include "client/gostx/engine_output.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "base/jsonx.h"
#include "base/strings.h"
#include "client/gostx/texts.h"

namespace tarnel::gostx {
namespace {

// Bounds of the parts of a shortened JSON line, so that one long member cannot
// crowd out the others.
constexpr std::size_t kMaxLevel = 16;
constexpr std::size_t kMaxMemberKey = 64;
constexpr std::size_t kMaxMemberValue = 128;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The engine's log levels (logrus words), by what becomes of them.
enum class Level { kChatter, kInfo, kProblem, kOther };

Level levelOf(std::string_view word) {
  for (const char* chatter : {"debug", "trace"}) {
    if (equalFold(word, chatter)) return Level::kChatter;
  }
  if (equalFold(word, "info")) return Level::kInfo;
  for (const char* problem : {"warn", "warning", "error", "fatal", "panic"}) {
    if (equalFold(word, problem)) return Level::kProblem;
  }
  return Level::kOther;
}

// The engine tags what it logs about one connection with the session id or the
// connection's addresses; what it logs about a whole service carries none of them.
bool aboutOneConnection(const jsonx::Json& line) {
  return line.contains("sid") || line.contains("remote") || line.contains("local");
}

std::string stringMember(const jsonx::Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// A member's value as key=value shows it: quoted where it would not read as one word.
std::string memberValue(const jsonx::Json& value) {
  if (!value.is_string()) return jsonx::dump(value);
  const auto& text = value.get_ref<const std::string&>();
  const bool oneWord = !text.empty() && text.find_first_of(" \"=") == std::string::npos;
  return oneWord ? text : jsonx::dump(value);
}

// A line of the engine's JSON log: an object with a "level" text.
std::optional<jsonx::Json> jsonLogLine(std::string_view line) {
  if (line.empty() || line.front() != '{') return std::nullopt;
  auto parsed = jsonx::parse(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto level = parsed->find("level");
  if (level == parsed->end() || !level->is_string()) return std::nullopt;
  return std::move(*parsed);
}

std::int64_t systemUnixSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void LineSplitter::feed(std::string_view chunk, const Emit& emit) {
  while (!chunk.empty()) {
    const std::size_t room = maxLine_ - partial_.size();
    const std::size_t end = chunk.find('\n');
    if (end != std::string_view::npos && end <= room) {
      if (partial_.empty()) {
        emitLine(chunk.substr(0, end), emit);
      } else {
        partial_.append(chunk.substr(0, end));
        emitLine(partial_, emit);
        partial_.clear();
      }
      chunk.remove_prefix(end + 1);
    } else if (end == std::string_view::npos && chunk.size() <= room) {
      partial_.append(chunk);
      return;
    } else {
      // The line would pass the bound: what fits goes out as one line, the rest
      // starts the next.
      partial_.append(chunk.substr(0, room));
      chunk.remove_prefix(room);
      emitLine(partial_, emit);
      partial_.clear();
    }
  }
}

void LineSplitter::finish(const Emit& emit) {
  if (partial_.empty()) return;
  emitLine(partial_, emit);
  partial_.clear();
}

void LineSplitter::emitLine(std::string_view line, const Emit& emit) {
  // Only the end is trimmed: the tabs that indent a stack trace stay.
  while (!line.empty() && isSpace(line.back())) line.remove_suffix(1);
  if (!trimSpace(line).empty()) emit(line);
}

std::optional<EngineLine> readEngineLine(std::string_view line) {
  std::optional<jsonx::Json> log = jsonLogLine(line);
  // Start-up banners, panics and stack traces are not JSON: they stay as they are.
  if (!log) return EngineLine{texts::kLogOutputPrefix + boundedText(line, kMaxEntryText), "", ""};

  const std::string levelWord = stringMember(*log, "level");
  const Level level = levelOf(levelWord);
  if (level == Level::kChatter || (level == Level::kInfo && aboutOneConnection(*log))) return std::nullopt;

  std::string body = strprintf(texts::kOutputLevel, boundedText(levelWord, kMaxLevel).c_str());
  const std::string service = stringMember(*log, "service");
  if (!service.empty()) {
    body += strprintf(texts::kOutputService, boundedText(service, kMaxProblemText).c_str());
  }
  const std::string msg = boundedText(stringMember(*log, "msg"), kMaxEntryText);
  if (!msg.empty()) body += " " + msg;
  for (const auto& [key, value] : log->items()) {
    // Our log line has a time of its own.
    if (key == "level" || key == "msg" || key == "time" || (key == "service" && value.is_string())) continue;
    if (body.size() > kMaxEntryText) break;  // the rest would be cut anyway
    body += strprintf(texts::kOutputMember, boundedText(key, kMaxMemberKey).c_str(),
                      boundedText(memberValue(value), kMaxMemberValue).c_str());
  }

  EngineLine out{texts::kLogOutputPrefix + boundedText(body, kMaxEntryText), "", ""};
  // A longer name is none of ours, and would only make the book bigger.
  if (level == Level::kProblem && !service.empty() && service.size() <= kMaxProblemText) {
    out.service = service;
    out.problem = boundedText(msg.empty() ? body : msg, kMaxProblemText);
  }
  return out;
}

void ServiceProblemBook::record(const std::string& service, std::string text, std::int64_t at) {
  std::lock_guard lock(mu_);
  auto it = entries_.find(service);
  if (it == entries_.end()) {
    if (maxServices_ == 0) return;
    if (entries_.size() >= maxServices_) {
      entries_.erase(std::min_element(entries_.begin(), entries_.end(), [](const auto& a, const auto& b) {
        return a.second.updated < b.second.updated;
      }));
    }
    it = entries_.emplace(service, Entry{}).first;
  }
  it->second = Entry{{std::move(text), at}, ++updates_};
}

std::map<std::string, Supervisor::ServiceProblem> ServiceProblemBook::all() const {
  std::lock_guard lock(mu_);
  std::map<std::string, Supervisor::ServiceProblem> out;
  for (const auto& [service, entry] : entries_) out.emplace_hint(out.end(), service, entry.problem);
  return out;
}

EngineOutput::EngineOutput(LogSink log, std::shared_ptr<ServiceProblemBook> problems, Clock now)
    : log_(std::move(log)), problems_(std::move(problems)), now_(now ? std::move(now) : systemUnixSeconds) {}

void EngineOutput::write(std::string_view chunk) {
  std::lock_guard lock(mu_);
  splitter_.feed(chunk, [this](std::string_view text) { line(text); });
}

void EngineOutput::finish() {
  std::lock_guard lock(mu_);
  splitter_.finish([this](std::string_view text) { line(text); });
}

void EngineOutput::line(std::string_view text) {
  std::optional<EngineLine> read = readEngineLine(text);
  if (!read) return;
  log_(read->entry);
  if (!read->service.empty()) problems_->record(read->service, std::move(read->problem), now_());
}

}  // namespace tarnel::gostx
