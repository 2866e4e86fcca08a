#include "metadata/UCSCategories.h"

#include <QString>
#include <cstddef>
#include <utility>

namespace tl::UCS {

extern const std::string_view kUCSListText;
extern const std::pair<std::string_view, std::string_view> kClassifierCatIDs[];
extern const std::size_t kClassifierCatIDCount;

namespace {

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(separator, from);
        if (at == std::string_view::npos) {
            parts.push_back(text.substr(from));
            return parts;
        }
        parts.push_back(text.substr(from, at - from));
        from = at + separator.size();
    }
}

// White space that is not a line end: a name typed into a field may carry spaces or tabs around
// it, never a line break we should quietly drop.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::vector<Entry> parseList(std::string_view text) {
    std::vector<Entry> list;
    for (std::string_view line : split(text, "\n")) {
        if (line.empty()) continue;
        const auto columns = split(line, "\t");
        if (columns.size() < 3) continue;
        Entry entry{std::string(columns[0]), std::string(columns[1]), std::string(columns[2]), {}};
        if (columns.size() > 3)
            for (std::string_view synonym : split(columns[3], ", "))
                if (!synonym.empty()) entry.synonyms.emplace_back(synonym);
        list.push_back(std::move(entry));
    }
    return list;
}

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

// The part of a file name before its extension: the text after the last dot, unless that dot
// starts the name (".hidden" has no extension).
std::string_view withoutExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// A word as the match compares it: lower case, without surrounding blanks, and without the plural
// "s" of a word longer than three characters ("doors" meets "DOOR", "gas" stays "gas").
QString normalised(std::string_view word) {
    QString text = QString::fromUtf8(word.data(), qsizetype(word.size())).toLower();
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == ' ' || text[start] == '\t')) ++start;
    while (end > start && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    text = text.mid(start, end - start);
    if (text.size() > 3 && text.endsWith('s')) text.chop(1);
    return text;
}

// The pieces of a category or subcategory name split at spaces and "&", as in "DIRT & SAND".
void addPieces(std::string_view name, std::vector<std::string_view>& tokens) {
    size_t from = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == ' ' || name[i] == '&') {
            if (i > from) tokens.push_back(name.substr(from, i - from));
            from = i + 1;
        }
    }
}

bool anyIn(const std::vector<std::string_view>& tokens, const std::set<QString>& words) {
    for (std::string_view token : tokens)
        if (!token.empty() && words.count(normalised(token))) return true;
    return false;
}

std::string cleanedField(const std::map<std::string, std::string>& fields, const char* key) {
    const auto it = fields.find(key);
    if (it == fields.end()) return {};
    std::string text = it->second;
    for (char& c : text) {
        if (c == '_') c = ' ';
        else if (c == '/' || c == ':') c = '-';
    }
    return std::string(trimBlanks(text));
}

}  // namespace

const std::vector<Entry>& entries() {
    static const std::vector<Entry> list = parseList(kUCSListText);
    return list;
}

const std::unordered_map<std::string, const Entry*>& entriesByID() {
    static const auto table = [] {
        std::unordered_map<std::string, const Entry*> byID;
        for (const Entry& entry : entries()) byID.emplace(entry.id, &entry);  // the first one stays
        return byID;
    }();
    return table;
}

const std::unordered_map<std::string, std::string>& labels() {
    static const auto table = [] {
        std::unordered_map<std::string, std::string> byID;
        for (const auto& [id, entry] : entriesByID())
            byID.emplace(id, entry->category + " \u00B7 " + entry->subcategory);
        return byID;
    }();
    return table;
}

const std::unordered_map<std::string, std::string>& catIDsByCategory() {
    static const auto table = [] {
        std::unordered_map<std::string, std::string> byName;
        for (size_t i = 0; i < kClassifierCatIDCount; ++i)
            byName.emplace(std::string(kClassifierCatIDs[i].first), std::string(kClassifierCatIDs[i].second));
        return byName;
    }();
    return table;
}

bool isCatID(std::string_view text) { return entriesByID().count(std::string(text)) > 0; }

std::optional<std::string> label(std::string_view classifierCategory) {
    const auto& byName = catIDsByCategory();
    const auto id = byName.find(std::string(classifierCategory));
    if (id == byName.end()) return std::nullopt;
    const auto text = labels().find(id->second);
    if (text == labels().end()) return std::nullopt;
    return text->second + " (" + id->second + ")";
}

std::map<std::string, std::string> fields(std::string_view fileName) {
    const auto parts = split(withoutExtension(fileName), "_");
    if (parts.size() < 2) return {};
    const auto label = labels().find(std::string(parts[0]));
    if (label == labels().end()) return {};
    // An all-capitals CatID such as RAIN reads like an ordinary word: "RAIN_Heavy" is not taken as
    // a UCS name, while "RAIN_Heavy_JD" (with a creator) is.
    if (parts.size() == 2 && upper(parts[0]) == parts[0]) return {};

    std::map<std::string, std::string> out;
    out[kCatIDField] = std::string(parts[0]);
    out[kCategoryField] = label->second;
    if (!parts[1].empty()) out[kFXNameField] = std::string(parts[1]);
    if (parts.size() == 2) return out;
    if (!parts[2].empty()) out[kCreatorField] = std::string(parts[2]);
    if (parts.size() == 3) return out;
    std::string source;
    for (size_t i = 3; i < parts.size(); ++i) {
        if (i > 3) source += '_';
        source += parts[i];
    }
    if (!source.empty()) out[kSourceField] = source;
    return out;
}

std::optional<std::string> fileName(const std::map<std::string, std::string>& fields, std::string_view extension) {
    const std::string catID = cleanedField(fields, kCatIDField);
    const std::string fxName = cleanedField(fields, kFXNameField);
    const std::string creator = cleanedField(fields, kCreatorField);
    const std::string source = cleanedField(fields, kSourceField);
    if (!isCatID(catID) || fxName.empty()) return std::nullopt;

    std::string name = catID + "_" + fxName;
    // A source needs a creator before it, so an empty one is written as NONE.
    if (!creator.empty()) name += "_" + creator;
    else if (!source.empty()) name += "_NONE";
    if (!source.empty()) name += "_" + source;
    if (!extension.empty()) name += "." + std::string(extension);
    return name;
}

std::set<std::string> categories(const std::vector<std::string>& queryWords, bool includingSynonyms) {
    std::set<QString> words;
    for (const std::string& word : queryWords) words.insert(normalised(word));

    std::set<std::string> matchedIDs;
    std::vector<std::string_view> tokens;
    for (const Entry& entry : entries()) {
        tokens.assign({entry.id, entry.category, entry.subcategory});
        addPieces(entry.category, tokens);
        addPieces(entry.subcategory, tokens);
        bool matched = anyIn(tokens, words);
        if (!matched && includingSynonyms) {
            tokens.assign(entry.synonyms.begin(), entry.synonyms.end());
            matched = anyIn(tokens, words);
        }
        if (matched) matchedIDs.insert(entry.id);
    }

    std::set<std::string> names;
    for (const auto& [name, id] : catIDsByCategory())
        if (matchedIDs.count(id)) names.insert(name);
    return names;
}

}  // namespace tl::UCS
