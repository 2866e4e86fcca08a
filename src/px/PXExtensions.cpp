#include "px/PXExtensions.h"

#include <fts.h>

#include <QByteArray>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <chrono>

#include "platform/NumberText.h"

namespace px {

uint32_t fileCountForFolder(const std::string& path)
{
    if (path.empty())
        return 0;
    std::string root = path;
    char* roots[] = {root.data(), nullptr};
    FTS* walk = ::fts_open(roots, FTS_PHYSICAL | FTS_XDEV | FTS_NOCHDIR, nullptr);
    if (!walk)
        return 0;
    uint32_t count = 0;
    while (FTSENT* entry = ::fts_read(walk)) {
        if (entry->fts_info == FTS_F || entry->fts_info == FTS_D)
            ++count;
    }
    ::fts_close(walk);
    return count;
}

std::optional<size_t> indexOfString(const std::vector<std::string>& array, const std::string& text)
{
    const auto found = std::find(array.begin(), array.end(), text);
    if (found == array.end())
        return std::nullopt;
    return static_cast<size_t>(found - array.begin());
}

void addStringObjectIfUnique(std::vector<std::string>& array, const std::string& text)
{
    if (!text.empty() && !indexOfString(array, text))
        array.push_back(text);
}

void addStringsObjectIfUnique(std::vector<std::string>& array, const std::vector<std::string>& texts)
{
    for (const auto& text : texts)
        addStringObjectIfUnique(array, text);
}

uint64_t uniqueHash(std::string_view text)
{
    const QByteArray lowered =
        QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toLower().toUtf8();
    uint64_t hash = 14695981039346656037ull;
    for (char c : lowered) {
        hash ^= static_cast<uint8_t>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

size_t numberOfPathComponents(std::string_view path)
{
    return static_cast<size_t>(std::count(path.begin(), path.end(), '/'));
}

namespace {

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
bool isLower(char c)
{
    return c >= 'a' && c <= 'z';
}
bool isUpper(char c)
{
    return c >= 'A' && c <= 'Z';
}

// A neighbour that ends a word: a digit, anything but an ASCII letter, or a lower-case letter
// facing an upper-case letter at the edge of the range.
bool isBoundary(char neighbour, char edgeOfRange)
{
    return isDigit(neighbour) || !isAsciiLetter(neighbour) || (isLower(neighbour) && isUpper(edgeOfRange));
}

}  // namespace

bool matchIsWholeWord(std::string_view text, size_t location, size_t length)
{
    if (length == 0 || location > text.size() || length > text.size() - location)
        return false;
    const size_t end = location + length;
    const bool left = location == 0 || isBoundary(text[location - 1], text[location]);
    const bool right = end == text.size() || isBoundary(text[end], text[end - 1]);
    return left && right;
}

std::string stringByStrippingDots(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != '.')
            out += c;
    }
    return out;
}

std::string cleanStringForExporting(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != '\r' && c != '\n' && c != '\t')
            out += c;
    }
    return out;
}

bool fileNameIsNetworkURL(std::string_view path)
{
    return !path.empty() && path.front() != '/';
}

namespace {

std::string escapeXml(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

void writePlistValue(std::string& out, const nlohmann::json& value, int depth)
{
    const std::string indent(static_cast<size_t>(depth), '\t');
    switch (value.type()) {
    case nlohmann::json::value_t::object:
        if (value.empty()) {
            out += indent + "<dict/>\n";
            break;
        }
        out += indent + "<dict>\n";
        for (const auto& [key, item] : value.items()) {
            if (item.is_null())
                continue;
            out += indent + "\t<key>" + escapeXml(key) + "</key>\n";
            writePlistValue(out, item, depth + 1);
        }
        out += indent + "</dict>\n";
        break;
    case nlohmann::json::value_t::array:
        if (value.empty()) {
            out += indent + "<array/>\n";
            break;
        }
        out += indent + "<array>\n";
        for (const auto& item : value) {
            if (!item.is_null())
                writePlistValue(out, item, depth + 1);
        }
        out += indent + "</array>\n";
        break;
    case nlohmann::json::value_t::string:
        out += indent + "<string>" + escapeXml(value.get<std::string>()) + "</string>\n";
        break;
    case nlohmann::json::value_t::boolean:
        out += indent + (value.get<bool>() ? "<true/>\n" : "<false/>\n");
        break;
    case nlohmann::json::value_t::number_integer:
        out += indent + "<integer>" + std::to_string(value.get<int64_t>()) + "</integer>\n";
        break;
    case nlohmann::json::value_t::number_unsigned:
        out += indent + "<integer>" + std::to_string(value.get<uint64_t>()) + "</integer>\n";
        break;
    case nlohmann::json::value_t::number_float:
        out += indent + "<real>" + tl::shortestNumberText(value.get<double>()) + "</real>\n";
        break;
    case nlohmann::json::value_t::binary: {
        const auto& bytes = value.get_binary();
        const QByteArray encoded =
            QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())).toBase64();
        out += indent + "<data>\n" + indent + encoded.toStdString() + "\n" + indent + "</data>\n";
        break;
    }
    default:
        break;
    }
}

}  // namespace

std::string xmlString(const nlohmann::json& dictionary)
{
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    writePlistValue(out, dictionary, 0);
    out += "</plist>\n";
    return out;
}

namespace {

// Removes every unquoted run of `letter` that is at least `minimumRun` long, then the separators
// it leaves at either end.
QString withoutField(QString pattern, QChar letter, int minimumRun)
{
    QString out;
    bool quoted = false;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (!quoted && c == letter && i + run < pattern.size() && pattern[i + run] == letter)
            ++run;
        if (!quoted && c == letter && run >= minimumRun) {
            i += run;
            continue;
        }
        out += pattern.mid(i, run);
        i += run;
    }
    auto isSeparator = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char(','); };
    while (!out.isEmpty() && isSeparator(out.front()))
        out.remove(0, 1);
    while (!out.isEmpty() && isSeparator(out.back()))
        out.chop(1);
    return out;
}

QString longDatePattern(const QLocale& locale)
{
    return withoutField(locale.dateFormat(QLocale::LongFormat), QLatin1Char('d'), 3);
}

QString mediumTimePattern(const QLocale& locale)
{
    return withoutField(locale.timeFormat(QLocale::LongFormat), QLatin1Char('t'), 1);
}

std::string format(tl::WallClock::time_point date, const QString& datePattern)
{
    const QLocale locale;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(milliseconds);
    return locale.toString(when, datePattern + QStringLiteral(", ") + mediumTimePattern(locale)).toStdString();
}

}  // namespace

std::string dateString(tl::WallClock::time_point date)
{
    QString pattern = longDatePattern(QLocale());
    pattern.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    return format(date, pattern);
}

std::string shortDateString(tl::WallClock::time_point date)
{
    return format(date, QLocale().dateFormat(QLocale::ShortFormat));
}

std::string longDateString(tl::WallClock::time_point date)
{
    return format(date, longDatePattern(QLocale()));
}

}  // namespace px
