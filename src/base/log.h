// The run's one logger: dated lines on standard error, and the quiet switch.
#pragma once

#include <string>
#include <string_view>

namespace shelver {

// Progress lines are written only while this is on. The driver decides it once,
// before any progress line (off in event mode and in the preview).
inline bool printLogs = true;

// The message with every control character (C0, DEL and C1) written as an escape
// (\n, \t, \x1b, \u009b ...), so that it makes one line and sends a terminal
// nothing but text. Everything else, ill-formed bytes included, stays as it is.
std::string escapeControls(std::string_view message);

// Writes "YYYY/MM/DD HH:MM:SS message" with the local time and the message's
// controls escaped; one newline at its end is the line's own. Always written.
void logLine(std::string_view message);

// A progress line: written only while printLogs is on.
void logProgress(std::string_view message);

}  // namespace shelver
