/*
 * Reads a variant in two ways: the As methods demand the stored type and throw on a mismatch,
 * while VarToStr accepts whatever is held, even nothing.
 */
#include "platform/vcl/Variants.h"

#include <QString>

#include "platform/vcl/SysUtils.h"

namespace {

// Being noreturn, it lets the accessors end on this call without a return value.
[[noreturn]] void TypeMismatch(const char* wanted)
{
    throw Exception(std::string("Variant type mismatch: a value of another type where ") + wanted
                    + " was expected");
}

}  // namespace

bool OleVariant::AsBool() const
{
    // No conversion is tried: an integer 1 is not taken for true.
    if (auto* b = std::get_if<bool>(&FValue))
        return *b;
    TypeMismatch("a boolean");
}

int32_t OleVariant::AsInteger() const
{
    if (auto* i = std::get_if<int32_t>(&FValue))
        return *i;
    TypeMismatch("an integer");
}

WideString OleVariant::AsWideString() const
{
    if (auto* w = std::get_if<WideString>(&FValue))
        return *w;
    // The one conversion among the accessors: 8-bit text is decoded as UTF-8.
    if (auto* s = std::get_if<std::string>(&FValue))
        return QString::fromUtf8(s->data(), qsizetype(s->size())).toStdU16String();
    TypeMismatch("a text");
}

std::string VarToStr(const OleVariant& V)
{
    // std::visit needs an overload to accept each type FValue can hold.
    struct {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(int32_t i) const { return std::to_string(i); }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(const WideString& w) const { return QString::fromStdU16String(w).toStdString(); }
    } convert;
    return std::visit(convert, V.FValue);
}
