// The run's one logger: dated lines on standard error, and the quiet switch.
#pragma once

#include <string_view>

namespace shelver {

// Progress lines are written only while this is on. Turned off at most once, in
// event mode, before any progress line.
inline bool printLogs = true;

// Writes "YYYY/MM/DD HH:MM:SS message" with the local time, adding a newline when
// the message lacks one. Always written.
void logLine(std::string_view message);

// A progress line: written only while printLogs is on.
void logProgress(std::string_view message);

}  // namespace shelver
