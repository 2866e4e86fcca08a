#include "platform/JsonWriter.h"

#include <cmath>

#include "platform/NumberText.h"

namespace tl {
namespace {

void writeString(std::string& out, const std::string& text, const JsonStyle& style) {
    out.push_back('"');
    for (unsigned char c : text) {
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
