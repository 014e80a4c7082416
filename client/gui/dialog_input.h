// The new-tunnel, edit-tunnel and registration dialogs' rules, apart from their windows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "client/gui/daemon_records.h"
#include "client/gui/remote_api.h"

namespace tarnel::gui {

// The "proto" value of the protocol list's item at `index`; empty when none is selected.
std::string protoValue(int index);
// The nodes a new tunnel may use: status "online" in any letter case, or none given.
std::vector<nodeInfo> offeredNodes(const std::vector<nodeInfo>& nodes);
std::string nodeText(const nodeInfo& node);

// What an accepted dialog sends (the node id only for a new tunnel).
struct tunnelRequest {
  std::int64_t NodeID = 0;
  std::string Proto, Target, Domain;
};
// The checks of "创建" and of "保存", in their order; a refusal's text is the warning to
// show. Typed text is trimmed of Unicode white space.
Result<tunnelRequest> checkNewTunnel(int protoIndex, int nodeIndex, const std::vector<nodeInfo>& offered,
                                     std::string_view target, std::string_view domain);
Result<tunnelRequest> checkTunnelEdit(const tunnelState& tunnel, std::string_view target, std::string_view domain);
// The field a refusal of those checks is about, where the dialog puts the focus back.
enum class tunnelField { Target, Domain, Node };
tunnelField fieldOfRefusal(const Error& refusal);
std::string editTitle(const tunnelState& tunnel);
std::string editCaption(const tunnelState& tunnel);
std::string deleteQuestion(const tunnelState& tunnel);

// The e-mail address to send a code to, or nullopt when the account is no e-mail address.
std::optional<std::string> codeAddress(std::string_view account);
struct registration {
  std::string Account, Password, Code;
};
// Nullopt when the account or the password is empty; the password is kept as typed.
std::optional<registration> registrationInput(std::string_view account, std::string_view password,
                                              std::string_view code);

}  // namespace tarnel::gui
