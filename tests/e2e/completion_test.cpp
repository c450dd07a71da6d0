// The bash completion the package installs, as bash runs it: made from the option table, it
// offers the options --help lists and each option's fixed choices.

#include "tests/e2e/e2e.h"

namespace {

// What _lumenrun offers for the words typed so far, the last one being completed.
std::string offered(const std::filesystem::path& folder, const std::string& words) {
    const std::string script = "source <(" + e2e::quoted(LUMENRUN_BINARY) + " --bash-completion); COMP_WORDS=(lumenrun " +
                               words + "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _lumenrun; echo \"${COMPREPLY[*]}\"";
    const e2e::Run r = e2e::shell(folder, "bash -c " + e2e::quoted(script));
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

TEST(BashCompletion, OffersTheOptionsAndTheirChoices) {
    const std::filesystem::path folder = e2e::runsRoot() / "completion";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "scene-script.txt") << "";
    struct Case {
        const char* words;
        const char* offers;
    } cases[] = {
        {"--vi", "--video\n"},
        {"--video ''", "auto sdl terminal none\n"},
        {"--card vbe", "vbe2 vbe12\n"},
        {"--script scene", "scene-script.txt\n"},
        {"--runs ''", "\n"},
        {"--no-h", "--no-history\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(offered(folder, c.words), c.offers) << c.words;
    const std::string all = offered(folder, "--");
    for (const char* option : {"--bench", "--history", "--report", "--quiet", "--compare", "--help"})
        EXPECT_NE(all.find(option), std::string::npos) << option;
    EXPECT_EQ(all.find("--bash-completion"), std::string::npos);  // it makes this script and is hidden
}

}  // namespace
