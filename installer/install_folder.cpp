// Whose the install folder is and where it really lies: an existing folder, or anything
// in it, that another user owns is refused (that user could replace a program that then
// runs as this user); outside the user's profile, judged on the folder as the system
// finds it and not as it was typed, the folder and what it holds are closed to others.
#include <algorithm>
#include <cctype>
#include <vector>

#include "base/strings.h"
#include "installer/install.h"
#include "installer/install_folder.h"
#include "installer/texts.h"

namespace tarnel::installer {

namespace {

using platform::FolderEntry;

bool isDriveLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// The length of the part of a normalised path that ".." never climbs above: "C:\",
// "C:", "\\server\share", "\", or nothing for a relative path.
size_t rootLength(std::string_view text) {
  if (text.size() >= 2 && text[1] == ':' && isDriveLetter(text[0])) {
    return text.size() > 2 && text[2] == '\\' ? 3 : 2;
  }
  if (text.starts_with("\\\\")) {
    const size_t server = text.find('\\', 2);
    if (server == std::string_view::npos) return text.size();
    return std::min(text.find('\\', server + 1), text.size());
  }
  return text.starts_with('\\') ? 1 : 0;
}

// Windows drops a single period that ends a piece ("me." is "me"); three or more are a name.
void trimPeriod(std::string& piece) {
  if (piece.size() >= 2 && piece.back() == '.' && piece[piece.size() - 2] != '.') piece.pop_back();
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

std::string normalizedPath(std::string_view path) {
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  if (lowered(text).starts_with("\\\\?\\unc\\")) {
    text = "\\\\" + text.substr(8);
  } else if (text.starts_with("\\\\?\\")) {
    text.erase(0, 4);
  }
  const size_t rootEnd = rootLength(text);
  std::string out = text.substr(0, rootEnd);
  std::vector<std::string> pieces;
  std::string_view rest = std::string_view(text).substr(rootEnd);
  while (!rest.empty()) {
    const size_t end = std::min(rest.find('\\'), rest.size());
    std::string piece(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (piece.empty() || piece == ".") continue;
    if (piece == "..") {
      if (!pieces.empty() && pieces.back() != "..") {
        pieces.pop_back();
      } else if (rootEnd == 0) {
        pieces.push_back(piece);  // a relative path keeps what climbs above its start
      }
      continue;
    }
    trimPeriod(piece);
    pieces.push_back(std::move(piece));
  }
  // The last piece also loses its trailing periods and blanks when the text ended with it.
  if (!pieces.empty() && !text.ends_with('\\') && pieces.back() != "..") {
    std::string& last = pieces.back();
    while (!last.empty() && (last.back() == '.' || last.back() == ' ')) last.pop_back();
    if (last.empty()) pieces.pop_back();
  }
  for (const std::string& piece : pieces) {
    const bool atDriveOnly = out.size() == 2 && out[1] == ':';  // "C:x" is x in C:'s current folder
    if (!out.empty() && out.back() != '\\' && !atDriveOnly) out += '\\';
    out += piece;
  }
  return out;
}

std::string canonicalPath(Machine& machine, const std::string& path) {
  const std::string lexical = normalizedPath(path);
  std::string head = lexical, tail;
  for (;;) {
    if (auto found = machine.finalPath(head)) return normalizedPath(*found + tail);
    const size_t cut = head.rfind('\\');
    if (cut == std::string::npos || cut < rootLength(head)) return lexical;
    tail = head.substr(cut) + tail;
    head.resize(cut);
  }
}

bool isInside(std::string_view path, std::string_view folder) {
  if (folder.empty()) return false;
  const std::string inside = lowered(path), home = lowered(folder);
  if (inside == home) return true;
  return inside.starts_with(home.ends_with('\\') ? home : home + '\\');
}

bool refusedForeignOwner(const Status& outcome) { return !outcome && outcome.error().find<ForeignOwner>(); }

Status Installer::forEachUnder(const std::string& dir,
                               const std::function<Status(const FolderEntry&)>& visit) {
  // A list of folders still to read rather than recursion: no depth can exhaust the stack.
  std::vector<std::string> folders{dir};
  while (!folders.empty()) {
    const std::string folder = std::move(folders.back());
    folders.pop_back();
    auto entries = machine_.folderEntries(folder);
    if (!entries) return entries.error();
    for (const FolderEntry& entry : *entries) {
      if (Status visited = visit(entry); !visited) return visited;
      if (entry.kind == FolderEntry::Kind::kFolder) folders.push_back(entry.path);
    }
  }
  return {};
}

Status Installer::checkFolderIsOurs(const std::string& dir) {
  if (!machine_.fileExists(dir)) return {};  // this install makes it, so it is ours
  auto ours = [this](const std::string& path, const char* foreignText) -> Status {
    auto another = machine_.ownedByAnotherUser(path);
    if (!another) {
      return Error::withDetail(strprintf(texts::kOwnerUnknown, path.c_str(), another.error().text().c_str()),
                               ForeignOwner{path});
    }
    if (*another) return Error::withDetail(strprintf(foreignText, path.c_str()), ForeignOwner{path});
    return {};
  };
  if (Status folder = ours(dir, texts::kForeignFolder); !folder) return folder;
  return forEachUnder(dir, [&](const FolderEntry& entry) { return ours(entry.path, texts::kForeignEntry); });
}

Status Installer::protectFolder(const std::string& dir) {
  if (isInside(canonicalPath(machine_, dir), canonicalPath(machine_, machine_.profileDir()))) return {};
  if (Status closed = machine_.restrictToOwner(dir); !closed) return closed;
  // The folder's new list reaches only what inherits from it: an entry a file carries
  // of its own (another user's right to change it, say) stays until the file gets the
  // same list. A link is left as it is: the list would go to wherever it leads.
  return forEachUnder(dir, [this](const FolderEntry& entry) -> Status {
    if (entry.kind == FolderEntry::Kind::kLink) return {};
    return machine_.restrictToOwner(entry.path);
  });
}

}  // namespace tarnel::installer
