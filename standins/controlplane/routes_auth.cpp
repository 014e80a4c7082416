// Login, e-mail codes and registration.
#include "base/strings.h"
#include "standins/controlplane/api.h"
#include "standins/controlplane/json_input.h"
#include "standins/controlplane/texts.h"
#include "standins/controlplane/validate.h"

namespace tarnel::controlplane {

// Missing members read as empty strings, so a body without "account" or "password" gets past the
// reader and is refused by the empty check below. A wrong pair comes back from the store as a 401
// refusal.
Answer login(Call& call) {
  auto body = bodyObject(call);
  if (!body) return badRequest(call, body.error().text());
  FieldReader r(*body);
  std::string account, password;
  r.text("account", account);
  r.text("password", password);
  if (!r.ok()) return badRequest(call, r.status().error().text());
  if (account.empty() || password.empty()) return badRequest(call, texts::kAccountPasswordRequired);
  auto token = call.store.login(account, password);
  if (!token) return refusalAnswer(call.style, token.error());
  return okJson({{"token", *token}});
}

Answer sendCode(Call& call) {
  auto body = bodyObject(call);
  if (!body) return badRequest(call, body.error().text());
  FieldReader r(*body);
  std::string email;
  // Unlike login, the address is read with the same true flag the other mandatory members use. It
  // must then also pass isEmailAddress.
  r.text("email", email, true);
  if (!r.ok()) return badRequest(call, r.status().error().text());
  if (!isEmailAddress(email)) return badRequest(call, texts::kBadEmail);
  // Nothing is mailed; tests read the code through the admin switches.
  call.store.sendCode(email);
  return okJson({{"ok", true}});
}

Answer registerAccount(Call& call) {
  auto body = bodyObject(call);
  if (!body) return badRequest(call, body.error().text());
  FieldReader r(*body);
  std::string account, password, code;
  r.text("account", account, true);
  r.text("password", password, true);
  // The code is read optionally because Store::registerAccount asks for it only when the account
  // contains '@'. Phone numbers register without one.
  r.text("code", code);
  if (!r.ok()) return badRequest(call, r.status().error().text());
  // The account must be an e-mail address or a phone number, so registerAccount only ever sees
  // those two kinds.
  if (!isEmailAddress(account) && !isPhoneNumber(account)) return badRequest(call, texts::kBadAccount);
  if (!isLongEnoughPassword(password)) return badRequest(call, texts::kPasswordTooShort);
  auto token = call.store.registerAccount(account, password, code);
  if (!token) return refusalAnswer(call.style, token.error());
  return okJson({{"token", *token}, {"account", account}});
}

}  // namespace tarnel::controlplane
