#pragma once

// The transfer core's sim tests: a share client sent to linkhaul-sim, and
// shares opened on it.
#include <gtest/gtest.h>

#include <string>

#include "SimClient.h"
#include "SimProcess.h"
#include "shareapi/ShareClient.h"
#include "shareapi/ShareResult.h"

namespace linkhaul::transfer {

// client's connections go to sim, whose certificate it trusts.
inline void useSim(ShareClient& client, const testsupport::SimProcess& sim) {
    EXPECT_TRUE(testsupport::sendToSim(client, sim));
}

// The top-level entries of the share id, opened by client; the sim's request
// log starts afresh after it.
inline ShareEntryList openShare(ShareClient& client, testsupport::SimProcess& sim,
                                const std::string& id) {
    ShareEntryList top;
    const ShareResult opened =
        ShareResult::read(client.openShare(top, "https://pan.baidu.com/s/1" + id));
    EXPECT_TRUE(opened.succeeded()) << opened.reason;
    sim.clearRequestLog();
    return top;
}

}  // namespace linkhaul::transfer
