// The command line turned into settings: each entity's default, check,
// fallback and message, and the terminal type's control strings.
#include "startup/command_line.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/fake/fake_platform.h"
#include "settings/settings.h"
#include "startup/startup.h"

namespace vorn {
namespace {

// Every setting as one line, so a difference shows by name.
std::string settings_now() {
  // A setting is checked only if it is printed here, since the test compares nothing but this
  // text; a case for a setting not yet in the line needs it added first.
  std::ostringstream s;
  // The int{} casts make narrow settings print as numbers, so a delete_char of 127 shows as 127
  // and not as a raw control byte. The window names stay characters, giving "names=AZ" or
  // "names=17".
  s << "uw=" << int{uw} << " NPROC=" << NPROC << " names=" << first_name << last_name
    << " CTLCHAR=" << CTLCHAR << " ctlchar_str=" << ctlchar_str << " prompts=[" << prompt_begin
    << "][" << prompt_end << "] defmode=" << int{defmode} << " defproc=" << int{defproc}
    << " switch_create=" << int{switch_create} << " flow_control=" << int{flow_control}
    << " delete_char=" << int{delete_char} << " stuff=[" << def_stuff_buf << "]/"
    << DEF_STUFF_LEN << " record=" << RECORDING << ":" << record_file << " playback=" << PLAYBACK
    << ":" << playback_file << " GEAR=" << GEAR << " lock=" << KEYBOARD_LOCKED
    << " log=" << AUTO_LOG << ":" << log_file_prefix << "/" << LOG_FILE_PREFIX_LEN
    << " quit=" << SYNCHR_QUIT << " clr=[" << clr << "] bos=[" << bos << "] ceol=[" << ceol
    << "] ceoln=[" << ceoln << "]";
  return s.str();
}

// Overwrites the plain defaults with what a bare --uw gives. A case that combines --uw with
// another option calls this first and then sets its own difference, because this would overwrite
// an earlier one.
void uw_mode() {
  uw = 1;
  NPROC = 7;
  first_name = '1';
  last_name = '7';
  // With --uw, -1 is both the default and a legal code, and its spelling is "---"; without --uw
  // the same -1 is refused and 28 is used.
  CTLCHAR = -1;
  std::strcpy(ctlchar_str, "---");
  defmode = 'p';
  // process_command_line turns flow control on for --uw even when --flow-control is not given.
  flow_control = 1;
}

// Sets the code and its printed form together, as set_command_character derives one from the
// other: 1 + 64 is 'A', lowered to give "C-a".
void ctl(int c, const char* str) {
  CTLCHAR = c;
  std::strcpy(ctlchar_str, str);
}

// The strings of the last terminal row, whose null type ends the search. Names are compared with
// case, so "vt100" lands here just as "xterm" does.
void other_terminal() {
  clr = "\r\n";
  bos = "\r\n";
  ceol = "";
  ceoln = "\r\n";
}

struct Case {
  std::vector<std::string> args;
  const char* vorn_term;   // VORN$TERM, or null when undefined
  // Runs on freshly reset settings, so it states only the differences; an empty one means that the
  // defaults must survive.
  void (*expect)();        // turns the defaults into the expected settings
  std::string out;         // standard output
  // SS_NORMAL is odd, so an exit after --version is distinct from the 0 of a plain return.
  Status exit = 0;         // the status rtl_exit was called with; 0: it was not
};

// The longest log prefix accepted. It must stay above kCases, which copies it while being
// initialised; namespace-scope objects in one file are initialised in order of definition.
const std::string k74(74, 'p');

const Case kCases[] = {
    {{}, nullptr, [] {}, ""},
    {{"--uw"}, nullptr, uw_mode, ""},
    {{"--command-character=26"}, nullptr, [] {}, "[Illegal command character (26); using C-\\ instead]\n"},
    {{"--command-character=128"}, nullptr, [] {}, "[Illegal command character (128); using C-\\ instead]\n"},
    {{"--command-character=-1"}, nullptr, [] {}, "[Illegal command character (-1); using C-\\ instead]\n"},
    {{"--uw", "--command-character=-1"}, nullptr, uw_mode, ""},
    {{"--uw", "--command-character=-2"}, nullptr, [] { uw_mode(); ctl(28, "C-\\"); },
     "[Illegal command character (-2); using C-\\ instead]\n"},
    {{"--uw", "--command-character=1"}, nullptr, [] { uw_mode(); ctl(1, "C-a"); }, ""},
    {{"--command-character=0"}, nullptr, [] { ctl(0, "C-@"); }, ""},
    {{"--command-character=27"}, nullptr, [] { ctl(27, "C-["); }, ""},
    {{"--command-character=31"}, nullptr, [] { ctl(31, "C-_"); }, ""},
    {{"--command-character=32"}, nullptr, [] { ctl(32, "SPC"); }, ""},
    {{"--command-character=65"}, nullptr, [] { ctl(65, "A"); }, ""},
    {{"--command-character=127"}, nullptr, [] { ctl(127, "DEL"); }, ""},
    {{"--delete-character=8"}, nullptr, [] { delete_char = 8; }, ""},
    {{"--delete-character=300"}, nullptr, [] { delete_char = 44; }, ""},
    {{"--delete-character=200"}, nullptr, [] {}, "[Illegal delete character (-56); using DEL instead]\n"},
    {{"--gear=INF"}, nullptr, [] { GEAR = -1; }, "[Vorn: no delays in playback]\n"},
    {{"--gear=i"}, nullptr, [] { GEAR = -1; }, "[Vorn: no delays in playback]\n"},
    {{"/GEAR=Infinite"}, nullptr, [] { GEAR = -1; }, "[Vorn: no delays in playback]\n"},
    {{"--gear=2.5"}, nullptr, [] { GEAR = 2.5; }, ""},
    {{"--gear=0"}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=-3"}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=fast"}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=infinity"}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=2x"}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear= 2"}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=2 "}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=0x10"}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=."}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=1e"}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=1e999"}, nullptr, [] {}, "[Vorn: bad /GEAR value, assuming 1.0]\n"},
    {{"--gear=2."}, nullptr, [] { GEAR = 2; }, ""},
    {{"--gear=.5"}, nullptr, [] { GEAR = 0.5; }, ""},
    {{"--gear=+4"}, nullptr, [] { GEAR = 4; }, ""},
    {{"--gear=1E1"}, nullptr, [] { GEAR = 10; }, ""},
    {{"--gear=25e-1"}, nullptr, [] { GEAR = 2.5; }, ""},
    {{"--log"}, nullptr, [] { AUTO_LOG = 1; }, ""},
    {{"--log=" + k74}, nullptr, [] { AUTO_LOG = 1; std::strcpy(log_file_prefix, k74.c_str()); LOG_FILE_PREFIX_LEN = 74; }, ""},
    {{"--log=" + k74 + "q"}, nullptr, [] { AUTO_LOG = 1; }, "[Vorn: log file prefix too long, ignored]\n"},
    {{"--auto-stuff-string=cd /tmp; ls"}, nullptr, [] { std::strcpy(def_stuff_buf, "cd /tmp; ls\r"); DEF_STUFF_LEN = 12; }, ""},
    {{"--auto-stuff-string="}, nullptr, [] {}, ""},
    {{"--begin-prompt=<", "--end-prompt", "> "}, nullptr, [] { std::strcpy(prompt_begin, "<"); std::strcpy(prompt_end, "> "); }, ""},
    {{"--begin-prompt=" + std::string(40, 'b')}, nullptr, [] { std::strcpy(prompt_begin, std::string(29, 'b').c_str()); }, ""},
    {{"--default-output-flag=Print"}, nullptr, [] { defmode = 'p'; }, ""},
    {{"--uw", "--default-output-flag=w"}, nullptr, [] { uw_mode(); defmode = 'w'; }, ""},
    {{"--process-default=TOP"}, nullptr, [] { defproc = 3; }, ""},
    {{"--process-default=top"}, nullptr, [] { defproc = 3; }, ""},
    {{"--process-default=subprocess"}, nullptr, [] {}, ""},
    {{"--record", "--playback=Keys.Rec"}, nullptr, [] { RECORDING = 1; PLAYBACK = 1; std::strcpy(playback_file, "Keys.Rec"); }, ""},
    {{"--record=run.rec", "--no-record"}, nullptr, [] {}, ""},
    {{"--switch-create", "--flow-control", "--lock", "--quit-on-idle"}, nullptr,
     [] { switch_create = 1; flow_control = 1; KEYBOARD_LOCKED = 1; SYNCHR_QUIT = 1; }, ""},
    {{}, "VT100", [] {}, ""},
    {{}, "vt100", other_terminal, ""},
    {{}, "xterm", other_terminal, ""},
    {{}, "VT52", [] { clr = "\x1bH\x1bJ"; bos = "\x1bY7 \n"; ceol = "\x1bK"; ceoln = "\x1bK\r\n"; }, ""},
    {{}, "ADM3A", [] { clr = "\x1a"; bos = "\x1b=7 \n"; ceol = "   \b\b\b"; ceoln = "   \r\n"; }, ""},
    {{"--uw", "--frob"}, nullptr, [] {}, "", CLI_REJECTED},
    {{"--version"}, nullptr, [] {}, "VORN V5.2\nsession protocol 1\nstate format 1\n", SS_NORMAL},
    {{"--uw", "--version"}, nullptr, [] {}, "VORN V5.2\nsession protocol 1\nstate format 1\n", SS_NORMAL},
    {{"--frob", "--version"}, nullptr, [] {}, "", CLI_REJECTED},
};

TEST(ProcessCommandLine, EachCaseGivesItsSettingsAndMessages) {
  for (const Case& c : kCases) {
    std::string line;
    for (const std::string& a : c.args) line += a + " ";
    // Names the command line and terminal in a failure, as all cases share one test body.
    SCOPED_TRACE(line + "VORN$TERM=" + (c.vorn_term ? c.vorn_term : "(none)"));
    fake::reset();
    reset_settings();
    reset_command_line();
    reset_startup_state();
    // The expected text is captured before the real run, from the same defaults, and the settings
    // are then reset again so that nothing set here can make a case pass.
    c.expect();
    std::string expected = settings_now();
    reset_settings();
    reset_command_line();
    // The strings belong to kCases, so the pointers stay valid throughout the call.
    for (const std::string& a : c.args) fake::state.argv.push_back(a.c_str());
    if (c.vorn_term != nullptr) fake::state.process_names["VORN$TERM"] = c.vorn_term;

    Status exit = 0;
    // The fake rtl_exit throws, which leaves process_command_line at the point where the program
    // would have ended.
    try {
      process_command_line();
    } catch (const fake::Exited& e) {
      exit = e.status;
    }
    EXPECT_EQ(exit, c.exit);
    EXPECT_EQ(fake::state.out, c.out);
    // Compared after an exit too: "--uw --version" and "--uw --frob" must leave the defaults,
    // because both end before uw is assigned.
    EXPECT_EQ(settings_now(), expected);
    // The rejected cases share one message because each fails on --frob; a case rejected for
    // another reason needs its own expected text.
    EXPECT_EQ(fake::state.err, c.exit == CLI_REJECTED ? "vorn: unknown option '--frob'\n" : "");
  }
}

// One options file against the settings it gives, or the refusal it makes.
struct FileCase {
  const char* name;
  std::map<std::string, std::string> env;  // HOME, XDG_CONFIG_HOME, VORN_OPTIONS_FILE
  std::map<std::string, std::string> files;  // readable files; any other fails to open
  std::vector<std::string> args;           // the command line
  void (*expect)();
  std::string err;                         // standard error; non-empty: refused (status 2)
  const char* open_error = "No such file or directory";  // why a file not there fails to open
};

const std::string kDefaultFile = "/home/u/.config/vorn/options";

const FileCase kFileCases[] = {
    {"no file", {{"HOME", "/home/u"}}, {}, {}, [] {}, ""},
    {"good lines, blanks and comments", {{"HOME", "/home/u"}},
     {{kDefaultFile, "# my defaults\n\n  --run-on\n--history=8M\r\n\t--command-character=29  \n#--uw\n"}},
     {}, [] { RUN_ON = 1; HISTORY_SIZE = 8 << 20; ctl(29, "C-]"); }, ""},
    {"the command line wins", {{"HOME", "/home/u"}},
     {{kDefaultFile, "--run-on\n--history=8M\n--end-prompt=>\n"}},
     {"--no-run-on", "--history=1K"},
     [] { HISTORY_SIZE = 1024; std::strcpy(prompt_end, ">"); }, ""},
    {"DCL spelling and a last line without its newline", {{"HOME", "/home/u"}},
     {{kDefaultFile, "/QUIT_ON_IDLE\n/LOCK"}}, {}, [] { SYNCHR_QUIT = 1; KEYBOARD_LOCKED = 1; }, ""},
    {"XDG_CONFIG_HOME alone is read", {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/cfg"}},
     {{kDefaultFile, "--run-on\n"}, {"/cfg/vorn/options", "--lock\n"}}, {},
     [] { KEYBOARD_LOCKED = 1; }, ""},
    {"an unknown option", {{"HOME", "/home/u"}},
     {{kDefaultFile, "--run-on\n\n--fast\n"}}, {}, [] {},
     "vorn: ~/.config/vorn/options:3: unknown option --fast\n"},
    {"a bad value", {{"HOME", "/home/u"}},
     {{kDefaultFile, "# sizes\n--history=8Q\n"}}, {}, [] {},
     "vorn: ~/.config/vorn/options:2: invalid history size '8Q' (bytes, or K or M after the"
     " number: 512K, 2M; at most 1024M)\n"},
    {"a value that is not a number", {{"HOME", "/home/u"}},
     {{kDefaultFile, "--command-character=C-]\n"}}, {}, [] {},
     "vorn: ~/.config/vorn/options:1: not a decimal number in --command-character=C-]\n"},
    {"a missing value", {{"HOME", "/home/u"}}, {{kDefaultFile, "--history\n"}}, {"2M"}, [] {},
     "vorn: ~/.config/vorn/options:1: missing value for --history\n"},
    {"a comment only at the start of a line", {{"HOME", "/home/u"}},
     {{kDefaultFile, "--run-on # fast\n"}}, {}, [] {},
     "vorn: ~/.config/vorn/options:1: unknown option --run-on # fast\n"},
    {"--help is no default", {{"HOME", "/home/u"}}, {{kDefaultFile, "--help\n"}}, {}, [] {},
     "vorn: ~/.config/vorn/options:1: --help is not an option for the options file\n"},
    {"VORN_OPTIONS_FILE names another", {{"HOME", "/home/u"}, {"VORN_OPTIONS_FILE", "/etc/v"}},
     {{kDefaultFile, "--run-on\n"}, {"/etc/v", "--uw\n"}}, {}, uw_mode, ""},
    {"an empty VORN_OPTIONS_FILE reads none", {{"HOME", "/home/u"}, {"VORN_OPTIONS_FILE", ""}},
     {{kDefaultFile, "--run-on\n"}}, {}, [] {}, ""},
    {"a missing VORN_OPTIONS_FILE", {{"HOME", "/home/u"}, {"VORN_OPTIONS_FILE", "/etc/none"}},
     {}, {}, [] {}, "vorn: /etc/none: No such file or directory\n"},
    {"a usual file that cannot be read", {{"HOME", "/home/u"}}, {}, {}, [] {},
     "vorn: ~/.config/vorn/options: Permission denied\n", "Permission denied"},
};

TEST(ProcessCommandLine, OptionsFileGivesDefaultsOrRefusesNamingItsLine) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    reset_settings();
    reset_command_line();
    c.expect();
    std::string expected = settings_now() + " RUN_ON=" + std::to_string(RUN_ON) +
                           " HISTORY=" + std::to_string(HISTORY_SIZE);
    reset_settings();
    fake::state.env = c.env;
    fake::state.readable = c.files;
    fake::state.error_text = c.open_error;
    for (const std::string& a : c.args) fake::state.argv.push_back(a.c_str());
    std::string opened = c.env.count("VORN_OPTIONS_FILE") ? c.env.at("VORN_OPTIONS_FILE")
                         : c.env.count("XDG_CONFIG_HOME") ? c.env.at("XDG_CONFIG_HOME") + "/vorn/options"
                                                           : kDefaultFile;
    if (!opened.empty() && c.files.count(opened) == 0) fake::fail_next("rtl_open", SS_NOPRIV);

    Status exit = 0;
    try {
      process_command_line();
    } catch (const fake::Exited& e) {
      exit = e.status;
    }
    EXPECT_EQ(fake::state.err, c.err);
    EXPECT_EQ(exit, c.err.empty() ? 0 : CLI_REJECTED);
    if (c.err.empty()) {
      EXPECT_EQ(settings_now() + " RUN_ON=" + std::to_string(RUN_ON) + " HISTORY=" +
                    std::to_string(HISTORY_SIZE),
                expected);
    }
  }
}

}  // namespace
}  // namespace vorn
