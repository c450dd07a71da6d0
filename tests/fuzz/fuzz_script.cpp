// parseScript on arbitrary text: it accepts or rejects with "FILE:LINE: reason", a short message
// with no control characters whatever the text, and every command it accepts holds values the
// runner can use as they are.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/run/script.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Script script;
    std::string error;
    if (!parseScript(text, "fuzz.txt", script, error)) {
        if (error.rfind("fuzz.txt:", 0) != 0) std::abort();
        if (error.size() > 1000) std::abort();
        for (char c : error)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
        return 0;
    }
    int line = 0;
    for (const ScriptCommand& c : script.commands) {
        if (c.line <= line) std::abort();  // one command a line, in order
        line = c.line;
        switch (c.kind) {
        case ScriptCommandKind::key:
            if (c.keys.empty()) std::abort();
            break;
        case ScriptCommandKind::mouse:
            if (c.x < 0 || c.x > 639 || c.y < 0 || c.y > 199 || c.buttons < 0 || c.buttons > 7) std::abort();
            break;
        case ScriptCommandKind::screenshot:
        case ScriptCommandKind::frame:
        case ScriptCommandKind::text:
            if (c.path.empty()) std::abort();
            break;
        default: break;
        }
    }
    return 0;
}
