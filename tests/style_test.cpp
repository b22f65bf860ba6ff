// Which writer the command line selects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/style.h"

namespace eolconv::testing {
namespace {

eol_writer select(std::vector<std::string> args) {
    args.insert(args.begin(), "-unix");  // the program's own name is never looked at
    std::vector<const char*> argv;
    argv.reserve(args.size());
    for (const std::string& arg : args) {
        argv.push_back(arg.c_str());
    }
    return select_style(static_cast<int>(argv.size()), argv.data(), eol_dos);
}

struct StyleCase {
    std::vector<std::string> args;
    eol_writer expected;
};

TEST(StyleTest, ArgumentTable) {
    const StyleCase cases[] = {
        {{}, eol_dos},
        {{"-dos"}, eol_dos},
        {{"-mac"}, eol_mac},
        {{"-unix"}, eol_unix},
        {{"-UNIX"}, eol_unix},
        {{"-Mac"}, eol_mac},
        {{"-DoS"}, eol_dos},
        {{"-unix", "-mac"}, eol_mac},
        {{"-mac", "-unix", "-dos"}, eol_dos},
        {{"-mac", "file.txt"}, eol_mac},
        {{"file.txt", "-unix", "--"}, eol_unix},
        {{"file.txt"}, eol_dos},
        // Near misses name no style.
        {{"-mac", "--dos"}, eol_mac},
        {{"-mac", "dos"}, eol_mac},
        {{"-mac", "/dos"}, eol_mac},
        {{"-mac", "-d"}, eol_mac},
        {{"-mac", "-dosx"}, eol_mac},
        {{"-mac", "-dos "}, eol_mac},
        {{"-mac", " -dos"}, eol_mac},
        {{"-mac", ""}, eol_mac},
        {{"-mac", "-"}, eol_mac},
        // Only A-Z fold: a dotless i or a Kelvin sign in UTF-8 is not a letter of the word.
        {{"-mac", "-un\xC4\xB1x"}, eol_mac},
        {{"-mac", "-UN\xC4\xB0X"}, eol_mac},
        {{"-unix",
          "-m\xE1"
          "c"},
         eol_unix},
        {{"-unix", "-mac\xFF"}, eol_unix},
    };
    for (const StyleCase& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += "[" + arg + "] ";
        }
        EXPECT_EQ(select(c.args), c.expected) << shown;
    }
}

}  // namespace
}  // namespace eolconv::testing
