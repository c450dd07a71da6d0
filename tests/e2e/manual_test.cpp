// The man page is written by hand beside --help: every long option --help lists must be in it.

#include <cstdio>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "tests/e2e/e2e.h"

namespace {

std::string helpText() {
    std::string text;
    FILE* pipe = popen((e2e::quoted(LUMENRUN_BINARY) + " --help").c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pclose(pipe), 0);
    return text;
}

// The long options named in `text`, such as "--video".
std::set<std::string> longOptions(const std::string& text) {
    static const std::regex option("--[a-z][a-z0-9-]*[a-z0-9]");
    std::set<std::string> found;
    for (std::sregex_iterator i(text.begin(), text.end(), option), end; i != end; ++i) found.insert(i->str());
    return found;
}

// The man page's text with the font changes (\fB, \fI, \fR, \fP) and the escapes of "-" undone.
std::string manPageText() {
    const std::string source = e2e::readFile(std::string(LUMEN_SOURCE_DIR) + "/docs/lumenrun.1");
    return std::regex_replace(std::regex_replace(source, std::regex(R"(\\f[BIRP])"), ""), std::regex(R"(\\-)"), "-");
}

TEST(ManPage, NamesEveryOptionOfTheHelp) {
    const std::set<std::string> help = longOptions(helpText());
    ASSERT_TRUE(help.count("--help") && help.count("--bench")) << "the help's options were not found";
    const std::set<std::string> manual = longOptions(manPageText());
    for (const std::string& name : help) EXPECT_TRUE(manual.count(name)) << name << " is in --help but not in docs/lumenrun.1";
}

}  // namespace
