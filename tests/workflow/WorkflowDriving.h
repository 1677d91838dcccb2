#pragma once

// What the workflow's tests against linkhaul-sim share: a workflow over a
// fake window port and a share client of its own, and the user's steps.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FakeWindowPort.h"
#include "shareapi/ShareClient.h"
#include "workflow/EntryList.h"
#include "workflow/SectionLock.h"
#include "workflow/ShareWorkflow.h"

namespace linkhaul::testsupport {

class WorkflowDriving : public ::testing::Test {
protected:
    void TearDown() override { workflow_.shutdown(); }

    // Types the link and code and presses the button; waits for the task.
    void parse(const std::string& link, const std::string& code = "") {
        port_.type(TextControl::ConnectionURL, link);
        port_.type(TextControl::ConnectionPAS, code);
        workflow_.parseClicked();
        ASSERT_TRUE(workflow_.waitIdle(std::chrono::seconds(10)));
    }

    // The row that shows name (UTF-8).
    std::int32_t rowOf(const std::string& name) {
        const std::vector<std::string> names = port_.rowNames();
        for (std::size_t row = 0; row < names.size(); ++row) {
            if (names[row] == name)
                return static_cast<std::int32_t>(row);
        }
        ADD_FAILURE() << "no row " << name;
        return -1;
    }

    FakeWindowPort port_;
    ShareClient client_;
    EntryList entries_;
    SectionLock lock_;
    ShareWorkflow workflow_{port_, client_, entries_, lock_};
};

}  // namespace linkhaul::testsupport
