#pragma once

// A share client sent to linkhaul-sim. (Header only: the test support library
// itself does not link the share client.)
#include "SimProcess.h"
#include "shareapi/ShareClient.h"

namespace linkhaul::testsupport {

// Sends client's connections to sim, whose certificate it then trusts; false
// when the client refuses the sim's mapping.
[[nodiscard]] inline bool sendToSim(ShareClient& client, const SimProcess& sim) {
    const bool mapped = client.setConnectTo(sim.connectTo());
    client.setCaFile(sim.caFile());
    return mapped;
}

}  // namespace linkhaul::testsupport
