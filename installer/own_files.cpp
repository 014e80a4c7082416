// What in the install folder is ours: the list of the files an install wrote, and the
// refusal to overwrite a file of the same name that some other program put there.
#include <algorithm>
#include <cctype>
#include <set>

#include "base/strings.h"
#include "installer/install.h"
#include "installer/install_files.h"
#include "installer/texts.h"
#include "platform/paths.h"

namespace tarnel::installer {

namespace {

// Names compare as Windows compares them in a folder: letter case aside.
std::string folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The payload's files under their archive names, and what the install writes beside them.
std::vector<std::string> namesWritten(const ZipArchive& archive) {
  std::vector<std::string> names;
  for (const ZipEntry& entry : archive.entries()) {
    if (!entry.directory) names.push_back(entry.name);
  }
  for (const char* own : {"uninstall.ps1", "update.log", "install.log", kFileList}) names.emplace_back(own);
  return names;
}

}  // namespace

Status Installer::checkNothingForeign(const std::string& dir, const ZipArchive& archive) {
  std::set<std::string> ours;
  if (auto list = machine_.readFile(platform::joinPath(dir, kFileList))) {
    for (std::string_view rest = *list; !rest.empty();) {
      const auto end = std::min(rest.find('\n'), rest.size());
      const std::string_view line = trimSpace(rest.substr(0, end));
      if (!line.empty()) ours.insert(folded(line));
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  } else if (machine_.fileExists(platform::joinPath(dir, "uninstall.ps1"))) {
    // An install of ours from before the list: its files are the payload's.
    for (const std::string& name : namesWritten(archive)) ours.insert(folded(name));
  }
  for (const ZipEntry& entry : archive.entries()) {
    if (entry.directory || ours.count(folded(entry.name))) continue;
    const std::string path = entryPath(dir, entry.name);
    if (machine_.fileExists(path)) return Error(strprintf(texts::kNotOurs, path.c_str()));
  }
  return {};
}

Status Installer::writeFileList(const std::string& dir, const ZipArchive& archive) {
  std::string text;
  for (const std::string& name : namesWritten(archive)) text += name + "\r\n";
  return machine_.writeFile(platform::joinPath(dir, kFileList), text, 0644);
}

}  // namespace tarnel::installer
