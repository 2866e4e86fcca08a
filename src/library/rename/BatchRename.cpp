#include "library/rename/BatchRename.h"

#include <sys/stat.h>

#include <QRegularExpression>
#include <QString>
#include <QTextBoundaryFinder>
#include <QUuid>

#include <cerrno>
#include <cmath>
#include <limits>
#include <set>

#include "platform/Error.h"
#include "platform/Trash.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

QString qs(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string str(const QString& text) { return text.toStdString(); }

// A name's base and extension: the extension is what follows the last period, as long as that
// period neither starts the name (a hidden file's name is all base) nor ends it.
struct SplitName {
    std::string base;
    std::string extension;
};

SplitName splitName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// The user-perceived characters of a text, each in its composed form so that canonically
// equivalent characters compare equal.
std::vector<QString> graphemes(const QString& text) {
    std::vector<QString> out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) out.push_back(text.mid(start, end - start));
        start = end;
    }
    return out;
}

QString composed(const QString& text) { return text.normalized(QString::NormalizationForm_C); }

QString replacingAll(const QString& base, const QString& find, const QString& replacement) {
    const QString target = composed(find);
    const QString source = composed(base);
    // Composed and decomposed forms match; a base without any occurrence keeps its own form.
    if (!source.contains(target)) return base;
    QString out = source;
    out.replace(target, replacement);
    return out;
}

QString stripping(const QString& base, const QString& characters) {
    std::set<QString> strip;
    for (const QString& g : graphemes(characters)) strip.insert(composed(g));
    QString out;
    for (const QString& g : graphemes(base))
        if (!strip.count(composed(g))) out += g;
    return out;
}

// Words are runs of characters between white space: the first character of each goes to upper
// case, the rest to lower case.
QString capitalizingWords(const QString& text) {
    QString out;
    bool wordStart = true;
    for (const QString& g : graphemes(text)) {
        const bool space = g.size() > 0 && g.at(0).isSpace();
        if (space) {
            out += g;
            wordStart = true;
        } else {
            out += wordStart ? g.toUpper() : g.toLower();
            wordStart = false;
        }
    }
    return out;
}

std::string changingCase(const std::string& base, BatchRenameSpec::CaseOp op) {
    switch (op) {
        case BatchRenameSpec::CaseOp::none: return base;
        case BatchRenameSpec::CaseOp::capitalize: return str(capitalizingWords(qs(base)));
        case BatchRenameSpec::CaseOp::lowercase: return str(qs(base).toLower());
        case BatchRenameSpec::CaseOp::uppercase: return str(qs(base).toUpper());
    }
    return base;
}

std::string inQuotes(const std::string& name) { return "\"" + name + "\""; }

std::string lowered(const fs::path& path) { return str(qs(path.string()).toLower()); }

std::string moveFailure(int err, const fs::path& from) { return FileError::fromErrno(err, from.string(), "moved").message(); }

bool itemExists(const fs::path& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

const std::vector<BatchRenameSpec::CaseOp>& BatchRenameSpec::allCaseOps() {
    static const std::vector<CaseOp> all{CaseOp::none, CaseOp::capitalize, CaseOp::lowercase, CaseOp::uppercase};
    return all;
}

std::string BatchRenameSpec::rawValue(CaseOp op) {
    switch (op) {
        case CaseOp::none: return "No Change";
        case CaseOp::capitalize: return "Capitalize Words";
        case CaseOp::lowercase: return "lowercase";
        case CaseOp::uppercase: return "UPPERCASE";
    }
    return "No Change";
}

std::optional<BatchRenameSpec::CaseOp> BatchRenameSpec::caseOpFromRawValue(std::string_view raw) {
    for (CaseOp op : allCaseOps())
        if (rawValue(op) == raw) return op;
    return std::nullopt;
}

bool BatchRenameSpec::isNoOp() const {
    return baseName.empty() && findText.empty() && stripCharacters.empty() && prefix.empty() && suffix.empty() &&
           caseOp == CaseOp::none && !serialize;
}

std::string BatchRenameSpec::newName(const std::string& filename, int64_t index) const {
    const SplitName original = splitName(filename);
    std::string base = baseName.empty() ? original.base : baseName;
    if (!findText.empty()) base = str(replacingAll(qs(base), qs(findText), qs(replaceText)));
    if (!stripCharacters.empty()) base = str(stripping(qs(base), qs(stripCharacters)));
    base = changingCase(base, caseOp);
    std::string name = prefix + base + suffix;
    if (serialize) {
        int64_t number = 0;
        if (__builtin_add_overflow(index, serialStart, &number)) number = std::numeric_limits<int64_t>::max();
        name += " " + std::to_string(number);
    }
    if (name.empty()) name = original.base;
    if (!original.extension.empty()) name += "." + original.extension;
    return name;
}

bool isSameFile(const fs::path& a, const fs::path& b) {
    struct stat first, second;
    if (::stat(a.c_str(), &first) != 0 || ::stat(b.c_str(), &second) != 0) return false;
    return first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

BatchRenameResult applyBatchRename(const std::vector<std::pair<fs::path, std::string>>& entries) {
    BatchRenameResult result;
    std::set<std::string> claimed;
    for (const auto& [file, wanted] : entries) {
        std::string name = wanted;
        for (char& c : name)
            if (c == '/' || c == ':') c = '-';
        const std::string current = file.filename().string();
        if (name == current) continue;
        if (name.empty() || name == "." || name == "..") {
            result.failures.emplace_back(file, inQuotes(wanted) + " is not a valid name");
            continue;
        }
        const fs::path target = file.parent_path() / name;
        const std::string key = lowered(target);
        const std::string taken = inQuotes(name) + " already exists";
        if (claimed.count(key)) {
            result.failures.emplace_back(file, taken);
            continue;
        }
        if (str(qs(name).toLower()) == str(qs(current).toLower()) && isSameFile(file, target)) {
            // A volume that ignores case sees the target as the file itself: go through a
            // temporary name so that the new spelling is written.
            const std::string token = str(QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toUpper());
            const fs::path temporary = file.parent_path() / ("." + token + ".renaming");
            if (const int err = renameWithoutReplacing(file, temporary)) {
                result.failures.emplace_back(file, moveFailure(err, file));
                continue;
            }
            if (const int err = renameWithoutReplacing(temporary, target)) {
                renameWithoutReplacing(temporary, file);  // its own failure leaves the temporary name
                result.failures.emplace_back(file, err == EEXIST ? taken : moveFailure(err, temporary));
                continue;
            }
        } else {
            if (itemExists(target)) {
                result.failures.emplace_back(file, taken);
                continue;
            }
            // An item that appears at the target after the look above makes the rename fail
            // rather than be replaced.
            if (const int err = renameWithoutReplacing(file, target)) {
                result.failures.emplace_back(file, err == EEXIST ? taken : moveFailure(err, file));
                continue;
            }
        }
        claimed.insert(key);
        result.renamed.emplace_back(file, target);
    }
    return result;
}

BatchRenameResult batchRename(const std::vector<fs::path>& files, const BatchRenameSpec& spec) {
    std::vector<std::pair<fs::path, std::string>> entries;
    entries.reserve(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        entries.emplace_back(files[i], spec.newName(files[i].filename().string(), static_cast<int64_t>(i)));
    return applyBatchRename(entries);
}

std::string nameWithBPMSuffix(const std::string& filename, double bpm) {
    const SplitName split = splitName(filename);
    static const QRegularExpression suffix(
        QStringLiteral(" \\d+(\\.\\d+)?bpm$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QString base = qs(split.base);
    const QRegularExpressionMatch match = suffix.match(base);
    if (match.hasMatch()) base.remove(match.capturedStart(), match.capturedLength());
    // Halves away from zero, as std::round does; printed without a fraction.
    char number[64];
    std::snprintf(number, sizeof number, "%.0f", std::round(bpm));
    std::string name = str(base) + " " + number + "bpm";
    if (!split.extension.empty()) name += "." + split.extension;
    return name;
}

}  // namespace tl
