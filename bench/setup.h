// The run's set-up: its workspace with the file and the paste, and the
// contenders, each with how it is started, detached, attached and ended.
#pragma once

#include <string>
#include <vector>

#include "bench/bench.h"

namespace bench {

// The vorn given by --before, measured beside vorn as the one before a change.
inline constexpr const char* kBefore = "vorn-before";

// Makes the temporary directory, the environment and the file and paste;
// an error text, empty on success.
std::string make_workspace(Workspace& work, const Options& options);

// Every contender the benchmark knows.
std::vector<Contender> contenders(const Workspace& work, const Options& options);

}  // namespace bench
