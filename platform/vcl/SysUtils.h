#pragma once
/// The framework's exception class and file test.

#include <stdexcept>
#include <string>

/// Every failure the framework and the system raise. Message is the text a person reads.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& AMessage) : std::runtime_error(AMessage) {}
    std::string Message() const { return what(); }
};

/// True for an existing regular file or a link to one; false for a directory or anything else.
/// The name's bytes go to the operating system unchanged (on Windows, in the ANSI code page).
bool FileExists(const std::string& AFileName);
