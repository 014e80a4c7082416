// Putting the payload's files in place as one step, so that a full disk or a file
// held past the retries never leaves a mix of new, old and truncated programs.
#include "client/programs/programs.h"
#include "base/strings.h"
#include "installer/install.h"
#include "installer/install_files.h"
#include "installer/retry.h"
#include "installer/texts.h"
#include "platform/paths.h"

namespace tarnel::installer {

namespace {
using namespace std::chrono_literals;
// How long a new GUI must keep running to count as started.
constexpr auto kGuiSettles = 2000ms;
constexpr auto kGuiCheckEvery = 200ms;
}  // namespace

Status Installer::placeFiles(const std::string& dir) {
  placed_.clear();
  listWritten_ = false;
  stopped_ = {};
  auto archive = ZipArchive::open(payload_);
  if (!archive) return archive.error().wrap(texts::kPayloadBroken);
  // Refused before anything was stopped or written.
  if (Status clean = checkNothingForeign(dir, *archive); !clean) return clean;
  if (Status ours = checkFolderIsOurs(dir); !ours) return ours;
  stopped_ = stopClients(dir);
  auto failed = [&](Status why) {
    rollBack(dir);
    return why;
  };
  if (Status made = machine_.createDirectories(dir); !made) return failed(made);
  if (Status kept = protectFolder(dir); !kept) return failed(kept);

  // First every new file beside its old one, read back whole: nothing old is touched yet.
  std::vector<std::pair<std::string, std::string>> staged;  // final path, staged path
  auto dropStaged = [&] {
    for (const auto& [path, stage] : staged) machine_.removeFile(stage);
  };
  for (const ZipEntry& entry : archive->entries()) {
    if (entry.directory) continue;
    const std::string path = entryPath(dir, entry.name);
    if (entry.name.find('/') != std::string::npos) {
      if (Status made = machine_.createDirectories(platform::dirName(path)); !made) {
        dropStaged();
        return failed(made);
      }
    }
    const std::string stage = path + kStagedSuffix;
    staged.emplace_back(path, stage);
    if (Status written = writeWithRetry(stage, *archive, entry); !written) {
      dropStaged();
      return failed(written);
    }
    auto back = machine_.readFile(stage);
    auto expected = archive->read(entry);
    if (!back || !expected || *back != *expected) {
      dropStaged();
      return failed(Error(strprintf(texts::kWriteFailed, baseName(path).c_str(), texts::kReadBackDiffers)));
    }
  }

  // Then the swap, by renames only.
  for (const auto& [path, stage] : staged) {
    Placed placed{path, machine_.fileExists(path)};
    if (placed.hadOld) {
      if (Status aside = renameWithRetry(path, path + kOldSuffix); !aside) {
        dropStaged();
        return failed(aside);
      }
    }
    placed_.push_back(placed);
    if (Status in = renameWithRetry(stage, path); !in) {
      dropStaged();
      return failed(in);
    }
  }
  // The list changes with the files, and is put back with them.
  const std::string list = platform::joinPath(dir, kFileList);
  auto before = machine_.readFile(list);
  listBefore_ = before ? std::optional<std::string>(*before) : std::nullopt;
  listWritten_ = true;
  if (Status listed = writeFileList(dir, *archive); !listed) return failed(listed);
  return {};
}

void Installer::rollBack(const std::string& dir) {
  // Newest first, so each old file returns to a name that is free again.
  for (auto it = placed_.rbegin(); it != placed_.rend(); ++it) {
    if (it->hadOld) {
      (void)renameWithRetry(it->path + kOldSuffix, it->path);
    } else {
      machine_.removeFile(it->path);
    }
  }
  placed_.clear();
  if (listWritten_) {
    const std::string list = platform::joinPath(dir, kFileList);
    if (listBefore_) {
      (void)machine_.writeFile(list, *listBefore_, 0644);
    } else {
      machine_.removeFile(list);
    }
    listWritten_ = false;
  }
  restart(dir);
}

void Installer::commit() {
  for (const Placed& placed : placed_) {
    if (placed.hadOld) machine_.removeFile(placed.path + kOldSuffix);
  }
  placed_.clear();
  listWritten_ = false;
}

Status Installer::renameWithRetry(const std::string& from, const std::string& to) {
  Status renamed = retry(machine_, kFileAttempts, kBetweenFileAttempts, [&] { return machine_.renameFile(from, to); });
  if (renamed) return {};
  return Error(strprintf(texts::kWriteFailed, fileNameShown(to).c_str(), renamed.error().text().c_str()));
}

Status Installer::upgrade(const std::string& dir, bool noShortcuts, bool noRegistry) {
  // Before anything is stopped: the installed version must run on untouched.
  if (Status notOlder = checkNotOlderThanInstalled(); !notOlder) return notOlder;
  if (Status placed = placeFiles(dir); !placed) return placed;
  // The old files stay until the new GUI proves to start.
  auto gui = machine_.start(platform::joinPath(dir, programs::windowsFileOf(programs::kGui)), false);
  Status started = gui ? Status() : Status(gui.error());
  for (auto waited = 0ms; started && waited < kGuiSettles; waited += kGuiCheckEvery) {
    machine_.sleep(kGuiCheckEvery);
    if (!machine_.running(*gui)) started = Error(texts::kNewGuiEnded);
  }
  if (!started) {
    // What the new GUI may have started goes too, before the old files come back.
    (void)stopClients(dir);
    rollBack(dir);
    return started.error().wrap(texts::kNewGuiFailed);
  }
  commit();
  finish(dir, noShortcuts, noRegistry);
  return {};
}

}  // namespace tarnel::installer
