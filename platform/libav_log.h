#pragma once
// The media libraries' own log lines: handed to a handler of ours, never written to the terminal.

namespace quorlane::platform {

using LibraryLogHandler = void (*)(const char* line);

// Sends the libraries' warnings and errors, one line each, to handler; nullptr drops them.
void routeLibraryLog(LibraryLogHandler handler);

// Keeps the libraries' lines off the terminal: the handler set before, if any, still gets them.
void keepLibraryLogOffTerminal();

}  // namespace quorlane::platform
