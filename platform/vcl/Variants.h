#pragma once
/// The framework's variant: the value an OLE control hands over for a property.

#include <cstdint>
#include <string>
#include <variant>

using WideString = std::u16string;
using TOleEnum = int32_t;

class OleVariant {
public:
    OleVariant() = default;
    OleVariant(bool AValue) : FValue(AValue) {}
    OleVariant(int32_t AValue) : FValue(AValue) {}
    OleVariant(std::string AValue) : FValue(std::move(AValue)) {}
    OleVariant(WideString AValue) : FValue(std::move(AValue)) {}

    /// The value as the type asked for; Exception when it holds another kind of value.
    bool AsBool() const;
    int32_t AsInteger() const;
    WideString AsWideString() const;

    friend std::string VarToStr(const OleVariant& V);

private:
    std::variant<std::monostate, bool, int32_t, std::string, WideString> FValue;
};

/// The standard conversion to an 8-bit string: text unchanged, byte for byte (wide text as
/// UTF-8), numbers in decimal, booleans as "True" or "False", an empty variant as "".
std::string VarToStr(const OleVariant& V);
