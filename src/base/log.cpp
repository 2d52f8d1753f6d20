#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>

#include "base/quote.h"
#include "base/utf8.h"

namespace shelver {

namespace {

bool mayNeedEscape(unsigned char b) {
    return b < 0x20 || b == 0x7F || b == 0xC2;  // C1 controls are C2 80 to C2 9F
}

}  // namespace

std::string escapeControls(std::string_view message) {
    size_t i = 0;
    while (i < message.size() && !mayNeedEscape(static_cast<unsigned char>(message[i]))) ++i;
    std::string out(message.substr(0, i));
    while (i < message.size()) {
        const auto b = static_cast<unsigned char>(message[i]);
        if (b < 0x20 || b == 0x7F) {
            appendCodePointEscape(out, b);
            ++i;
            continue;
        }
        if (b == 0xC2) {
            const Utf8Char c = decodeUtf8(message, i);
            if (c.valid && c.cp < 0xA0) {
                appendCodePointEscape(out, c.cp);
                i += c.length;
                continue;
            }
        }
        out.push_back(message[i]);
        ++i;
    }
    return out;
}

void logLine(std::string_view message) {
    // The stamp changes once a second: a run of many moves makes it once per second, not
    // once per line.
    thread_local std::optional<std::time_t> stampTime;
    thread_local char stamp[32];
    thread_local size_t stampSize = 0;
    const std::time_t now = std::time(nullptr);
    if (stampTime != now) {
        std::tm local{};
        localtime_r(&now, &local);
        stampSize = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
        stampTime = now;
    }
    std::string line(stamp, stampSize);
    if (message.ends_with('\n')) message.remove_suffix(1);
    line.append(escapeControls(message));
    line.push_back('\n');
    // One write per line, so that lines of concurrent runs do not interleave.
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t w = ::write(STDERR_FILENO, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
}

void logProgress(std::string_view message) {
    if (printLogs) logLine(message);
}

}  // namespace shelver
