/*
 * Writes received texts and their outcomes to standard error when the environment asks for it.
 * Only the text is escaped here, so a caller that puts received bytes into the outcome escapes
 * them itself.
 */
#include "app/Trace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool Tracing()
{
    // Read once, at the first trace. Unset, empty and exactly "0" mean off; any other value, even
    // "no", means on.
    static const bool tracing = [] {
        const char* trace = std::getenv("TAVRINO_TRACE");
        return trace && *trace && std::strcmp(trace, "0") != 0;
    }();
    return tracing;
}

}  // namespace

std::string Escaped(const std::string& AText)
{
    std::string out;
    // Unsigned, because a negative char would be widened for %02X: 0xE9 would print as FFFFFFE9
    // and be cut to \xFF by the five-byte buffer.
    for (unsigned char c : AText) {
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\0': out += "\\0"; break;
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        default:
            if (c < 0x20 || c >= 0x7f) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", c);
                out += hex;
            } else {
                out += char(c);
            }
        }
    }
    return out;
}

void TraceReceived(const std::string& AText, const std::string& AOutcome)
{
    if (Tracing())
        std::fprintf(stderr, "received \"%s\": %s\n", Escaped(AText).c_str(), AOutcome.c_str());
}
