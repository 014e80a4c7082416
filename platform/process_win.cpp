#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/env.h"
#include "platform/process.h"
#include "platform/win_handle.h"
#include "platform/win_text.h"

namespace tarnel::platform {
namespace {

constexpr DWORD kChunkSize = 32 * 1024;

// Quotes one argument so that CommandLineToArgvW (and the C runtime) give it
// back unchanged: backslashes count only in front of a quote or the closing quote.
std::wstring quoteArgument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring quoted = L"\"";
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < arg.size() && arg[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == arg.size()) {
      quoted.append(backslashes * 2, L'\\');
      break;
    }
    quoted.append(arg[i] == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    quoted += arg[i];
  }
  quoted += L'"';
  return quoted;
}

std::wstring commandLine(const std::string& program, const std::vector<std::string>& args) {
  // The program name is parsed differently (up to the closing quote, no
  // escapes); a Windows path cannot hold a quote, so plain quotes suffice.
  std::wstring line = L"\"" + widen(program) + L"\"";
  for (const std::string& arg : args) line += L" " + quoteArgument(widen(arg));
  return line;
}

// A path is used as given; a bare name ("taskkill") is looked up in PATH only,
// never in the working directory.
Result<std::wstring> resolveProgram(const std::string& program) {
  std::wstring wide = widen(program);
  if (wide.find_first_of(L"\\/:") != std::wstring::npos) return wide;
  std::wstring path = widen(getEnv("PATH").value_or(""));
  std::wstring found(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = path.empty() ? 0
                           : SearchPathW(path.c_str(), wide.c_str(), L".exe",
                                         static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (n == 0) return Error("start " + program + ": executable file not found in %PATH%");
    if (n < found.size()) {
      found.resize(n);
      return found;
    }
    found.resize(n);
  }
}

// The child's end of SpawnOptions::outputFile: every write goes to the end.
Result<WinHandle> openAppending(const std::string& path) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  WinHandle file(CreateFileW(widen(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable, OPEN_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return lastWindowsError("open " + path);
  return file;
}

Result<WinHandle> openNullDevice() {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  WinHandle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nul) return lastWindowsError("open NUL");
  return nul;
}

// An inheritable duplicate of one of our standard handles, or none.
WinHandle inheritableCopy(DWORD which) {
  HANDLE original = GetStdHandle(which);
  HANDLE copy = nullptr;
  if (isNoHandle(original)) return WinHandle();
  if (!DuplicateHandle(GetCurrentProcess(), original, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return WinHandle();
  }
  return WinHandle(copy);
}

// The child's attribute list: a PROC_THREAD_ATTRIBUTE_HANDLE_LIST naming the only
// handles it inherits, so that it never holds a pipe or file of ours that another
// thread just opened, and, given a job, a PROC_THREAD_ATTRIBUTE_JOB_LIST that makes
// it start inside that job.
class ChildAttributes {
 public:
  ChildAttributes(std::vector<HANDLE> handles, HANDLE job) : handles_(std::move(handles)), job_(job) {}
  ~ChildAttributes() {
    if (initialised_) DeleteProcThreadAttributeList(list());
  }
  ChildAttributes(const ChildAttributes&) = delete;
  ChildAttributes& operator=(const ChildAttributes&) = delete;

  Result<LPPROC_THREAD_ATTRIBUTE_LIST> build() {
    const DWORD count = job_ ? 2 : 1;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    storage_.resize(size);
    if (!InitializeProcThreadAttributeList(list(), count, 0, &size)) {
      return lastWindowsError("attribute list");
    }
    initialised_ = true;
    if (!UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return lastWindowsError("attribute list");
    }
    if (job_ && !UpdateProcThreadAttribute(list(), 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job_, sizeof job_, nullptr,
                                           nullptr)) {
      return lastWindowsError("attribute list");
    }
    return list();
  }

 private:
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

  std::vector<HANDLE> handles_;
  HANDLE job_;
  std::vector<char> storage_;
  bool initialised_ = false;
};

// The job of the children that end with us. It is never closed by us: the system closes
// it when we end, and then kills what is in it.
HANDLE endingJob() {
  static HANDLE job = [] {
    WinHandle created(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!created ||
        !SetInformationJobObject(created.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
      return HANDLE(nullptr);
    }
    return created.release();
  }();
  return job;
}

// Reads a child's output pipe on a thread of its own and hands on every chunk.
class OutputReader {
 public:
  static Result<std::unique_ptr<OutputReader>> start(WinHandle pipe,
                                                     std::function<void(std::string_view)> onOutput) {
    std::unique_ptr<OutputReader> reader(new OutputReader(std::move(pipe), std::move(onOutput)));
    reader->thread_ = WinHandle(CreateThread(nullptr, 0, run, reader.get(), 0, nullptr));
    if (!reader->thread_) return lastWindowsError("output reader");
    return reader;
  }

  ~OutputReader() { finish(INFINITE); }

  // Waits until the pipe has ended, for at most `drainMs`, then cancels the read.
  // The pipe ends once the child and everything it passed the pipe on to have closed
  // it; something that outlives the child with a copy (a console host started with
  // the child's handles, say) would keep it open for good.
  void finish(DWORD drainMs) {
    if (!thread_) return;
    while (WaitForSingleObject(thread_.get(), drainMs) == WAIT_TIMEOUT) {
      CancelSynchronousIo(thread_.get());
      drainMs = 50;  // the cancel may have come between two reads
    }
    thread_.close();
  }

 private:
  OutputReader(WinHandle pipe, std::function<void(std::string_view)> onOutput)
      : pipe_(std::move(pipe)), onOutput_(std::move(onOutput)) {}

  static DWORD WINAPI run(void* self) {
    auto& reader = *static_cast<OutputReader*>(self);
    std::string buffer(kChunkSize, '\0');
    DWORD n = 0;
    // Ends with ERROR_BROKEN_PIPE at the end, or ERROR_OPERATION_ABORTED when cancelled.
    while (ReadFile(reader.pipe_.get(), buffer.data(), kChunkSize, &n, nullptr) && n > 0) {
      reader.onOutput_(std::string_view(buffer.data(), n));
    }
    return 0;
  }

  WinHandle pipe_;
  std::function<void(std::string_view)> onOutput_;
  WinHandle thread_;
};

// What a child has written before it ended is in the pipe already: reading it
// takes far less than this.
constexpr DWORD kDrainAfterExitMs = 1000;

class WinProcess : public Process {
 public:
  WinProcess(WinHandle process, DWORD pid, std::unique_ptr<OutputReader> reader)
      : process_(std::move(process)), pid_(pid), reader_(std::move(reader)) {}

  int pid() const override { return static_cast<int>(pid_); }

  Result<int> wait() override {
    if (WaitForSingleObject(process_.get(), INFINITE) != WAIT_OBJECT_0) return lastWindowsError("wait");
    if (reader_) reader_->finish(kDrainAfterExitMs);
    DWORD code = 0;
    if (!GetExitCodeProcess(process_.get(), &code)) return lastWindowsError("wait");
    return static_cast<int>(code);
  }

  // Our process handle stays open until destruction, so the id cannot be
  // reused under us and no lock is needed.
  Status kill() override {
    // Asked first: TerminateProcess on an ended process may report success.
    if (WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return Error("process already finished");
    if (!TerminateProcess(process_.get(), 1)) return lastWindowsError("kill");
    return {};
  }

 private:
  WinHandle process_;
  DWORD pid_;
  std::unique_ptr<OutputReader> reader_;
};

}  // namespace

Result<std::unique_ptr<Process>> spawn(const SpawnOptions& options) {
  auto application = resolveProgram(options.program);
  if (!application) return application.error();
  std::wstring line = commandLine(options.program, options.args);

  // The child's standard handles: the output pipe, a file, the null device, or copies of ours.
  WinHandle pipeRead, pipeWrite, nul, in, out, err, file;
  const bool toFile = !options.onOutput && !options.outputFile.empty();
  if (options.onOutput || toFile || options.hidden || options.detached) {
    auto opened = openNullDevice();
    if (!opened) return opened.error();
    nul = std::move(*opened);
  }
  HANDLE stdIn = nul.get(), stdOut = nul.get(), stdErr = nul.get();
  if (options.onOutput) {
    HANDLE r = nullptr, w = nullptr;
    if (!CreatePipe(&r, &w, nullptr, 0)) return lastWindowsError("pipe");
    pipeRead = WinHandle(r);
    pipeWrite = WinHandle(w);
    SetHandleInformation(w, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    stdOut = stdErr = w;  // one pipe for both streams, in the order they were written
  } else if (toFile) {
    auto opened = openAppending(options.outputFile);
    if (!opened) return opened.error();
    file = std::move(*opened);
    stdOut = stdErr = file.get();
  } else if (!options.hidden && !options.detached) {
    in = inheritableCopy(STD_INPUT_HANDLE);
    out = inheritableCopy(STD_OUTPUT_HANDLE);
    err = inheritableCopy(STD_ERROR_HANDLE);
    if (!in || !out || !err) {
      auto opened = openNullDevice();
      if (!opened) return opened.error();
      nul = std::move(*opened);
    }
    stdIn = in ? in.get() : nul.get();
    stdOut = out ? out.get() : nul.get();
    stdErr = err ? err.get() : nul.get();
  }
  std::vector<HANDLE> inherited;
  for (HANDLE h : {stdIn, stdOut, stdErr}) {
    if (std::find(inherited.begin(), inherited.end(), h) == inherited.end()) inherited.push_back(h);
  }
  // A child that ends with us starts inside the job: created first and put in after,
  // it would outlive us if we were killed in between.
  ChildAttributes childAttributes(inherited, options.endsWithUs ? endingJob() : nullptr);
  auto attributes = childAttributes.build();
  if (!attributes) return attributes.error();

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = stdIn;
  startup.StartupInfo.hStdOutput = stdOut;
  startup.StartupInfo.hStdError = stdErr;
  startup.lpAttributeList = *attributes;
  DWORD flags = EXTENDED_STARTUPINFO_PRESENT;
  if (options.hidden) {
    // No console of its own and, should it open a window, not shown.
    startup.StartupInfo.dwFlags |= STARTF_USESHOWWINDOW;
    startup.StartupInfo.wShowWindow = SW_HIDE;
    flags |= CREATE_NO_WINDOW;
  }
  // Not attached to our console and not in our process group, so our console's
  // Ctrl+C and closing it do not reach the child.
  if (options.detached) flags |= DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
  std::wstring workingDir = widen(options.workingDir);

  PROCESS_INFORMATION info{};
  if (!CreateProcessW(application->c_str(), line.data(), nullptr, nullptr, TRUE, flags, nullptr,
                      workingDir.empty() ? nullptr : workingDir.c_str(), &startup.StartupInfo, &info)) {
    return lastWindowsError("start " + options.program);
  }
  CloseHandle(info.hThread);
  WinHandle process(info.hProcess);
  std::unique_ptr<OutputReader> reader;
  if (pipeRead) {
    auto started = OutputReader::start(std::move(pipeRead), options.onOutput);
    if (!started) {
      // Nobody would read its output, so it would block on its first full pipe.
      TerminateProcess(process.get(), 1);
      return started.error();
    }
    reader = std::move(*started);
  }
  // pipeWrite, nul and the copies close on return: the child has its own now.
  return std::unique_ptr<Process>(new WinProcess(std::move(process), info.dwProcessId, std::move(reader)));
}

void killByImageName(const std::string& imageName) {
  WinHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return;
  std::wstring wanted = widen(imageName);
  DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == self) continue;
    if (CompareStringOrdinal(entry.szExeFile, -1, wanted.c_str(), -1, TRUE) != CSTR_EQUAL) continue;
    // Processes we may not end are skipped, as taskkill reports and skips them.
    WinHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID));
    // TerminateProcess only starts the end: until it is over, the process may still
    // start others and holds its files and ports.
    if (process && TerminateProcess(process.get(), 1)) WaitForSingleObject(process.get(), 10000);
  }
}

bool processAlive(int pid) {
  if (pid <= 0) return false;
  WinHandle process(OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
  // Access denied: it exists, it is just not ours.
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

}  // namespace tarnel::platform

namespace tarnel::platform {

Status killProcess(int pid) {
  WinHandle process(OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
  if (!process || !TerminateProcess(process.get(), 1)) {
    return lastWindowsError("kill " + std::to_string(pid));
  }
  return {};
}

void exitNow(int code) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  ExitProcess(static_cast<UINT>(code));  // not reached: TerminateProcess of ourselves does not return
}

}  // namespace tarnel::platform
