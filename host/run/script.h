#pragma once
// The input script (--script FILE): one command a line, "#" starts a comment (a word that begins
// with it), blank lines are ignored.
//   key K [K ...]      keys into the keyboard buffer: a printable character as itself, Enter,
//                      Esc, Up, Down, Left, Right, Space, Tab, Backspace, F1..F12, or 0xNN
//   wait frames N      until N more frames have been presented
//   wait input         until the program next tests or reads the keyboard with the buffer empty
//   wait pause         until the program next begins a whole-second wait
//   mouse X Y B        the mouse driver's position (0..639, 0..199) and buttons (0..7)
//   screenshot FILE    a PNG of the screen as shown
//   frame FILE         the raw visible frame (mode 13h: the 64,000 indices, then the DAC)
//   text FILE          the text screen: characters, an empty line, the attributes in hex
// The script runs in step with the program: each wait returns at exactly its event, and the
// commands after it run there, in the program's thread, while the program is held. A script
// file holds at most scriptSizeLimit bytes (1 MiB); words from it are shown escaped in messages.

#include <cstdint>
#include <string>
#include <vector>

enum class ScriptCommandKind { key, waitFrames, waitInput, waitPause, mouse, screenshot, frame, text };

struct ScriptCommand {
    ScriptCommandKind kind = ScriptCommandKind::key;
    int line = 0;
    std::vector<uint8_t> keys;  // key: the bytes for the keyboard buffer
    uint64_t frames = 0;        // wait frames
    int x = 0, y = 0, buttons = 0;
    std::string path;           // captures
};

struct Script {
    std::string fileName;
    std::vector<ScriptCommand> commands;
};

// The largest script file read; a longer one is refused. Whole MiB, as --help gives it.
inline constexpr size_t scriptSizeLimit = 1 << 20;
static_assert(scriptSizeLimit % (1 << 20) == 0);

// Parses a script; on a bad line returns false with `error` = "FILE:LINE: reason".
bool parseScript(const std::string& text, const std::string& fileName, Script& script, std::string& error);
bool loadScript(const std::string& path, Script& script, std::string& error);

// Runs a script against the machine: feeds keys and the mouse, takes the captures and holds at
// each wait until its event is reported.
class ScriptRunner {
public:
    explicit ScriptRunner(const Script& script) : script(script) {}
    // Runs commands up to the next wait or the end. On a capture that cannot be written, returns
    // false with `error` = "FILE:LINE: reason".
    bool advance(std::string& error);
    // The machine's events; each returns what advance returns.
    bool framePresented(std::string& error);
    bool keyboardEmpty(std::string& error);
    bool waitBegins(std::string& error);
    // Every command has run.
    bool usedUp() const { return next == script.commands.size() && waitingFor == nullptr; }
    bool waitsForPause() const { return waitingFor && waitingFor->kind == ScriptCommandKind::waitPause; }
    // The line of the command the script waits at, 0 when none.
    int waitingLine() const { return waitingFor ? waitingFor->line : 0; }

private:
    bool finishWait(std::string& error);
    const Script& script;
    size_t next = 0;
    const ScriptCommand* waitingFor = nullptr;
    uint64_t framesLeft = 0;
};
