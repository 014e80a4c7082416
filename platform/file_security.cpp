// The reading of a mandatory label as SDDL, shared by every platform (and tested on all).
#include <cstdlib>
#include <vector>

#include "platform/file_security.h"

namespace tarnel::platform {

namespace {

// The ';'-separated fields of one ACE's text.
std::vector<std::string_view> fieldsOf(std::string_view ace) {
  std::vector<std::string_view> fields;
  for (;;) {
    const size_t semicolon = ace.find(';');
    fields.push_back(ace.substr(0, semicolon));
    if (semicolon == std::string_view::npos) return fields;
    ace.remove_prefix(semicolon + 1);
  }
}

// Whether a run of two-letter SDDL codes ("OICIID", "NRNW") holds `code`.
bool holdsCode(std::string_view codes, std::string_view code) {
  for (size_t at = 0; at + 2 <= codes.size(); at += 2) {
    if (codes.substr(at, 2) == code) return true;
  }
  return false;
}

// The policy bits of a label's rights: "NRNWNX" or a number ("0x7"), as a system may print it.
unsigned policyOf(std::string_view rights) {
  if (rights.starts_with("0x") || rights.starts_with("0X")) {
    return static_cast<unsigned>(std::strtoul(std::string(rights.substr(2)).c_str(), nullptr, 16));
  }
  unsigned bits = 0;
  if (holdsCode(rights, "NW")) bits |= 1;
  if (holdsCode(rights, "NR")) bits |= 2;
  if (holdsCode(rights, "NX")) bits |= 4;
  return bits;
}

}  // namespace

bool keepsLowerIntegrityOut(std::string_view labelSddl) {
  const size_t sacl = labelSddl.find("S:");
  if (sacl == std::string_view::npos) return false;
  labelSddl.remove_prefix(sacl + 2);
  // Windows heeds the first label entry only.
  std::vector<std::string_view> fields;
  while (fields.empty() || fields[0] != "ML") {
    const size_t open = labelSddl.find('('), close = labelSddl.find(')', open);
    if (open == std::string_view::npos || close == std::string_view::npos) return false;
    fields = fieldsOf(labelSddl.substr(open + 1, close - open - 1));
    labelSddl.remove_prefix(close + 1);
  }
  if (fields.size() < 6) return false;
  const std::string_view flags = fields[1];
  // On the folder itself (no IO) and on everything made below it, however deep (no NP).
  const bool everywhereBelow = holdsCode(flags, "OI") && holdsCode(flags, "CI") && !holdsCode(flags, "NP");
  if (!everywhereBelow || holdsCode(flags, "IO")) return false;
  constexpr unsigned kNoWriteReadExecuteUp = 7;
  return (policyOf(fields[2]) & kNoWriteReadExecuteUp) == kNoWriteReadExecuteUp &&
         (fields[5] == "ME" || fields[5] == "S-1-16-8192");
}

}  // namespace tarnel::platform
