/*
 * Walks the option table once and builds two strings in step: the long names to offer when the
 * current word starts with a dash, and one case arm for each option that takes a value, chosen by
 * the previous word. Both are then pasted into a fixed script whose last step offers file names.
 */
#include "host/completion.h"

#include <CLI/CLI.hpp>

namespace {

// "TEXT:{auto,sdl,terminal,none}" -> "auto sdl terminal none"; "" when no fixed choices.
std::string choices(const std::string& typeName) {
    const size_t open = typeName.find(":{");
    const size_t close = typeName.find('}', open);
    if (open == std::string::npos || close == std::string::npos) return "";
    // The 2 skips ":{" itself: in "TEXT:{auto,sdl}" open is 4 and close 14, so 8 characters from
    // index 6 give "auto,sdl".
    std::string words = typeName.substr(open + 2, close - open - 2);
    for (char& c : words)
        if (c == ',') c = ' ';
    return words;
}

}  // namespace

std::string bashCompletion(const CLI::App& app) {
    std::string names, cases;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_group().empty()) continue;  // hidden
        std::string pattern;
        for (const std::string& name : option->get_lnames()) {
            names += (names.empty() ? "" : " ") + ("--" + name);
            pattern += (pattern.empty() ? "" : "|") + ("--" + name);
        }
        // The names are already added, so a flag is still offered, but without an arm the word
        // after it completes as a file. An option with no long name must stop here too, as an arm
        // with an empty pattern is a bash syntax error.
        if (pattern.empty() || option->get_expected_max() == 0) continue;  // a flag takes no value
        const std::string type = option->get_type_name();
        const std::string words = choices(type);
        if (!words.empty())
            cases += "        " + pattern + ") COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\")); return ;;\n";
        else if (type.find("FILE") != std::string::npos || type == "RESULT")  // a result may be a file
            cases += "        " + pattern + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n";
        else
            cases += "        " + pattern + ") return ;;\n";  // a number or a size: nothing to offer
    }
    return "# bash completion for lumenrun, made from its option table (lumenrun --bash-completion)\n"
           "_lumenrun() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    compopt -o filenames 2>/dev/null\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W '" + names + "' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    case $prev in\n" + cases +
           "    esac\n"
           "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "}\n"
           "complete -F _lumenrun lumenrun\n";
}
