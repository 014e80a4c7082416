/*
 * Exercises spawn() and the process queries around it by starting a helper child whose arguments
 * are a script of word commands, then checking its exit code, its output and what the system's
 * process lists report. Output collects the child's output through the onOutput callback under a
 * mutex, because that callback runs on a reader thread while the test may read the result.
 * decodeLines turns the child's hex-encoded lines back into bytes. childRunning builds options for
 * a hidden child, and start() spawns them and gives null on failure, so each test stops at
 * ASSERT_TRUE(child). Tests that leave a child sleeping kill it and wait on it before they return.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/crypto.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process_info.h"
#include "platform/test_helpers.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace tarnel::platform {
namespace {

namespace fs = std::filesystem;
using testing::childPath;
using testing::TempDir;
using testing::toPath;

// A copy of the helper program under another name in `dir`.
std::string copyOfChild(const TempDir& dir, const std::string& name) {
  // copy_file with default options fails if the target exists, so each name can be used only once
  // per directory; exeSuffix() keeps the copy runnable under the platform's naming.
  std::string copy = joinPath(dir.path(), name + exeSuffix());
  fs::copy_file(toPath(childPath()), toPath(copy));
  return copy;
}

// Everything a child wrote to its output pipe, chunk by chunk.
struct Output {
  // Guards both fields: the sink runs on the pipe-reading thread while a test thread may read
  // them, as the tied-child test does while polling.
  std::mutex mu;
  std::string text;
  std::vector<size_t> chunkSizes;

  // The callback captures this, so the Output must outlive every call the child's reader makes;
  // each call appends the chunk and records its size for the large-output test.
  std::function<void(std::string_view)> sink() {
    return [this](std::string_view chunk) {
      std::lock_guard lock(mu);
      text += chunk;
      chunkSizes.push_back(chunk.size());
    };
  }
};

// Each pair of hex digits becomes one byte, e.g. "4162" gives "Ab"; an odd trailing digit is
// dropped by the i + 1 bound.
std::string fromHex(std::string_view hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// The child's hex lines (a Windows C runtime writes "\r\n"), decoded.
std::vector<std::string> decodeLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Only text up to the last newline is decoded, so a line still being written yields nothing yet;
  // the tied-child poll waits until a whole line has arrived.
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    std::string_view line(text.data() + start, end - start);
    // Drops one carriage return, so "6869\r\n" and "6869\n" both decode to "hi".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(fromHex(line));
  }
  return lines;
}

// ASSERT_* cannot be used in a function that returns a value, so the failure is reported with
// EXPECT and the caller asserts on the null pointer.
std::unique_ptr<Process> start(SpawnOptions options) {
  auto process = spawn(options);
  EXPECT_TRUE(process.ok()) << (process.ok() ? "" : process.error().text());
  return process.ok() ? std::move(*process) : nullptr;
}

// With no Output given, onOutput stays empty and nothing reads the child's streams.
SpawnOptions childRunning(std::vector<std::string> script, Output* output = nullptr) {
  SpawnOptions options;
  options.program = childPath();
  options.args = std::move(script);
  options.hidden = true;
  if (output) options.onOutput = output->sink();
  return options;
}

// What a forced kill looks like to wait(): an exit code on Windows, a signal here.
void expectKilled(const Result<int>& waited) {
#ifdef _WIN32
  // Here kill() and killByImageName end the process with TerminateProcess and code 1, so wait()
  // succeeds with 1.
  ASSERT_TRUE(waited.ok()) << waited.error().text();
  EXPECT_EQ(*waited, 1);
#else
  // A child ended by a signal makes wait() fail, and the error text names the signal.
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().text(), "signal: killed");
#endif
}

TEST(Process, OddArgumentsArriveUnchanged) {
  // Each entry covers a quoting rule: empty and blank arguments, embedded quotes, backslashes
  // before a quote or at the end, UNC-like paths, non-ASCII text and a newline, all of which must
  // come back byte for byte.
  const std::vector<std::string> args = {
      "",         "plain", "two words",  "tab\there",           "quote\"inside",
      "\"",       "\"\"",  "trailing\\", "\\\\server\\share\\", "a\\\\\"b",
      "a\\b c\\", "  ",    "中文 参数",  "new\nline",           "-flag=x y",
  };
  // The directory name has spaces and non-ASCII characters, so the copied program's path does too.
  TempDir dir("tarnel 进程 test");
  // Also a program whose own path has spaces and non-ASCII characters.
  for (const std::string& program : {childPath(), copyOfChild(dir, "child copy 副本")}) {
    Output output;
    SpawnOptions options = childRunning({"args"}, &output);
    options.program = program;
    // The "args" command comes first; the child then echoes each later argument as one hex line.
    options.args.insert(options.args.end(), args.begin(), args.end());
    auto child = start(options);
    ASSERT_TRUE(child);
    auto waited = child->wait();
    ASSERT_TRUE(waited.ok()) << waited.error().text();
    EXPECT_EQ(*waited, 0) << program << "\n" << output.text;
    EXPECT_EQ(decodeLines(output.text), args) << program;
  }
}

TEST(Process, OnePipeCarriesBothStreamsAndWaitGivesTheExitCode) {
  Output output;
  auto child = start(
      childRunning({"out", "to stdout;", "err", "to stderr;", "out", "stdout again", "exit", "3"}, &output));
  ASSERT_TRUE(child);
  auto waited = child->wait();
  ASSERT_TRUE(waited.ok()) << waited.error().text();
  EXPECT_EQ(*waited, 3);
  // wait() returns only after the output has been delivered.
  EXPECT_EQ(output.text, "to stdout;to stderr;stdout again");
}

TEST(Process, ExitNowEndsWithTheCodeWhileOtherThreadsRun) {
  Output output;
  // The "out after" command follows exit-now, so seeing only "before" shows the child ended at
  // that point.
  auto child = start(childRunning({"out", "before", "exit-now", "7", "out", "after"}, &output));
  ASSERT_TRUE(child);
  auto waited = child->wait();
  ASSERT_TRUE(waited.ok()) << waited.error().text();
  EXPECT_EQ(*waited, 7);
  EXPECT_EQ(output.text, "before");
}

TEST(Process, OutputFileGetsBothStreamsAppended) {
  TempDir dir("tarnel-output-file");
  const std::string log = joinPath(dir.path(), "日志.log");
  // A file that already has content shows the children append rather than truncate.
  ASSERT_TRUE(writeFile(log, "earlier run\n", 0644).ok());
  for (const char* run : {"first;", "second;"}) {
    SpawnOptions options = childRunning({"out", run, "err", "to stderr;"});
    // No onOutput is set, so outputFile takes both streams even though the child is detached.
    options.detached = true;
    options.outputFile = log;
    auto child = start(options);
    ASSERT_TRUE(child);
    ASSERT_TRUE(child->wait().ok());
  }
  EXPECT_EQ(readFile(log)->bytes, "earlier run\nfirst;to stderr;second;to stderr;");

  // A file that cannot be opened is an error, not a child writing nowhere.
  SpawnOptions nowhere = childRunning({"out", "x"});
  // The parent directory does not exist, so opening the file fails and spawn reports it as an
  // error.
  nowhere.outputFile = joinPath(joinPath(dir.path(), "missing"), "x.log");
  EXPECT_FALSE(spawn(nowhere).ok());
}

TEST(Process, LargeOutputArrivesCompleteInChunksOfAtMost32KiB) {
  Output output;
  // 300000 bytes exceed nine chunks of 32768 (294912), so at least ten reads are needed, each no
  // larger than the reader's buffer.
  auto child = start(childRunning({"big", "300000"}, &output));
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait().ok());
  EXPECT_EQ(output.text, std::string(300000, 'x'));
  EXPECT_GE(output.chunkSizes.size(), 10u);
  EXPECT_LE(*std::max_element(output.chunkSizes.begin(), output.chunkSizes.end()), 32u * 1024);
}

TEST(Process, KillEndsASleepingChildWhileAnotherThreadWaits) {
  Output output;
  auto child = start(childRunning({"out", "started", "sleep"}, &output));
  ASSERT_TRUE(child);
  // The pid is kept so liveness can be checked after the child has been waited on and killed.
  int pid = child->pid();
  EXPECT_TRUE(processAlive(pid));
  std::optional<Result<int>> waited;
  // Checks that kill() works while another thread is blocked in wait().
  std::thread waiter([&] { waited = child->wait(); });
  EXPECT_TRUE(child->kill().ok());
  waiter.join();
  expectKilled(*waited);
  EXPECT_FALSE(processAlive(pid));
  // Killing an ended child is harmless and says so.
  EXPECT_FALSE(child->kill().ok());
}

TEST(Process, StartFailureNamesTheProgram) {
  // A path in the temporary directory that does not exist; the error text must contain the path.
  std::string missing = joinPath(tempDir(), std::string("no-such-program-9f3c") + exeSuffix());
  SpawnOptions options = childRunning({});
  options.program = missing;
  auto failed = spawn(options);
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().text().find(missing), std::string::npos) << failed.error().text();
  auto failedRun = runAndWait(missing, {});
  EXPECT_FALSE(failedRun.ok());
}

TEST(Process, RunAndWaitGivesTheExitCode) {
  // No onOutput is passed, so only the exit code is observed.
  auto code = runAndWait(childPath(), {"out", "nobody reads this", "exit", "7"});
  ASSERT_TRUE(code.ok()) << code.error().text();
  EXPECT_EQ(*code, 7);
}

TEST(Process, ChildStartsInTheGivenWorkingDirectory) {
  TempDir dir("tarnel 工作 dir");
  Output output;
  SpawnOptions options = childRunning({"cwd"}, &output);
  // The "cwd" command reports the child's directory as one hex line; the name has spaces and
  // non-ASCII characters.
  options.workingDir = dir.path();
  auto child = start(options);
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait().ok());
  auto lines = decodeLines(output.text);
  ASSERT_EQ(lines.size(), 1u) << output.text;
  // equivalent compares the directories themselves, so another spelling of the same path still
  // passes.
  EXPECT_TRUE(fs::equivalent(toPath(lines[0]), toPath(dir.path()))) << lines[0];
}

TEST(Process, DetachedChildRunsOnItsOwn) {
  SpawnOptions options = childRunning({"sleep"});
  options.detached = true;
  auto child = start(options);
  ASSERT_TRUE(child);
  EXPECT_TRUE(processAlive(child->pid()));
#ifndef _WIN32
  // getsid equal to the pid means the child leads a new session of its own.
  EXPECT_EQ(getsid(child->pid()), child->pid());  // a session of its own
#endif
  ASSERT_TRUE(child->kill().ok());
  expectKilled(child->wait());
}

// What a soak reads of the daemon it watches: its figures, and the engine it started.
TEST(Process, ItsChildrenAndUsageCanBeReadUntilItEnds) {
  auto child = start(childRunning({"sleep"}));
  ASSERT_TRUE(child);
  auto isChild = [&] {
    auto children = childProcesses(currentProcessId());
    return std::any_of(children.begin(), children.end(), [&](const ChildProcess& c) {
      return c.pid == child->pid() && c.name.starts_with("platform_test");
    });
  };
  EXPECT_TRUE(isChild());
  auto usage = processUsage(child->pid());
  ASSERT_TRUE(usage.ok()) << usage.error().text();
  // A live process has resident memory, at least one thread and at least one handle.
  EXPECT_GT(usage->residentBytes, 0);
  EXPECT_GE(usage->threads, 1);
  EXPECT_GE(usage->handles, 1);

  ASSERT_TRUE(child->kill().ok());
  expectKilled(child->wait());
  // After wait() the child is no longer listed among this process's children.
  EXPECT_FALSE(isChild());
}

TEST(Process, KillByImageNameEndsEveryProcessOfThatNameAndNoOther) {
  TempDir dir("tarnel-kill");
  // A random suffix makes the image name unique, so the kill reaches only the two copies started
  // here.
  std::string name = "tarnel-victim-" + sha256Hex(randomBytes(8)).substr(0, 8);
  std::string victim = copyOfChild(dir, name);
  SpawnOptions victimOptions = childRunning({"sleep"});
  victimOptions.program = victim;
  auto first = start(victimOptions);
  auto second = start(victimOptions);
  auto bystander = start(childRunning({"sleep"}));
  ASSERT_TRUE(first && second && bystander);

  // The name is matched with its executable suffix.
  std::string image = name + exeSuffix();
#ifdef _WIN32
  // Image names compare without regard to case on Windows.
  std::transform(image.begin(), image.end(), image.begin(), [](unsigned char c) { return std::toupper(c); });
#endif
  killByImageName(image);
  expectKilled(first->wait());
  expectKilled(second->wait());
  // The bystander runs the helper under its own name, so it must survive.
  EXPECT_TRUE(processAlive(bystander->pid()));
  ASSERT_TRUE(bystander->kill().ok());
  expectKilled(bystander->wait());
}

TEST(Process, UserProcessesListOursWithTheirImagesAndParent) {
  TempDir dir("tarnel-listed");
  const std::string copy = copyOfChild(dir, "tarnel-listed");
  SpawnOptions options = childRunning({"sleep"});
  options.program = copy;
  auto child = start(options);
  ASSERT_TRUE(child);
  auto listed = [&]() -> std::optional<UserProcess> {
    for (const UserProcess& p : userProcesses()) {
      if (p.pid == child->pid()) return p;
    }
    return std::nullopt;
  };
  auto seen = listed();
  ASSERT_TRUE(seen.has_value());
  // The listing carries the parent id and the full image path, compared as files.
  EXPECT_EQ(seen->parentPid, currentProcessId());
  EXPECT_TRUE(fs::equivalent(toPath(seen->image), toPath(copy))) << seen->image;
  // userProcesses leaves out the calling process itself.
  for (const UserProcess& p : userProcesses()) EXPECT_NE(p.pid, currentProcessId()) << "never this process";
  ASSERT_TRUE(child->kill().ok());
  expectKilled(child->wait());
  EXPECT_FALSE(listed().has_value());
}

// A child that passed its output on to a process that outlives it: the wait ends
// with the child, after what the child wrote has been read, not with the heir.
TEST(Process, WaitEndsWithTheChildWhenAnHeirKeepsItsOutputOpen) {
  Output output;
  auto parent = start(childRunning({"spawn-heir", "out", "last words"}, &output));
  ASSERT_TRUE(parent);
  auto waited = parent->wait();
  ASSERT_TRUE(waited.ok()) << waited.error().text();
  EXPECT_EQ(*waited, 0);
  std::lock_guard lock(output.mu);
  EXPECT_NE(output.text.find("last words"), std::string::npos) << output.text;
  // Everything before "last words" is the heir's pid as one hex line.
  std::vector<std::string> lines = decodeLines(output.text.substr(0, output.text.find("last words")));
  ASSERT_EQ(lines.size(), 1u) << output.text;
  const int heir = std::stoi(lines[0]);
  EXPECT_TRUE(processAlive(heir));
  // The heir is still running after wait() returned, so the test ends it itself.
  EXPECT_TRUE(killProcess(heir).ok());
}

// A child that ends with us ends also when we are killed, with no chance to clean up.
TEST(Process, ATiedChildEndsWhenItsParentIsKilled) {
  Output output;
  auto parent = start(childRunning({"spawn-tied", "sleep"}, &output));
  ASSERT_TRUE(parent);
  std::vector<std::string> lines;
  // Polls up to 600 × 50 ms = 30 s for the tied child's pid, holding the mutex only while
  // decoding.
  for (int i = 0; i < 600 && lines.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::lock_guard lock(output.mu);
    lines = decodeLines(output.text);
  }
  ASSERT_EQ(lines.size(), 1u) << output.text;
  const int tied = std::stoi(lines[0]);
  EXPECT_TRUE(processAlive(tied));
  ASSERT_TRUE(parent->kill().ok());
  expectKilled(parent->wait());
  bool ended = false;
  // The tied child may end some time after its parent does, so liveness is polled for up to 30 s.
  for (int i = 0; i < 600 && !ended; ++i) {
    ended = !processAlive(tied);
    if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(ended);
  // Ends a surviving tied child so no process outlives the test.
  if (!ended) (void)killProcess(tied);
}

#ifndef _WIN32
// Descriptors we opened without close-on-exec (a library's sockets, say) must not
// reach a child: an engine holding our listening socket would keep its port.
TEST(Process, AChildInheritsOnlyItsStandardDescriptors) {
  // The socket is opened without close-on-exec; the "fds" command lists the child's open
  // descriptors, and only 0, 1 and 2 may appear.
  int leaky = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(leaky, 0);
  Output output;
  auto child = start(childRunning({"fds"}, &output));
  ASSERT_TRUE(child);
  ASSERT_TRUE(child->wait().ok());
  ::close(leaky);
  EXPECT_EQ(decodeLines(output.text), (std::vector<std::string>{"0", "1", "2"})) << output.text;
}
#endif

TEST(Process, NoProcessHasIdZeroOrBelow) {
  // Ids of zero or below never name a single process, so processAlive must give false for them.
  EXPECT_FALSE(processAlive(0));
  EXPECT_FALSE(processAlive(-1));
}

}  // namespace
}  // namespace tarnel::platform
