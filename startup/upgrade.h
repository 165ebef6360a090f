// A session handed to another build of the program: the sections of the
// program's parts, and the run that goes on from a state taken over.
#pragma once

namespace vorn {

struct StateSection;

// The sections of the parts above the platform, in the order they travel;
// their count in *count. A new owner of state adds its section here.
const StateSection* const* program_state_sections(int* count);

// A session's start makes it ready for an upgrade.
void prepare_upgrades();

// When this run is an upgrade's new program, it takes the state over and
// goes on with the main line's sleep, never returning; otherwise returns.
void resume_if_upgraded(int argc, char** argv);

}  // namespace vorn
