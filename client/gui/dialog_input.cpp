// The rules the dialogs apply to what the user typed, before anything is sent.
#include <algorithm>
#include <cctype>

#include "base/strings.h"
#include "client/gui/gui.h"
#include "client/gui/texts.h"

namespace tarnel::gui {

namespace {

// Unicode white space as Windows input methods produce it: ASCII blanks, NEL,
// no-break space, the Zs/Zl/Zp separators and the ideographic space.
bool isSpaceRune(char32_t c) {
  switch (c) {
    case ' ': case '\t': case '\n': case '\v': case '\f': case '\r':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// The code point that starts at `s[i]` and its length; a broken sequence counts as one non-space byte.
std::pair<char32_t, std::size_t> runeAt(std::string_view s, std::size_t i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) return {0xFFFD, 1};
  if (n == 1) return {b, 1};
  char32_t c = b & (0xFF >> (n + 1));
  for (std::size_t k = 1; k < n; ++k) {
    unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (t & 0x3F);
  }
  return {c, n};
}

}  // namespace

std::string trimmedInput(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    auto [c, n] = runeAt(text, begin);
    if (!isSpaceRune(c)) break;
    begin += n;
  }
  // Scan forward to find where the trailing white space starts.
  std::size_t end = begin;
  for (std::size_t i = begin; i < text.size();) {
    auto [c, n] = runeAt(text, i);
    i += n;
    if (!isSpaceRune(c)) end = i;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string protoValue(int index) {
  // The web items' texts are not protocol names.
  if (index == 2) return "http";
  if (index == 3) return "https";
  if (index < 0 || index >= int(std::size(texts::kProtoItems))) return "";
  std::string value = texts::kProtoItems[index];
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  return value;
}

std::vector<nodeInfo> offeredNodes(const std::vector<nodeInfo>& nodes) {
  std::vector<nodeInfo> offered;
  for (const nodeInfo& n : nodes) {
    if (n.Status.empty() || equalFold(n.Status, "online")) offered.push_back(n);
  }
  return offered;
}

std::string nodeText(const nodeInfo& node) { return strprintf(texts::kNodeFormat, node.Name.c_str(), node.Host.c_str()); }

Result<tunnelRequest> checkNewTunnel(int protoIndex, int nodeIndex, const std::vector<nodeInfo>& offered,
                                     std::string_view target, std::string_view domain) {
  tunnelRequest request{0, protoValue(protoIndex), trimmedInput(target), trimmedInput(domain)};
  if (request.Target.empty()) return Error(texts::kNeedTarget);
  if ((request.Proto == "http" || request.Proto == "https") && request.Domain.empty()) return Error(texts::kNeedDomain);
  if (nodeIndex < 0 || nodeIndex >= int(offered.size())) return Error(texts::kNeedNode);
  request.NodeID = offered[std::size_t(nodeIndex)].ID;
  return request;
}

Result<tunnelRequest> checkTunnelEdit(const tunnelState& tunnel, std::string_view target, std::string_view domain) {
  tunnelRequest request{0, tunnel.Proto, trimmedInput(target), trimmedInput(domain)};
  if (request.Target.empty()) return Error(texts::kNeedTarget);
  // Compared as stored: the control plane keeps protocols in lower case.
  if ((tunnel.Proto == "http" || tunnel.Proto == "https") && request.Domain.empty()) {
    return Error(texts::kWebNeedsDomain);
  }
  return request;
}

std::string editTitle(const tunnelState& tunnel) { return texts::kEditTitle + tunnel.Name; }

std::string editCaption(const tunnelState& tunnel) {
  return strprintf(texts::kEditCaption, protoLabel(tunnel).c_str(), tunnel.PublicPort);
}

std::string deleteQuestion(const tunnelState& tunnel) {
  return strprintf(texts::kDeleteQuestion, tunnel.Name.c_str(), tunnel.PublicPort);
}

std::optional<std::string> codeAddress(std::string_view account) {
  std::string address = trimmedInput(account);
  if (address.find('@') == std::string::npos) return std::nullopt;
  return address;
}

std::optional<registration> registrationInput(std::string_view account, std::string_view password,
                                              std::string_view code) {
  registration input{trimmedInput(account), std::string(password), trimmedInput(code)};
  if (input.Account.empty() || input.Password.empty()) return std::nullopt;
  return input;
}

}  // namespace tarnel::gui
