#pragma once
// Shared by the embedded-metadata tests: a few rows of the UCS list installed as the table the
// readers and writers consult, and small helpers over the chunk fixtures.
#include <optional>
#include <string>

#include "metadata/EmbeddedMetadata.h"
#include "px/ChunkFixtures.h"

namespace tl::test {

using px::test::Bytes;
using px::test::Chunk;

// DOORWood, AIRBlow and RAIN, with the file-name rule of UCS names ("CatID_FX Name_Creator_Source").
inline void installSmallUCSTable() {
    static const std::map<std::string, std::pair<std::string, std::string>> rows = {
        {"DOORWood", {"DOORS", "WOOD"}}, {"AIRBlow", {"AIR", "BLOW"}}, {"RAIN", {"RAIN", "GENERAL"}}};
    EmbeddedMetadata::UCSTable table;
    table.entry = [](const std::string& id) -> std::optional<std::pair<std::string, std::string>> {
        const auto row = rows.find(id);
        if (row == rows.end()) return std::nullopt;
        return row->second;
    };
    table.label = [](const std::string& id) -> std::optional<std::string> {
        const auto row = rows.find(id);
        if (row == rows.end()) return std::nullopt;
        return row->second.first + " \u00B7 " + row->second.second;
    };
    table.fieldsFromFileName = [](const std::string& name) {
        EmbeddedMetadata::Fields fields;
        const std::string stem = std::filesystem::path(name).stem().string();
        std::vector<std::string> parts;
        for (size_t at = 0;;) {
            const size_t bar = stem.find('_', at);
            parts.push_back(stem.substr(at, bar == std::string::npos ? std::string::npos : bar - at));
            if (bar == std::string::npos) break;
            at = bar + 1;
        }
        if (parts.size() < 2 || !rows.count(parts[0])) return fields;
        fields["UCS CatID"] = parts[0];
        fields["UCS Category"] = rows.at(parts[0]).first + " \u00B7 " + rows.at(parts[0]).second;
        if (!parts[1].empty()) fields["UCS FX Name"] = parts[1];
        if (parts.size() > 2 && !parts[2].empty()) fields["UCS Creator"] = parts[2];
        if (parts.size() > 3 && !parts[3].empty()) fields["UCS Source"] = parts[3];
        return fields;
    };
    EmbeddedMetadata::setUCSTable(std::move(table));
}

inline Bytes bytesOf(const std::string& text) { return px::test::text(text); }

inline std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace tl::test
