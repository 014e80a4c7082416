// Who owns a file, who may change it, and which processes of our own user may read it.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tarnel::platform {

// Leaves `path` writable only by the user we run as, the system and the administrators,
// whatever its parent allows, so no other user can replace a program there. Windows: a
// protected ACL that replaces every entry it had (a folder's is inherited by what it
// holds); POSIX: a folder gets mode 0700, a file loses its group and other bits. It
// follows a link: never hand it one.
Status restrictToOwner(const std::string& path);

// Whether `path` (a link itself, not what it leads to) belongs to someone other than the
// user we run as, the system or the administrators, who all may change it anyway. An
// Error when its owner cannot be read.
Result<bool> ownedByAnotherUser(const std::string& path);

// The mandatory label of the client's state folder, in SDDL: medium integrity, and no
// read, write or execute by a process below it (a low-integrity sandbox of this very
// user), inherited by every file and folder it will hold.
inline constexpr const char* kMediumNoReadUpLabel = "S:(ML;OICI;NRNWNX;;;ME)";

// The mandatory label of `path` in SDDL as Windows writes it ("S:(ML;OICIID;NW;;;LW)");
// empty when it carries none. POSIX has no labels: always empty there.
Result<std::string> integrityLabelOf(const std::string& path);

// Whether a label read back by integrityLabelOf already keeps processes below medium
// integrity from reading the folder and everything that will be made in it.
bool keepsLowerIntegrityOut(std::string_view labelSddl);

// Gives the folder `dir` kMediumNoReadUpLabel, which Windows also hands down to what it
// holds already; one read and nothing more when it carries such a label. POSIX: nothing
// to do, a folder of ours is closed to other processes by its mode.
Status labelMediumNoReadUp(const std::string& dir);

}  // namespace tarnel::platform
