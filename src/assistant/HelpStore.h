#pragma once
// The help corpus: every help entry of the program, in authored order, decoded once from the
// corpus built into the program and unchanged after that, so any thread may read it. What exists
// so far is what the rooms' help buttons and the tool dock need: an entry by id, and the room
// entry that a room's name designates.
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tl {

// One help entry, as far as the lookups read it.
struct HelpEntry {
    std::string id;                     // "room.tracks", "tool.tracks_place", "app.recordings", …
    std::string title;                  // the heading shown to people
    std::string room;                   // the room whose help lists the entry
    std::vector<std::string> keywords;  // further search words and phrases
};
// Members the lookups do not read are skipped; throws tl::Error when a read member is missing or
// of the wrong type.
void from_json(const nlohmann::json& json, HelpEntry& entry);

class HelpStore {
public:
    // The store of the built-in corpus, decoded on first use. The corpus is the resource
    // "HelpCorpus.json"; while the program carries none, the store has no entries.
    static const HelpStore& shared();

    explicit HelpStore(std::vector<HelpEntry> entries) : entries_(std::move(entries)) {}
    // Decodes a corpus document (its "entries"); throws tl::Error on a malformed one.
    static HelpStore fromCorpus(const std::string& corpusText);

    const std::vector<HelpEntry>& entries() const { return entries_; }

    // The first entry whose id equals `id` exactly.
    const HelpEntry* entry(const std::string& id) const;

    // The id of the room entry a room name designates: the first entry, in corpus order, whose id
    // begins "room." and whose room, title or one of its keywords equals the name once both are
    // lower-cased and stripped to letters and digits ("BPM Tap", "bpm-tap" and "bpmTap" all
    // designate the same entry).
    std::optional<std::string> roomEntryID(const std::string& name) const;

    // Writes the whole help, entry by entry in corpus order, as a PDF at `target` through the
    // safe-write routine (an existing file is replaced). Throws tl::Error when it cannot be
    // written. Main thread (the PDF is laid out with Qt's text document).
    void exportPDF(const std::filesystem::path& target) const;

private:
    std::vector<HelpEntry> entries_;
};

}  // namespace tl
