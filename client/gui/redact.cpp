// Secret removal for the support bundle: known values first, then the shapes that
// credentials take in logs, URLs and JSON. Each pass is one linear scan, so a 4 MiB log
// costs little, and a long line cannot blow up as a backtracking pattern could.
#include "client/gui/redact.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "base/base64.h"
#include "base/strings.h"

namespace tarnel::gui {
namespace {

// Names that say a member or parameter holds a secret ("access_token", "api_auth" ...).
constexpr std::array<std::string_view, 5> kSecretNames = {"token", "password", "passwd", "secret", "auth"};

char lower(char c) {
  return char(std::tolower(static_cast<unsigned char>(c)));
}

bool namesSecret(std::string_view name) {
  std::string folded(name);
  std::transform(folded.begin(), folded.end(), folded.begin(), lower);
  return std::any_of(kSecretNames.begin(), kSecretNames.end(),
                     [&](std::string_view word) { return folded.find(word) != std::string::npos; });
}

bool startsWithFolded(std::string_view text, std::size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (lower(text[at + i]) != word[i]) return false;
  }
  return true;
}

std::string percentEncoded(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += char(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// As the text stands inside a JSON string.
std::string jsonEscaped(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      out += strprintf("\\u%04x", c);
    } else {
      out += char(c);
    }
  }
  return out;
}

// Builds the output of one pass: text copied up to each replaced span, the marker in its place.
class rewrite {
 public:
  explicit rewrite(std::string_view text) : text_(text) {}
  void replace(std::size_t from, std::size_t to, std::string_view with) {
    out_.append(text_.substr(copied_, from - copied_));
    out_ += with;
    copied_ = to;
    ++count_;
  }
  std::string finish(int& count) {
    out_.append(text_.substr(copied_));
    count += count_;
    return std::move(out_);
  }

 private:
  std::string_view text_;
  std::string out_;
  std::size_t copied_ = 0;
  int count_ = 0;
};

std::string replaceKnown(std::string_view text, const std::vector<std::string>& forms, int& count) {
  std::string current(text);
  for (const std::string& form : forms) {
    if (current.find(form) == std::string::npos) continue;
    rewrite r(current);
    for (std::size_t at = current.find(form); at != std::string::npos;
         at = current.find(form, at + form.size())) {
      r.replace(at, at + form.size(), kRemoved);
    }
    current = r.finish(count);
  }
  return current;
}

// "scheme://user:password@host": the part before "@", within the authority.
std::string replaceUserInfo(std::string_view text, int& count) {
  rewrite r(text);
  for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
    const std::size_t start = at + 3;
    const std::size_t end = text.find_first_of("/?#@ \t\r\n\"'<>\\", start);
    if (end != std::string_view::npos && text[end] == '@' && end > start &&
        text.substr(start, end - start) != kRemoved) {
      r.replace(start, end, kRemoved);
    }
  }
  return r.finish(count);
}

bool credentialChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) ||
         std::string_view("+/=._~-").find(c) != std::string_view::npos;
}

// Whether an authorization header's name ends right before `at`, but for the
// separators a header, a JSON member or a printed map put between: "Authorization: ",
// "\"authorization\": \"", "Authorization:[".
bool afterAuthorizationName(std::string_view text, std::size_t at) {
  while (at > 0 && std::string_view(" \t:=\"'[").find(text[at - 1]) != std::string_view::npos) --at;
  constexpr std::string_view kName = "authorization";
  return at >= kName.size() && startsWithFolded(text, at - kName.size(), kName);
}

// The credentials of an authorization header: "Basic <credentials>", "Bearer <token>".
std::string replaceSchemes(std::string_view text, int& count) {
  rewrite r(text);
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::size_t after = 0;
    for (std::string_view scheme : {"basic ", "bearer "}) {
      if (startsWithFolded(text, at, scheme)) after = at + scheme.size();
    }
    if (after == 0 || !afterAuthorizationName(text, at)) continue;
    std::size_t end = after;
    while (end < text.size() && credentialChar(text[end])) ++end;
    if (end > after) {
      r.replace(after, end, kRemoved);
      at = end - 1;
    }
  }
  return r.finish(count);
}

// The end of the JSON string whose opening quote is at `at` (past its closing quote),
// or npos when it does not close.
std::size_t stringEnd(std::string_view text, std::size_t at) {
  for (std::size_t i = at + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// The end of the JSON value at `at`: a string, an object or array (brackets counted,
// strings skipped), or a bare word up to the next delimiter.
std::size_t valueEnd(std::string_view text, std::size_t at) {
  if (text[at] == '"') return stringEnd(text, at);
  if (text[at] != '{' && text[at] != '[') return text.find_first_of(",}] \t\r\n", at);
  int depth = 0;
  for (std::size_t i = at; i < text.size(); ++i) {
    if (text[i] == '"') {
      i = stringEnd(text, i);
      if (i == std::string_view::npos) return i;
      --i;
    } else if (text[i] == '{' || text[i] == '[') {
      ++depth;
    } else if ((text[i] == '}' || text[i] == ']') && --depth == 0) {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  return at;
}

// "name": value, where the name says secret: the whole value becomes the marker string
// (null, true and false say nothing and stay).
std::string replaceJsonMembers(std::string_view text, int& count) {
  rewrite r(text);
  const std::string marker = "\"" + std::string(kRemoved) + "\"";
  std::size_t at = text.find('"');
  while (at != std::string_view::npos) {
    const std::size_t keyEnd = stringEnd(text, at);
    if (keyEnd == std::string_view::npos) break;
    std::size_t next = keyEnd;
    const std::size_t colon = skipBlanks(text, keyEnd);
    if (colon < text.size() && text[colon] == ':' && namesSecret(text.substr(at + 1, keyEnd - at - 2))) {
      const std::size_t value = skipBlanks(text, colon + 1);
      const std::size_t end = value < text.size() ? valueEnd(text, value) : std::string_view::npos;
      const std::string_view old = end == std::string_view::npos ? "" : text.substr(value, end - value);
      // A value that holds the marker already lost its secret (and tells what kind it was).
      if (!old.empty() && old.find(kRemoved) == std::string_view::npos && old != "null" && old != "true" &&
          old != "false") {
        r.replace(value, end, marker);
        next = end;
      }
    }
    at = text.find('"', next);
  }
  return r.finish(count);
}

// name=value where the name says secret: "?token=...&", "password=... ".
std::string replaceParameters(std::string_view text, int& count) {
  rewrite r(text);
  for (std::size_t eq = text.find('='); eq != std::string_view::npos; eq = text.find('=', eq + 1)) {
    std::size_t name = eq;
    while (name > 0 && (std::isalnum(static_cast<unsigned char>(text[name - 1])) || text[name - 1] == '_' ||
                        text[name - 1] == '-')) {
      --name;
    }
    if (name == eq || !namesSecret(text.substr(name, eq - name))) continue;
    std::size_t end = text.find_first_of("&#; \t\r\n\"',)", eq + 1);
    if (end == std::string_view::npos) end = text.size();
    if (end > eq + 1 && text.substr(eq + 1, end - eq - 1) != kRemoved) {
      r.replace(eq + 1, end, kRemoved);
      eq = end - 1;
    }
  }
  return r.finish(count);
}

}  // namespace

void redactor::addSecret(std::string_view secret) {
  if (secret.empty()) return;
  for (std::string form :
       {std::string(secret), base64Encode(secret), percentEncoded(secret), jsonEscaped(secret)}) {
    forms_.push_back(std::move(form));
  }
  // Longest first, so that no shorter secret breaks up a longer form that holds it.
  std::sort(forms_.begin(), forms_.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  forms_.erase(std::unique(forms_.begin(), forms_.end()), forms_.end());
}

void redactor::addLogin(std::string_view user, std::string_view password) {
  addSecret(user);
  addSecret(password);
  if (!user.empty() || !password.empty()) addSecret(std::string(user) + ":" + std::string(password));
}

redactor::result redactor::apply(std::string_view text) const {
  result out;
  out.text = replaceKnown(text, forms_, out.removed);
  out.text = replaceUserInfo(out.text, out.removed);
  out.text = replaceSchemes(out.text, out.removed);
  out.text = replaceJsonMembers(out.text, out.removed);
  out.text = replaceParameters(out.text, out.removed);
  return out;
}

}  // namespace tarnel::gui
