#include "mcp/GraphemeText.h"

#include <QString>
#include <QTextBoundaryFinder>

namespace tl {
namespace {

// Visits the end (in UTF-16 units) of each grapheme cluster until visit returns false.
template <class Visit>
void forEachGraphemeEnd(const QString& text, Visit visit) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toStart();
    while (finder.toNextBoundary() >= 0) {
        if (!visit(finder.position())) return;
    }
}

}  // namespace

size_t graphemeCount(std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    size_t count = 0;
    forEachGraphemeEnd(text, [&](qsizetype) {
        ++count;
        return true;
    });
    return count;
}

std::string graphemePrefix(std::string_view utf8, size_t count) {
    if (count == 0) return {};
    if (utf8.size() <= count) return std::string(utf8);  // never more clusters than bytes
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    size_t seen = 0;
    qsizetype end = text.size();
    forEachGraphemeEnd(text, [&](qsizetype position) {
        if (++seen == count) {
            end = position;
            return false;
        }
        return true;
    });
    return text.left(end).toStdString();
}

}  // namespace tl
