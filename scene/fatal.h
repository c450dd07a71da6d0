#pragma once
// The program's only fatal-error exit: "Error" on standard output and exit status 1.
// The program installs a handler that routes the line through its own standard output;
// without one the host's standard output is used.

using FatalErrorHandler = void (*)();  // must not return

[[noreturn]] void fatalError();
void setFatalErrorHandler(FatalErrorHandler handler);
