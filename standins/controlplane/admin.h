// The test switches under "/_admin/": inject faults, read what clients sent and
// reported, change the tunnels an account has. Test infrastructure only.
#pragma once

#include "standins/controlplane/api.h"
#include "standins/controlplane/faults.h"
#include "standins/controlplane/request_log.h"
#include "standins/controlplane/store.h"

namespace tarnel::controlplane {

Answer handleAdmin(const ServerRequest& request, Store& store, FaultTable& faults, RequestLog& log);

}  // namespace tarnel::controlplane
