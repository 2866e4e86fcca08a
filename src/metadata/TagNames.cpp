#include "metadata/TagNames.h"

#include <QString>
#include <algorithm>

namespace tl::tagnames {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool same(std::string_view a, std::string_view b) {
    // Most names are ASCII; the Unicode comparison is kept for the rest.
    if (isAscii(a) && isAscii(b)) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
                   return lowered(x) == lowered(y);
               });
    }
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size()))
               .compare(QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())), Qt::CaseInsensitive) == 0;
}

bool contains(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same(n, name); });
}

std::string trimmed(std::string_view text, bool lineBreaks) {
    auto drop = [&](QChar c) {
        // Line breaks and other Unicode white space with lineBreaks; otherwise tabs and spaces only.
        return lineBreaks ? c.isSpace() : (c == u'\t' || c.category() == QChar::Separator_Space);
    };
    const QString wide = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    qsizetype begin = 0;
    qsizetype end = wide.size();
    while (begin < end && drop(wide[begin])) ++begin;
    while (end > begin && drop(wide[end - 1])) --end;
    if (begin == 0 && end == wide.size()) return std::string(text);
    return wide.mid(begin, end - begin).toStdString();
}

std::vector<std::string> spaceSeparated(std::string_view text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t space = text.find(' ', start);
        const size_t end = space == std::string_view::npos ? text.size() : space;
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return pieces;
}

}  // namespace tl::tagnames
