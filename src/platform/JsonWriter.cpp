#include "platform/JsonWriter.h"

#include <cmath>

#include "platform/NumberText.h"

namespace tl {
namespace {

// Length of the valid UTF-8 sequence starting at text[i], or 0 when the bytes there are not one.
size_t utf8SequenceLength(std::string_view text, size_t i) {
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char c = byte(i);
    size_t length = 0;
    uint32_t minimum = 0, value = 0;
    if (c >= 0xC2 && c <= 0xDF) length = 2, minimum = 0x80, value = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, minimum = 0x800, value = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, minimum = 0x10000, value = c & 0x07;
    else return 0;
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return 0;
        value = (value << 6) | (byte(i + k) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

// Text from outside (file names, agent arguments) may hold bytes that are not UTF-8; they are
// written as U+FFFD so the document stays valid JSON.
void writeString(std::string& out, const std::string& text, const JsonStyle& style) {
    out.push_back('"');
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const size_t length = utf8SequenceLength(text, i);
            if (length == 0) {
                out += "\ufffd";
            } else {
                out.append(text, i, length);
                i += length - 1;
            }
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '/':
            if (style.escapeSlash) out += "\\/";
            else out.push_back('/');
            break;
        default:
            if (c < 0x20) {
                static const char* hex = "0123456789abcdef";
                out += "\\u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 15]);
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

void newline(std::string& out, const JsonStyle& style, int depth) {
    if (style.indent < 0) return;
    out.push_back('\n');
    out.append(static_cast<size_t>(style.indent * depth), ' ');
}

void writeValue(std::string& out, const nlohmann::json& value, const JsonStyle& style, int depth) {
    using T = nlohmann::json::value_t;
    switch (value.type()) {
    case T::null:
    case T::discarded: out += "null"; break;
    case T::boolean: out += value.get<bool>() ? "true" : "false"; break;
    case T::number_integer: out += std::to_string(value.get<int64_t>()); break;
    case T::number_unsigned: out += std::to_string(value.get<uint64_t>()); break;
    case T::number_float: {
        const double d = value.get<double>();
        out += std::isfinite(d) ? shortestNumberText(d) : "null";
        break;
    }
    case T::string: writeString(out, value.get_ref<const std::string&>(), style); break;
    case T::binary: out += "null"; break;
    case T::array: {
        out.push_back('[');
        if (value.empty()) {
            out.push_back(']');
            break;
        }
        bool first = true;
        for (const auto& element : value) {
            if (!first) out.push_back(',');
            first = false;
            newline(out, style, depth + 1);
            writeValue(out, element, style, depth + 1);
        }
        newline(out, style, depth);
        out.push_back(']');
        break;
    }
    case T::object: {
        out.push_back('{');
        if (value.empty()) {
            out.push_back('}');
            break;
        }
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out.push_back(',');
            first = false;
            newline(out, style, depth + 1);
            writeString(out, it.key(), style);
            out += style.spaceBeforeColon ? " : " : (style.indent >= 0 ? ": " : ":");
            writeValue(out, it.value(), style, depth + 1);
        }
        newline(out, style, depth);
        out.push_back('}');
        break;
    }
    }
}

}  // namespace

bool jsonKeepsText(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (static_cast<unsigned char>(text[i]) < 0x80) continue;
        const size_t length = utf8SequenceLength(text, i);
        if (length == 0) return false;
        i += length - 1;
    }
    return true;
}

std::string writeJson(const nlohmann::json& value, const JsonStyle& style) {
    std::string out;
    writeValue(out, value, style, 0);
    return out;
}

std::optional<nlohmann::json> parseJson(std::string_view text) {
    auto parsed = nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions*/ false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace tl
