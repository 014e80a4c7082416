// Endpoints without a token: the release manifest and the health probe.
#include "standins/controlplane/api.h"
#include "standins/controlplane/texts.h"

namespace tarnel::controlplane {

Answer latestRelease(Call& call) {
  const auto& release = call.store.release();
  if (!release) return errorAnswer(call.style, 404, texts::kCodeNotFound, texts::kNoRelease);
  Answer a = Answer::json(200, dumpJson(*release));
  // The GUI adds "?t=" to get past caches; say the same from this side.
  a.headers.emplace_back("Cache-Control", "no-store");
  return a;
}

Answer healthz(Call&) {
  return Answer::text(200, "ok");
}

}  // namespace tarnel::controlplane
