// The manual page keeps up with the program: every option of the command
// table in both spellings (and the negated forms of the flags), every key of
// the help screen and every helper command appear in it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "keyboard/help.h"
#include "platform/fake/fake_platform.h"
#include "startup/command_table.h"
#include "tests/unit/program_state.h"

namespace vorn {
namespace {

// The page's text with its font changes and escapes taken out, as a reader
// sees it.
std::string manual_text() {
  std::ifstream in(VORN_MANUAL);
  std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::pair<std::regex, const char*> plain[] = {
      {std::regex(R"(\\f[BIRP])"), ""}, {std::regex(R"(\\c|\\&)"), ""},
      {std::regex(R"(\\-)"), "-"},      {std::regex(R"(\\e)"), "\\"},
      {std::regex(R"(\\\(aq)"), "'"},
  };
  for (const auto& [pattern, with] : plain) page = std::regex_replace(page, pattern, with);
  return page;
}

struct Option {
  std::string name;  // as --help spells it, without "--"
  bool flag;         // takes no value
};

// The options --help lists, other than its own entries.
std::vector<Option> listed_options() {
  reset_program_state();
  EXPECT_TRUE(cli::help_or_version("--help"));
  std::vector<Option> options;
  std::istringstream lines(fake::state.out);
  std::regex option(R"(^  --([a-z-]+)(\S*) )");
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, option)) continue;
    std::string name = m[1];
    if (name == "no-" || name == "help" || name == "version") continue;
    options.push_back({name, m[2].length() == 0});
  }
  return options;
}

std::string slash_form(std::string name) {
  for (char& c : name) c = c == '-' ? '_' : static_cast<char>(std::toupper(c));
  return "/" + name;
}

TEST(Manual, NamesEveryOptionInBothSpellings) {
  std::string page = manual_text();
  std::vector<Option> options = listed_options();
  ASSERT_GE(options.size(), 19u);
  for (const Option& o : options) {
    std::vector<std::string> spellings = {"--" + o.name, slash_form(o.name)};
    if (o.flag) {
      spellings.push_back("--no-" + o.name);
      spellings.push_back("/NO" + slash_form(o.name).substr(1));
    }
    for (const std::string& s : spellings)
      EXPECT_NE(page.find(s), std::string::npos) << s << " is not in the manual";
  }
  for (const char* s : {"-h", "--help", "--version"})
    EXPECT_NE(page.find(s), std::string::npos) << s << " is not in the manual";
}

TEST(Manual, NamesEveryCommandKeyAndHelperCommand) {
  reset_program_state();
  static std::string page;
  page = manual_text();
  for_each_help_line([](const char* line) {
    // The key itself; the page names the letter that may follow it in general.
    std::string key(line, std::strcspn(line, " "));
    EXPECT_NE(page.find(key), std::string::npos) << "key " << key << " is not in the manual";
  });
  for (const char* helper : {"vorn switch", "vorn define", "vorn deassign", "vorn show",
                             "vorn broadcast [--device=", "vorn history [--session="})
    EXPECT_NE(page.find(helper), std::string::npos) << helper << " is not in the manual";
}

}  // namespace
}  // namespace vorn
