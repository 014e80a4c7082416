// The desktop client's reading of the daemon's answers: a part of the input is the
// status record, another the answer to a tunnel check, another a failed answer's
// body; each decoded record is then put into the texts the window shows.
#include "client/gui/daemon_records.h"
#include "client/gui/err_text.h"
#include "client/gui/notifications.h"
#include "client/gui/texts.h"
#include "client/gui/tunnel_tasks.h"
#include "client/gui/view_text.h"
#include "fuzz/fuzz_support.h"

using namespace tarnel;
using namespace tarnel::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = partsOf(textOf(data, size), 3);
  const std::string statusBody(parts[0]);
  const std::string checkBody(parts.size() > 1 ? parts[1] : "");
  const std::string failedBody(parts.size() > 2 ? parts[2] : "");

  if (auto s = gui::decodeSnapshot(statusBody)) {
    std::string shown = gui::planText(*s) + gui::quotaText(*s) + gui::messageText(*s) + gui::trayTip(&*s);
    for (const gui::tunnelState& t : s->Tunnels) {
      for (int column = 0; column < int(std::size(gui::texts::kColumns)); ++column)
        shown += gui::cellText(t, column);
    }
    // Every tunnel failing after this record: the balloons name them.
    gui::notifier notifier;
    gui::snapshot failing = *s;
    for (gui::tunnelState& t : failing.Tunnels) t.Status = "failed";
    for (const gui::snapshot* record : {&*s, &*s, &failing, &*s}) {
      for (const gui::balloon& b : notifier.next(record, false)) shown += b.title + b.text;
    }
    FUZZ_CHECK(validUtf8(shown), statusBody);
    // The selection follows its tunnel from any row to the new rows.
    for (int row = -1; row <= int(s->Tunnels.size()); ++row) {
      const int next = gui::rowToSelect(s->Tunnels, row, s->Tunnels);
      FUZZ_CHECK(next >= -1 && next < int(s->Tunnels.size()), statusBody);
    }
    gui::tunnelState first = s->Tunnels.empty() ? gui::tunnelState{} : s->Tunnels.front();
    // A check answer that decodes makes a report of text.
    Result<gui::localCheck> local = gui::decodeLocalCheck(checkBody);
    const std::string report = gui::checkReport(first, local, Error("控制面不可达"));
    if (local) FUZZ_CHECK(validUtf8(report), statusBody + "\n" + checkBody + "\n" + report);
  }

  const std::string text = gui::errText(failedBody, "请求失败");
  FUZZ_CHECK(!text.empty(), failedBody);
  if (validUtf8(failedBody)) FUZZ_CHECK(validUtf8(text), failedBody + " => " + text);
  return 0;
}
