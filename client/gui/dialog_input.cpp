// The rules the dialogs apply to what the user typed, before anything is sent.
#include <algorithm>
#include <cctype>

#include "base/strings.h"
#include "client/gui/daemon_records.h"
#include "client/gui/dialog_input.h"
#include "client/gui/remote_api.h"
#include "client/gui/texts.h"
#include "client/gui/view_text.h"

namespace tarnel::gui {

namespace {
// Trims Unicode white space such as U+3000 and U+00A0, not only ASCII spaces, as the dialog tests
// show.
std::string trimmed(std::string_view text) { return std::string(trimUnicodeSpace(text)); }
}  // namespace

// Items 2 and 3 are mapped before the range check; any other item in range gives its list text in
// lower case, so item 0 gives tcp, and -1 or 4 give "".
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
    // An empty status counts as online; case is ignored but spaces are not, so "online " is left
    // out. Offered nodes keep their input order.
    if (n.Status.empty() || equalFold(n.Status, "online")) offered.push_back(n);
  }
  return offered;
}

std::string nodeText(const nodeInfo& node) { return strprintf(texts::kNodeFormat, node.Name.c_str(), node.Host.c_str()); }

Result<tunnelRequest> checkNewTunnel(int protoIndex, int nodeIndex, const std::vector<nodeInfo>& offered,
                                     std::string_view target, std::string_view domain) {
  // NodeID stays 0 until every check passes. The checks run target, then domain, then node, and
  // that order decides which warning a form with several faults shows.
  tunnelRequest request{0, protoValue(protoIndex), trimmed(target), trimmed(domain)};
  if (request.Target.empty()) return Error(texts::kNeedTarget);
  if ((request.Proto == "http" || request.Proto == "https") && request.Domain.empty()) return Error(texts::kNeedDomain);
  if (nodeIndex < 0 || nodeIndex >= int(offered.size())) return Error(texts::kNeedNode);
  request.NodeID = offered[std::size_t(nodeIndex)].ID;
  return request;
}

Result<tunnelRequest> checkTunnelEdit(const tunnelState& tunnel, std::string_view target, std::string_view domain) {
  // The stored protocol is reused and NodeID stays 0; a non-web tunnel may send an empty domain,
  // which clears the domain it had.
  tunnelRequest request{0, tunnel.Proto, trimmed(target), trimmed(domain)};
  if (request.Target.empty()) return Error(texts::kNeedTarget);
  // Compared as stored: the control plane keeps protocols in lower case.
  if ((tunnel.Proto == "http" || tunnel.Proto == "https") && request.Domain.empty()) {
    return Error(texts::kWebNeedsDomain);
  }
  return request;
}

tunnelField fieldOfRefusal(const Error& refusal) {
  const std::string& text = refusal.text();
  // Any other text, including one this function does not know, puts the focus on the target field.
  if (text == texts::kNeedDomain || text == texts::kWebNeedsDomain) return tunnelField::Domain;
  if (text == texts::kNeedNode) return tunnelField::Node;
  return tunnelField::Target;
}

std::string editTitle(const tunnelState& tunnel) { return texts::kEditTitle + tunnel.Name; }

std::string editCaption(const tunnelState& tunnel) {
  return strprintf(texts::kEditCaption, protoLabel(tunnel).c_str(), tunnel.PublicPort);
}

std::string deleteQuestion(const tunnelState& tunnel) {
  return strprintf(texts::kDeleteQuestion, tunnel.Name.c_str(), tunnel.PublicPort);
}

std::optional<std::string> codeAddress(std::string_view account) {
  std::string address = trimmed(account);
  // Only the presence of '@' is checked; the address is returned trimmed.
  if (address.find('@') == std::string::npos) return std::nullopt;
  return address;
}

std::optional<registration> registrationInput(std::string_view account, std::string_view password,
                                              std::string_view code) {
  // The password is not trimmed, so one made only of spaces is not empty and is accepted.
  registration input{trimmed(account), std::string(password), trimmed(code)};
  if (input.Account.empty() || input.Password.empty()) return std::nullopt;
  return input;
}

}  // namespace tarnel::gui
