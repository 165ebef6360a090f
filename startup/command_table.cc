// The command table of the VORN verb and its parser. Each entity can be
// named as --entity-name[=VALUE] (case as shown) or /ENTITY_NAME[=VALUE]
// (any case, quotes and parenthesised lists), abbreviated to any prefix that
// no other name shares. The parsed line lives in static storage until the
// next parse; values are kept as typed.
#include "startup/command_table.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "keyboard/help.h"
#include "platform/program_state.h"
#include "platform/rtl.h"
#include "platform/upgrade.h"
#include "startup/startup.h"

namespace vorn::cli {
namespace {

// What an entity takes: no value, an optional or a required text, or a
// required decimal number (a 32-bit integer, optionally signed, nothing else).
enum class Takes : uint8_t { kNothing, kOptional, kRequired, kNumber };

struct Entity {
  const char* name;   // as the program asks for it
  Takes takes;
  bool list;          // values accumulate over occurrences; otherwise the last one wins
  bool splits;        // a value is split at commas
  bool negatable;     // has a --no-/NO form
  const char* shape;  // the value as --help shows it
  const char* help;
};

constexpr Entity kEntities[] = {
    {"UW", Takes::kNothing, false, false, true, "",
     "UW terminal: one window per process, named 1 to 7"},
    {"COMMAND_CHARACTER", Takes::kNumber, false, false, false, "=N",
     "the command character, a decimal code (28: C-\\)"},
    {"BEGIN_PROMPT", Takes::kRequired, false, false, false, "=TEXT",
     "text before the letter in a subprocess's prompt"},
    {"END_PROMPT", Takes::kRequired, false, false, false, "=TEXT", "text after the letter"},
    {"DEFAULT_OUTPUT_FLAG", Takes::kRequired, false, false, false, "=MODE",
     "output mode of new processes: b, o, p or w"},
    {"PROCESS_DEFAULT", Takes::kRequired, false, false, false, "=KIND",
     "made by default: subprocess, or top (a login)"},
    {"SWITCH_CREATE", Takes::kNothing, false, false, true, "",
     "a letter naming no process creates it"},
    {"FLOW_CONTROL", Takes::kNothing, false, false, true, "",
     "the terminal acts on control-S and control-Q"},
    {"DELETE_CHARACTER", Takes::kNumber, false, false, false, "=N",
     "the character exchanged with DEL on each key"},
    {"AUTO_STUFF_STRING", Takes::kRequired, false, false, false, "=TEXT",
     "typed, with a Return, into each new subprocess"},
    {"RECORD", Takes::kOptional, false, false, true, "[=FILE]",
     "record keystrokes (default VORN.RECORD)"},
    {"PLAYBACK", Takes::kOptional, false, false, true, "[=FILE]",
     "play keystrokes back (default VORN.RECORD)"},
    {"GEAR", Takes::kRequired, false, false, false, "=FACTOR",
     "playback speed factor, or infinite: no pauses"},
    {"LOCK", Takes::kNothing, false, false, true, "", "ignore the keyboard during playback"},
    {"LOG", Takes::kOptional, false, false, true, "[=PREFIX]",
     "log output to PREFIX, letter, .LOG (VORN)"},
    {"QUIT_ON_IDLE", Takes::kNothing, false, false, true, "",
     "end when the last process has ended"},
    {"START_PROCESS", Takes::kRequired, true, true, false, "=A[,B...]",
     "processes to start; the last one is current"},
    {"OUTPUT_FLAGS", Takes::kRequired, true, true, false, "=MODE[,...]",
     "their output modes, in the same order"},
    {"STUFF_STRING", Takes::kRequired, true, false, false, "=TEXT",
     "text typed into the next of them (repeatable)"},
    {"SESSION", Takes::kOptional, false, false, true, "[=NAME]",
     "a session that outlives the terminal (pts-N)"},
    {"HISTORY", Takes::kRequired, false, false, true, "=SIZE",
     "output kept per process, K or M (2M; 0: none)"},
    {"RUN_ON", Takes::kNothing, false, false, true, "",
     "buffer mode keeps the newest, never stops a process"},
    {"SCREENS", Takes::kNothing, false, false, true, "",
     "a process comes back with its last screen (sessions)"},
};
constexpr int kEntityCount = static_cast<int>(std::size(kEntities));

constexpr int kMaxValueBytes = 254;  // a value, a CR and a NUL fit every 256-byte setting
constexpr int kArenaBytes = 16384;
constexpr int kMaxValues = 256;
constexpr int kMaxNameBytes = 32;    // longer than any spelled name

enum class Given : uint8_t { kAbsent, kPresent, kNegated };

// The parsed line. A value belongs to value_entity[i]; -1 marks a value that
// a later occurrence of its single-valued entity replaced.
struct Table {
  Given given[kEntityCount];
  int cursor[kEntityCount];  // where get_value looks for the entity's next value
  int value_entity[kMaxValues];
  const char* value_text[kMaxValues];
  int value_count;
  char arena[kArenaBytes];
  int arena_used;
  const char* information;  // the first --help or --version on the line, or null
  bool typed[kEntityCount];  // given among the typed arguments
};
Table table;
const char* origin = nullptr;  // set_origin's file and line, or null

enum class Fault { kNone, kTooLong, kTooMany, kBadQuotes, kNotNumber };

const char* fault_text(Fault f) {
  switch (f) {
    case Fault::kTooLong: return "value too long in";
    case Fault::kTooMany: return "too many values at";
    case Fault::kBadQuotes: return "unbalanced quotes or parentheses in";
    case Fault::kNotNumber: return "not a decimal number in";
    case Fault::kNone: break;
  }
  return "";
}

Status reject(const char* what, const char* arg) {
  if (origin != nullptr)
    rtl_eprintf("vorn: %s: %s %s\n", origin, what, arg);
  else
    rtl_eprintf("vorn: %s '%s'\n", what, arg);
  return CLI_REJECTED;
}

// The entity's name in a spelling: "no-start-process" or "NOSTART_PROCESS".
void spell(int entity, bool slash, bool negated, char* out) {
  if (negated) {
    std::strcpy(out, slash ? "NO" : "no-");
    out += std::strlen(out);
  }
  const char* n = kEntities[entity].name;
  for (; *n != 0; ++n, ++out)
    *out = slash ? *n : (*n == '_' ? '-' : static_cast<char>(std::tolower(*n)));
  *out = 0;
}

bool same(const char* typed, const char* spelled, int len, bool slash) {
  if (!slash) return std::strncmp(typed, spelled, len) == 0;
  for (int i = 0; i < len; ++i)
    if (std::toupper(static_cast<unsigned char>(typed[i])) != spelled[i]) return false;
  return true;
}

enum class Lookup { kFound, kUnknown, kAmbiguous };

// Finds the entity the typed name (not NUL-terminated) stands for: an exact
// name, or the one name that begins with it.
Lookup lookup(const char* typed, int len, bool slash, int* entity, bool* negated) {
  if (len == 0) return Lookup::kUnknown;
  int matches = 0;
  for (int e = 0; e < kEntityCount; ++e) {
    for (int neg = 0; neg <= (kEntities[e].negatable ? 1 : 0); ++neg) {
      char spelled[kMaxNameBytes];
      spell(e, slash, neg != 0, spelled);
      int spelled_len = static_cast<int>(std::strlen(spelled));
      if (len > spelled_len || !same(typed, spelled, len, slash)) continue;
      if (len == spelled_len) {
        *entity = e;
        *negated = neg != 0;
        return Lookup::kFound;
      }
      if (++matches == 1) {
        *entity = e;
        *negated = neg != 0;
      }
    }
  }
  if (matches == 0) return Lookup::kUnknown;
  return matches == 1 ? Lookup::kFound : Lookup::kAmbiguous;
}

void drop_values(int entity) {
  for (int i = 0; i < table.value_count; ++i)
    if (table.value_entity[i] == entity) table.value_entity[i] = -1;
}

// Copies text[0, len) into the arena as the entity's next value. With
// `unquote`, a text in double quotes loses them and "" inside stands for ".
Fault store(int entity, const char* text, int len, bool unquote) {
  if (table.value_count == kMaxValues || table.arena_used + len + 1 > kArenaBytes)
    return Fault::kTooMany;
  char* out = table.arena + table.arena_used;
  int n = 0;
  if (unquote && len > 0 && text[0] == '"') {
    if (len < 2 || text[len - 1] != '"') return Fault::kBadQuotes;
    for (int i = 1; i < len - 1; ++i) {
      if (text[i] == '"') {
        if (i + 1 == len - 1 || text[i + 1] != '"') return Fault::kBadQuotes;
        ++i;
      }
      out[n++] = text[i];
    }
  } else {
    std::memcpy(out, text, len);
    n = len;
  }
  if (n > kMaxValueBytes) return Fault::kTooLong;
  out[n] = 0;
  table.arena_used += n + 1;
  table.value_entity[table.value_count] = entity;
  table.value_text[table.value_count] = out;
  ++table.value_count;
  return Fault::kNone;
}

// Stores each comma-separated piece of `value`. The slash spelling also
// allows the list in parentheses, and commas inside double quotes.
Fault store_list(int entity, const char* value, bool slash) {
  int len = static_cast<int>(std::strlen(value));
  if (slash && len > 0 && value[0] == '(') {
    if (len < 2 || value[len - 1] != ')') return Fault::kBadQuotes;
    ++value;
    len -= 2;
  }
  int start = 0;
  bool quoted = false;
  for (int i = 0; i <= len; ++i) {
    if (i < len && slash && value[i] == '"') quoted = !quoted;
    if (i < len && (value[i] != ',' || quoted)) continue;
    if (quoted) return Fault::kBadQuotes;
    Fault f = store(entity, value + start, i - start, slash);
    if (f != Fault::kNone) return f;
    start = i + 1;
  }
  return Fault::kNone;
}

// Whether `text` is a decimal number that fits 32 bits: an optional sign and
// digits, nothing before or after them.
bool decimal_number(const char* text) {
  const char* digits = text + (*text == '+' || *text == '-' ? 1 : 0);
  if (*digits == 0) return false;
  for (const char* c = digits; *c != 0; ++c)
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  errno = 0;
  long long n = std::strtoll(text, nullptr, 10);
  return errno == 0 && n >= INT32_MIN && n <= INT32_MAX;
}

// One occurrence of an entity, with its value text or null; `typed` when it
// was typed rather than a default.
Fault take(int entity, bool negated, bool slash, const char* value, bool typed) {
  const Entity& ent = kEntities[entity];
  table.given[entity] = negated ? Given::kNegated : Given::kPresent;
  if (negated || !ent.list || (typed && !table.typed[entity])) drop_values(entity);
  if (typed) table.typed[entity] = true;
  if (value == nullptr) return Fault::kNone;
  if (ent.splits) return store_list(entity, value, slash);
  Fault f = store(entity, value, static_cast<int>(std::strlen(value)), slash);
  if (f == Fault::kNone && ent.takes == Takes::kNumber &&
      !decimal_number(table.value_text[table.value_count - 1]))
    return Fault::kNotNumber;
  return f;
}

int find_entity(const char* name) {
  for (int e = 0; e < kEntityCount; ++e)
    if (std::strcmp(kEntities[e].name, name) == 0) return e;
  return -1;
}

void note_information(const char* arg) {
  if (table.information == nullptr) table.information = arg;
}

// Whether `arg` is "--" followed by a non-empty beginning of `word`.
bool asks_for(const char* arg, const char* word) {
  if (std::strncmp(arg, "--", 2) != 0 || arg[2] == 0) return false;
  size_t n = std::strlen(arg + 2);
  return n <= std::strlen(word) && std::strncmp(arg + 2, word, n) == 0;
}

void print_help() {
  rtl_printf(
      "Usage: vorn [OPTION]...\n"
      "Runs several interactive processes on one terminal and moves the terminal\n"
      "among them on two-key commands.\n\n"
      "Options (also written /OPTION_NAME[=VALUE], /NOOPTION_NAME; any unique\n"
      "abbreviation will do):\n");
  for (int e = 0; e < kEntityCount; ++e) {
    char spelled[kMaxNameBytes + 16];
    std::strcpy(spelled, "--");
    spell(e, false, false, spelled + 2);
    std::strcat(spelled, kEntities[e].shape);
    rtl_printf("  %-26s %s\n", spelled, kEntities[e].help);
  }
  rtl_printf(
      "  %-26s %s\n  %-26s %s\n  %-26s %s\n\n", "--no-FLAG", "turns a flag off again",
      "-h, --help", "show this text", "--version", "show the version");
  rtl_printf(
      "Sessions (--session):\n"
      "  vorn attach [NAME]         give this terminal to session NAME (default: the\n"
      "                             only one); C-d or a hang-up detaches it again\n"
      "  vorn sessions [--names]    list your sessions and their processes (--names:\n"
      "                             only their names, one a line)\n"
      "  vorn end NAME              end session NAME, attached or not, as C-z y would\n"
      "  vorn upgrade [NAME]        move session NAME (default: every one) to this\n"
      "                             program without ending a process\n"
      "  vorn history --session=NAME LETTER\n"
      "                             vorn history (below) for session NAME, from any\n"
      "                             terminal\n\n");
  rtl_printf(
      "Inside a process of vorn:\n"
      "  vorn switch LETTER [TEXT]  switch to process LETTER and type TEXT there\n"
      "  vorn history LETTER        what process LETTER printed, its newest bytes\n"
      "                             (--history), raw: vorn history b | less -R\n"
      "  vorn define NAME VALUE, vorn show NAME, vorn deassign NAME\n"
      "                             names in the job table shared with vorn\n\n");
  rtl_printf(
      "Broadcasts:\n"
      "  vorn broadcast [--device=DEV] TEXT\n"
      "                             send TEXT (at most 234 bytes) to terminal DEV\n"
      "                             (default: this one); a VORN there shows it as\n"
      "                             output of its current process\n\n");
  rtl_printf("Command keys, typed after the command character (control-\\ unless set):\n");
  for_each_help_line([](const char* line) { rtl_printf("  %s\n", line); });
  rtl_printf(
      "\nWith --uw, each window of the UW terminal is the process of its number:\n"
      "opening or selecting window N switches to process N (started if needed),\n"
      "closing it kills that subprocess, and the terminal's exit request ends vorn.\n");
  rtl_printf(
      "\nA record file holds each key as typed (a backslash as two backslashes) and,\n"
      "before a key that came after a pause longer than 0.3 s, a backslash, the\n"
      "pause in tenths of a second and a newline. Playback waits N / FACTOR\n"
      "tenths for a pause of N; a key ends it unless --lock is given. For example:\n"
      "  vorn --start-process=a --record=demo.rec\n"
      "  vorn --start-process=a --playback=demo.rec --gear=2 --lock\n");
}

}  // namespace

Status dcl_parse(int argc, const char* const* argv, int first_typed) {
  table = Table{};
  for (int i = 0; i < argc; ++i) {
    const char* arg = argv[i];
    bool slash = arg[0] == '/';
    // -h, --help and --version stand where an option stands; they are
    // answered only once the whole line is known to be good.
    if (std::strcmp(arg, "-h") == 0) {
      note_information(arg);
      continue;
    }
    if (!slash && std::strncmp(arg, "--", 2) != 0)
      return reject(arg[0] == '-' ? "unknown option" : "unexpected argument", arg);
    const char* typed = arg + (slash ? 1 : 2);
    const char* eq = std::strchr(typed, '=');
    int len = static_cast<int>(eq != nullptr ? eq - typed : std::strlen(typed));
    int entity = 0;
    bool negated = false;
    Lookup l = lookup(typed, len, slash, &entity, &negated);
    if (l == Lookup::kUnknown && (asks_for(arg, "help") || asks_for(arg, "version"))) {
      note_information(arg);
      continue;
    }
    if (l == Lookup::kUnknown) return reject("unknown option", arg);
    if (l == Lookup::kAmbiguous) return reject("ambiguous option", arg);

    Takes takes = negated ? Takes::kNothing : kEntities[entity].takes;
    const char* value = eq != nullptr ? eq + 1 : nullptr;
    const char* value_arg = arg;
    if (takes == Takes::kNothing && value != nullptr) return reject("no value allowed for", arg);
    if ((takes == Takes::kRequired || takes == Takes::kNumber) && value == nullptr) {
      if (i + 1 == argc) return reject("missing value for", arg);
      value = value_arg = argv[++i];
    }
    Fault f = take(entity, negated, slash, value, i >= first_typed);
    if (f != Fault::kNone) return reject(fault_text(f), value_arg);
  }
  return SS_NORMAL;
}

Status present(const char* entity) {
  int e = find_entity(entity);
  if (e < 0 || table.given[e] == Given::kAbsent) return CLI_ABSENT;
  return table.given[e] == Given::kPresent ? SS_NORMAL : CLI_NEGATED;
}

Status get_value(const char* entity, const char** value) {
  *value = nullptr;
  int e = find_entity(entity);
  if (e < 0 || table.given[e] != Given::kPresent) return CLI_ABSENT;
  int& next = table.cursor[e];
  while (next < table.value_count && table.value_entity[next] != e) ++next;
  if (next == table.value_count) return CLI_ABSENT;
  *value = table.value_text[next++];
  return SS_NORMAL;
}

const char* information_request() { return table.information; }

void set_origin(const char* where) { origin = where; }

void print_refusal_start() {
  if (origin != nullptr)
    rtl_eprintf("vorn: %s: ", origin);
  else
    rtl_eprintf("vorn: ");
}

bool help_or_version(const char* arg) {
  if (asks_for(arg, "help") || std::strcmp(arg, "-h") == 0) {
    print_help();
    return true;
  }
  if (asks_for(arg, "version")) {
    rtl_printf("VORN %s\nsession protocol %d\nstate format %u\n", kVersion, kProtocolVersion,
               kStateFormat);
    return true;
  }
  return false;
}

}  // namespace vorn::cli
