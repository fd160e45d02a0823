// Running a pipeline in a test and collecting what it reports.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "winsvc/pipeline.h"

struct Outcome {
    std::vector<std::string> lines;
    bool ok = false;
    std::string message;
    int done_calls = 0;
};

// Runs a pipeline given as fn(status_cb, done_cb) and checks that it reported its outcome once.
inline Outcome run(const std::function<void(winsvc::StatusCallback, winsvc::DoneCallback)>& pipeline) {
    Outcome outcome;
    pipeline([&](const std::string& line) { outcome.lines.push_back(line); },
             [&](bool ok, const std::string& message) {
                 ++outcome.done_calls;
                 outcome.ok = ok;
                 outcome.message = message;
             });
    EXPECT_EQ(outcome.done_calls, 1);
    return outcome;
}

inline std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}
