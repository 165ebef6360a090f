// Processes: a command language started on a pseudo-terminal, killed, and
// asked what runs in its foreground.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace vorn {

constexpr uint32_t CLI_M_NOWAIT = 1;

// Starts the user's command language interactively on the terminal named by
// `input` (and `output`), as `process_name`, with `prompt` as its prompt and
// the process logical names in its environment. Fails when the command
// language cannot be started. `completion(astprm)` runs once it has ended.
Status lib_spawn(const char* input, const char* output, uint32_t flags,
                 const char* process_name, uint32_t* pid, Ast completion, int astprm,
                 const char* prompt);

// Kills a subprocess; its end still arrives as its spawn completion.
Status sys_delprc(const uint32_t* pid);

constexpr int JPI_IMAGNAME = 519;
constexpr int JPI_CLINAME = 522;

// In an image name the directory part ends at the last of these.
constexpr char kDirectoryEnd = '/';

// A text item about process `pid`: JPI_IMAGNAME (the program in the
// foreground of its terminal, empty when that is its command language) or
// JPI_CLINAME (the command language's name).
Status lib_getjpi(int item, const uint32_t* pid, char* buf, int buflen, uint16_t* retlen);

}  // namespace vorn
