/*
 * Reads an input script into a list of commands and plays it against the emulated machine. Parsing
 * is finished before anything runs, so a bad line is found before any key is pushed or file
 * written. ScriptRunner::advance then runs commands until it meets a wait, and the machine events
 * framePresented, keyboardEmpty and waitBegins each end one kind of wait and let it go on. The
 * position in the list, the current wait and the frame count are the runner's only progress state
 * here. A false return always comes with a message in `error`, ready to print.
 */
#include "host/run/script.h"

#include <cctype>
#include <charconv>
#include <sstream>
#include <strings.h>

#include "host/files/input_file.h"
#include "host/files/printable.h"
#include "host/run/screenshot.h"
#include "pc/machine.h"

namespace {

// The bytes are what the keyboard receives for the key, in this order.
struct NamedKey {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Names compare without regard to case; an extended key is 0 and its scan code.
const std::vector<NamedKey>& namedKeys() {
    static const std::vector<NamedKey> keys = {
        {"Enter", {13}},      {"Esc", {27}},        {"Up", {0, 72}},    {"Down", {0, 80}},  {"Left", {0, 75}},
        {"Right", {0, 77}},   {"Space", {32}},      {"Tab", {9}},       {"Backspace", {8}}, {"F1", {0, 59}},
        {"F2", {0, 60}},      {"F3", {0, 61}},      {"F4", {0, 62}},    {"F5", {0, 63}},    {"F6", {0, 64}},
        {"F7", {0, 65}},      {"F8", {0, 66}},      {"F9", {0, 67}},    {"F10", {0, 68}},   {"F11", {0, 133}},
        {"F12", {0, 134}},
    };
    return keys;
}

// Tries three forms in turn: a single printable character, a hex byte, then a key name. The word
// "5" is therefore the character 5 and not the code 5. Bytes are appended to `out`, so the keys of
// one line collect in order.
bool parseKey(const std::string& word, std::vector<uint8_t>& out) {
    if (word.size() == 1 && word[0] > ' ' && word[0] < 127) {
        out.push_back(uint8_t(word[0]));
        return true;
    }
    // At most two hex digits fit in four characters, so the value cannot pass 255 and the cast
    // below loses nothing. "0x1B" gives 27, the same byte as Esc.
    if (word.size() > 2 && word.size() <= 4 && (word.compare(0, 2, "0x") == 0 || word.compare(0, 2, "0X") == 0)) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(word.data() + 2, word.data() + word.size(), value, 16);
        // Both tests are needed: from_chars stops without an error at the first character it
        // cannot use, as at the G of "0x1G".
        if (ec == std::errc() && end == word.data() + word.size()) {
            out.push_back(uint8_t(value));
            return true;
        }
        return false;
    }
    for (const NamedKey& key : namedKeys())
        if (strcasecmp(word.c_str(), key.name) == 0) {
            out.insert(out.end(), key.bytes.begin(), key.bytes.end());
            return true;
        }
    return false;
}

// A whole decimal number in [minimum, maximum].
bool parseNumber(const std::string& word, int64_t minimum, int64_t maximum, int64_t& value) {
    // The end test refuses trailing characters such as "12x", and a number too large for 64 bits
    // comes back as an error. `value` may have been changed even when the result is false.
    const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
    return ec == std::errc() && end == word.data() + word.size() && value >= minimum && value <= maximum;
}

// The words of a line up to a word that starts with "#".
std::vector<std::string> wordsOf(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) {
        // Only a "#" at the start of a word begins a comment; inside a word it is kept. A script
        // that wants to type that character has to write it as 0x23.
        if (word[0] == '#') break;
        words.push_back(word);
    }
    return words;
}

// One line's command; on failure the reason.
bool parseLine(const std::vector<std::string>& w, ScriptCommand& c, std::string& reason) {
    const std::string& name = w[0];
    if (name == "key") {
        if (w.size() < 2) {
            reason = "key: expected at least one key";
            return false;
        }
        c.kind = ScriptCommandKind::key;
        for (size_t i = 1; i < w.size(); ++i)
            if (!parseKey(w[i], c.keys)) {
                reason = "key: unknown key '" + printable(w[i]) + "'";
                return false;
            }
        return true;
    }
    if (name == "wait") {
        if (w.size() == 2 && w[1] == "input") {
            c.kind = ScriptCommandKind::waitInput;
            return true;
        }
        if (w.size() == 2 && w[1] == "pause") {
            c.kind = ScriptCommandKind::waitPause;
            return true;
        }
        if (w.size() == 3 && w[1] == "frames") {
            int64_t n = 0;
            // The lower limit of 1 matters to framePresented, which decrements before it compares
            // with zero: a count of 0 would wrap round instead of ending the wait.
            if (!parseNumber(w[2], 1, int64_t(1) << 40, n)) {
                reason = "wait frames: '" + printable(w[2]) + "' is not a whole number of frames from 1";
                return false;
            }
            c.kind = ScriptCommandKind::waitFrames;
            c.frames = uint64_t(n);
            return true;
        }
        reason = "wait: expected 'wait frames N', 'wait input' or 'wait pause'";
        return false;
    }
    if (name == "mouse") {
        int64_t x = 0, y = 0, b = 0;
        if (w.size() != 4) {
            reason = "mouse: expected X Y B";
            return false;
        }
        // These limits also make the later conversions to int and uint16_t exact.
        if (!parseNumber(w[1], 0, 639, x) || !parseNumber(w[2], 0, 199, y) || !parseNumber(w[3], 0, 7, b)) {
            reason = "mouse: X must be 0..639, Y 0..199 and B 0..7";
            return false;
        }
        c.kind = ScriptCommandKind::mouse;
        c.x = int(x);
        c.y = int(y);
        c.buttons = int(b);
        return true;
    }
    // The three captures have the same form, one file name without spaces, and differ only in
    // kind.
    const struct {
        const char* name;
        ScriptCommandKind kind;
    } captures[] = {{"screenshot", ScriptCommandKind::screenshot},
                    {"frame", ScriptCommandKind::frame},
                    {"text", ScriptCommandKind::text}};
    for (const auto& capture : captures)
        if (name == capture.name) {
            if (w.size() != 2) {
                reason = printable(name) + ": expected one file name";
                return false;
            }
            c.kind = capture.kind;
            c.path = w[1];
            return true;
        }
    reason = "unknown command '" + printable(name) + "'";
    return false;
}

}  // namespace

// Stops at the first bad line; the commands before it stay in `script`, so the caller must not use
// it after a false return.
bool parseScript(const std::string& text, const std::string& fileName, Script& script, std::string& error) {
    script.fileName = fileName;
    script.commands.clear();
    std::istringstream in(text);
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        // Counted before blank and comment lines are skipped, so messages give the line as an
        // editor shows it.
        ++lineNumber;
        const std::vector<std::string> words = wordsOf(line);
        if (words.empty()) continue;
        ScriptCommand command;
        command.line = lineNumber;
        std::string reason;
        if (!parseLine(words, command, reason)) {
            error = printable(fileName) + ":" + std::to_string(lineNumber) + ": " + reason;
            return false;
        }
        script.commands.push_back(std::move(command));
    }
    return true;
}

bool loadScript(const std::string& path, Script& script, std::string& error) {
    std::string text;
    // When the file cannot be read, `script` is left as it was.
    if (!readInputFile(path, scriptSizeLimit, "an input script", text, error)) return false;
    return parseScript(text, path, script, error);
}

// Runs commands until one has to wait or the list ends, and returns true for both; false means
// that a capture failed. It is called once before the program starts, and after that only through
// finishWait.
bool ScriptRunner::advance(std::string& error) {
    while (next < script.commands.size()) {
        // Moves `next` on before the command runs, so the call that follows a wait begins with the
        // command after it.
        const ScriptCommand& c = script.commands[next++];
        bool written = true;
        std::string reason;
        switch (c.kind) {
        case ScriptCommandKind::key:
            for (uint8_t byte : c.keys) pc::keyboardPush(byte);
            break;
        case ScriptCommandKind::mouse: pc::mouseSet(c.x, c.y, uint16_t(c.buttons)); break;
        case ScriptCommandKind::waitFrames:
            // With "wait frames 3" the third framePresented from here ends the wait.
            framesLeft = c.frames;
            waitingFor = &c;
            return true;
        case ScriptCommandKind::waitInput:
        // `waitingFor` points into the command list, so the list must not change while the runner
        // is in use.
        case ScriptCommandKind::waitPause: waitingFor = &c; return true;
        case ScriptCommandKind::screenshot:
        case ScriptCommandKind::frame:
        case ScriptCommandKind::text: {
            // Taken at the moment the command runs: a capture after "wait frames 1" happens inside
            // the callback for that frame. Captures in a row each take their own snapshot.
            pc::ScreenSnapshot snapshot;
            pc::takeSnapshot(snapshot);
            written = c.kind == ScriptCommandKind::screenshot ? saveScreenshot(snapshot, c.path, reason)
                      : c.kind == ScriptCommandKind::frame    ? saveFrame(snapshot, c.path, reason)
                                                              : saveTextScreen(snapshot, c.path, reason);
            break;
        }
        }
        if (!written) {
            // The savers know nothing of the script, so its name and line are put before their
            // reason here.
            error = printable(script.fileName) + ":" + std::to_string(c.line) + ": " + reason;
            return false;
        }
    }
    return true;
}

bool ScriptRunner::finishWait(std::string& error) {
    // Cleared before advance, which may set the next wait; clearing it afterwards would lose that
    // wait and the script would stay stuck there.
    waitingFor = nullptr;
    return advance(error);
}

// An event that is not the one waited for changes nothing and counts as success. This holds for
// the two handlers below too.
bool ScriptRunner::framePresented(std::string& error) {
    if (!waitingFor || waitingFor->kind != ScriptCommandKind::waitFrames) return true;
    return --framesLeft == 0 ? finishWait(error) : true;
}

// One event ends at most one wait, because advance returns as soon as it meets the next: two "wait
// input" lines in a row need two empty keyboard tests.
bool ScriptRunner::keyboardEmpty(std::string& error) {
    if (!waitingFor || waitingFor->kind != ScriptCommandKind::waitInput) return true;
    return finishWait(error);
}

// Ends "wait pause" when the program begins a timed wait, so the commands that follow run at the
// start of the pause and not after it.
bool ScriptRunner::waitBegins(std::string& error) {
    if (!waitingFor || waitingFor->kind != ScriptCommandKind::waitPause) return true;
    return finishWait(error);
}
