/*
 * Turns the text into a LineSettings, or throws an Exception that quotes the text and names the
 * first field at fault. The text is cut into fields first, then each is checked in order, so a
 * result is returned only when all four have passed.
 */
#include "serial/LineSettings.h"

#include <charconv>
#include <vector>

#include "platform/vcl/SysUtils.h"

namespace {

// Starts from one empty field, so "" gives one field and "9600,,8,1" gives four, the second empty.
// Spaces are dropped wherever they stand: "96 00" reads as 9600.
std::vector<std::string> SplitAtCommas(const std::string& AText)
{
    std::vector<std::string> fields(1);
    for (char c : AText) {
        if (c == ',')
            fields.emplace_back();
        else if (c != ' ')
            fields.back() += c;
    }
    return fields;
}

}  // namespace

LineSettings ParseLineSettings(const std::string& AText)
{
    const std::string refused = "the line settings \"" + AText + "\" are not valid: ";
    std::vector<std::string> fields = SplitAtCommas(AText);
    if (fields.size() != 4)
        throw Exception(refused + "give baud, parity, data bits and stop bits, such as \"9600,n,8,1\"");

    LineSettings settings;
    const std::string& baud = fields[0];
    // from_chars stops at the first character that is no digit, so "9600x" is refused by comparing
    // end; a number too large for Baud is reported in ec.
    auto [end, ec] = std::from_chars(baud.data(), baud.data() + baud.size(), settings.Baud);
    if (ec != std::errc() || end != baud.data() + baud.size() || settings.Baud <= 0)
        throw Exception(refused + "the baud rate must be a positive whole number");

    if (fields[1].size() != 1)
        throw Exception(refused + "parity must be n, e, o, m or s");
    // Setting bit 0x20 makes an ASCII capital small: 'N' (0x4E) becomes 'n' (0x6E).
    switch (fields[1][0] | 0x20) {
    case 'n': settings.Parity = LineParity::None; break;
    case 'e': settings.Parity = LineParity::Even; break;
    case 'o': settings.Parity = LineParity::Odd; break;
    case 'm': settings.Parity = LineParity::Mark; break;
    case 's': settings.Parity = LineParity::Space; break;
    default: throw Exception(refused + "parity must be n, e, o, m or s");
    }

    const std::string& data = fields[2];
    if (data.size() != 1 || data[0] < '5' || data[0] > '8')
        throw Exception(refused + "data bits must be 5, 6, 7 or 8");
    settings.DataBits = data[0] - '0';

    const std::string& stop = fields[3];
    if (stop == "1")
        settings.StopBits = LineStopBits::One;
    else if (stop == "1.5")
        settings.StopBits = LineStopBits::OneAndHalf;
    else if (stop == "2")
        settings.StopBits = LineStopBits::Two;
    else
        throw Exception(refused + "stop bits must be 1, 1.5 or 2");
    return settings;
}
