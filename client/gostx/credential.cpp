#include "client/gostx/gostx.h"
#include "platform/crypto.h"

namespace tarnel::gostx {
namespace {

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Letters and digits only, so the login needs no escaping in "-api user:password@ADDR"
// nor in the Basic authorization header.
std::string randomWord(std::size_t length) {
  // 62 * 4 = 248: bytes from 248 up are dropped so that every character is equally likely.
  constexpr unsigned kLimit = 4 * kAlphabet.size();
  std::string word;
  while (word.size() < length) {
    for (unsigned char byte : platform::randomBytes(length)) {
      if (byte >= kLimit || word.size() == length) continue;
      word += kAlphabet[byte % kAlphabet.size()];
    }
  }
  return word;
}

}  // namespace

std::string ApiCredential::get() const {
  std::lock_guard lock(mu_);
  return value_;
}

void ApiCredential::set(std::string userColonPassword) {
  std::lock_guard lock(mu_);
  value_ = std::move(userColonPassword);
}

std::string ApiCredential::generate() {
  return randomWord(16) + ":" + randomWord(32);
}

}  // namespace tarnel::gostx
