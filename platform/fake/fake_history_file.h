// The fake platform's kept output: held in memory per slot, so tests can see
// what a process's history holds.
#pragma once

#include <string>

namespace vorn::fake {

// What slot's history holds now, oldest byte first; empty when it has none.
std::string history_of(int slot);

// Whether the slot has a history started and not ended.
bool history_kept(int slot);

// Every history ended, for a new test.
void forget_histories();

}  // namespace vorn::fake
