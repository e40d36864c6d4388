#pragma once
/// The serial control's Settings text: "baud,parity,data bits,stop bits", such as "2400,n,8,1".
/// Each system's line maps these to its own terms.

#include <cstdint>
#include <string>

enum class LineParity { None, Even, Odd, Mark, Space };
enum class LineStopBits { One, OneAndHalf, Two };

struct LineSettings {
    int32_t Baud = 9600;
    LineParity Parity = LineParity::None;
    int DataBits = 8;
    LineStopBits StopBits = LineStopBits::One;
};

/// Parity n, e, o, m or s (either case); data bits 5 to 8; stop bits 1, 1.5 or 2. Throws Exception
/// with a sentence naming what is wrong for any other text.
LineSettings ParseLineSettings(const std::string& AText);
