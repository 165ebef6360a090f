// The command table: the entities of the VORN verb and how a command line
// names them, in two spellings (--entity-name[=VALUE] and /ENTITY_NAME[=VALUE]).
// It parses the arguments once and then answers, per entity, whether it was
// given and which values it has, value by value for the list entities.
#pragma once

#include "platform/platform.h"

namespace vorn::cli {

// What present and get_value answer besides SS_NORMAL (both even).
constexpr Status CLI_ABSENT = 0x381F0;   // not given, or no further value
constexpr Status CLI_NEGATED = 0x381F8;  // given in its --no-/NO form last

// Parses `argv` (the arguments after the command's name). On a rejected line
// it prints one line on standard error naming the offending argument and
// returns CLI_REJECTED; on success SS_NORMAL. The arguments before
// `first_typed` are defaults; a list entity typed after them drops the values
// the defaults gave it.
Status dcl_parse(int argc, const char* const* argv, int first_typed = 0);

// Where the arguments parsed next come from ("FILE:LINE"), named at the start
// of a refusal; null: the command line.
void set_origin(const char* where);

// "vorn: " and, for an argument from a file, its "FILE:LINE: ".
void print_refusal_start();

// Odd when `entity` was given (and not negated afterwards).
Status present(const char* entity);

// The next value of `entity` as a NUL-terminated text (odd), or null and an
// even status when there is no further value.
Status get_value(const char* entity, const char** value);

// Whether `arg` asks for the help text or the version; prints it and returns
// true if so.
bool help_or_version(const char* arg);

// The --help or --version argument of the line last parsed (the first one
// when it has several), or null.
const char* information_request();

}  // namespace vorn::cli
