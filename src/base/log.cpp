#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// True when one of the eight bytes of `word` may need an escape: below 20 hexadecimal,
// 7F, or C2. Exact as to whether there is one, so a block without is skipped whole.
bool blockMayNeedEscape(uint64_t word) {
    constexpr uint64_t kOnes = 0x0101010101010101;
    constexpr uint64_t kHigh = 0x8080808080808080;
    const auto below = [&](uint64_t w, uint64_t limit) { return (w - kOnes * limit) & ~w & kHigh; };
    return (below(word, 0x20) | below(word ^ (kOnes * 0x7F), 1) |
            below(word ^ (kOnes * 0xC2), 1)) != 0;
}

// The length of the text at the start of `message` that needs no escape: progress lines
// are long and nearly always plain, so they are looked at eight bytes at a time.
size_t plainPrefix(std::string_view message) {
    size_t i = 0;
    for (; i + 8 <= message.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, message.data() + i, 8);
        if (blockMayNeedEscape(word)) break;
    }
    while (i < message.size() && !mayNeedEscape(static_cast<unsigned char>(message[i]))) ++i;
    return i;
}

// escapeControls, appended to `out`.
void appendEscaped(std::string& out, std::string_view message) {
    size_t i = 0;
    while (i < message.size()) {
        const size_t plain = plainPrefix(message.substr(i));
        out.append(message.substr(i, plain));
        i += plain;
        if (i == message.size()) break;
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
}

}  // namespace

std::string escapeControls(std::string_view message) {
    std::string out;
    appendEscaped(out, message);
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
    // One buffer for every line of the thread: a run writes one per move.
    thread_local std::string line;
    line.assign(stamp, stampSize);
    if (message.ends_with('\n')) message.remove_suffix(1);
    appendEscaped(line, message);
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
