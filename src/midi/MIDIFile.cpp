#include "midi/MIDIFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <set>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "mcp/MCPTool.h"
#include "platform/Error.h"
#include "platform/FileIO.h"

namespace tl {
namespace {

// A read would pass the declared end of the current track chunk while the file goes on beyond it:
// the chunk is cut there and reading resumes with the next one. Never leaves the reader.
struct TrackCut {};

// Invalid UTF-8 becomes U+FFFD, byte by byte, as a lenient decoder gives it.
std::string lenientUtf8(const std::string& bytes) {
    const std::string quoted = nlohmann::json(bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return nlohmann::json::parse(quoted).get<std::string>();
}

std::string trimmed(const std::string& text) {
    const char* space = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    MIDIFileData read() {
        if (bytes_.size() < 15) throw MCPToolError("not a MIDI file (too small)");
        if (bytes_.substr(0, 4) != "MThd") throw MCPToolError("not a MIDI file (no MThd header)");
        // The header length field is not trusted: the header is always six bytes.
        data_.format = word(8);
        const int trackCount = word(10);
        const int division = word(12);
        if (division & 0x8000) throw MCPToolError("SMPTE-timecode MIDI files aren't supported yet (only tick-based)");
        if (division == 0) throw MCPToolError("MIDI file gives zero ticks per beat \u2014 its timing can't be read");
        data_.ticksPerQuarter = division;

        size_t position = 14;
        int chunkIndex = 0;
        while (chunkIndex < trackCount && bytes_.size() - position >= 8) {
            const std::string_view type = bytes_.substr(position, 4);
            const uint64_t length = long32(position + 4);
            const uint64_t dataStart = position + 8;
            const uint64_t declaredEnd = dataStart + length;
            if (type == "MTrk") readTrack(dataStart, declaredEnd, chunkIndex);
            position = static_cast<size_t>(std::min<uint64_t>(declaredEnd, bytes_.size()));
            ++chunkIndex;
        }
        if (data_.notes.empty()) throw MCPToolError("no notes found in this MIDI file");
        std::stable_sort(data_.notes.begin(), data_.notes.end(),
                         [](const MIDINote& a, const MIDINote& b) { return a.startBeats < b.startBeats; });
        return std::move(data_);
    }

private:
    struct Open {
        uint64_t startTick;
        int velocity;
    };

    int word(size_t at) const {
        return (static_cast<uint8_t>(bytes_[at]) << 8) | static_cast<uint8_t>(bytes_[at + 1]);
    }
    uint64_t long32(size_t at) const {
        return (uint64_t(uint8_t(bytes_[at])) << 24) | (uint64_t(uint8_t(bytes_[at + 1])) << 16) |
               (uint64_t(uint8_t(bytes_[at + 2])) << 8) | uint64_t(uint8_t(bytes_[at + 3]));
    }

    // Makes sure `count` bytes from the position lie before the chunk's end.
    void need(uint64_t count) const {
        if (position_ + count <= limit_) return;
        if (declaredEnd_ < bytes_.size()) throw TrackCut{};
        throw MCPToolError("MIDI file is truncated");
    }
    uint8_t byte() {
        need(1);
        return static_cast<uint8_t>(bytes_[position_++]);
    }
    uint8_t peek() const {
        need(1);
        return static_cast<uint8_t>(bytes_[position_]);
    }
    void skip(uint64_t count) {
        need(count);
        position_ += count;
    }
    // Seven bits a byte, most significant first, at most four bytes.
    uint64_t variableLength() {
        uint64_t value = 0;
        for (int index = 0; index < 4; ++index) {
            const uint8_t next = byte();
            value = (value << 7) | (next & 0x7F);
            if (!(next & 0x80)) return value;
        }
        throw MCPToolError("MIDI file has a broken length or time value");
    }

    void readTrack(uint64_t dataStart, uint64_t declaredEnd, int chunkIndex) {
        position_ = dataStart;
        declaredEnd_ = declaredEnd;
        limit_ = std::min<uint64_t>(declaredEnd, bytes_.size());
        tick_ = 0;
        open_.clear();
        try {
            readEvents(chunkIndex);
        } catch (const TrackCut&) {
            // The notes read so far stay; the next chunk starts at this one's declared end.
        }
        closeOpenNotes(chunkIndex);
    }

    void readEvents(int chunkIndex) {
        std::optional<uint8_t> status;
        while (position_ < limit_) {
            tick_ += variableLength();
            if (peek() & 0x80) status = byte();
            if (!status) return;  // a data byte with no status before it: the chunk is unusable
            const uint8_t kind = *status & 0xF0;
            const int channel = *status & 0x0F;
            if (kind == 0x80 || kind == 0x90) {
                const uint8_t key = byte();
                const uint8_t velocity = byte();
                if ((key & 0x80) || (velocity & 0x80)) return;
                const int slot = channel * 256 + key;
                if (kind == 0x90 && velocity > 0) {
                    open_[slot] = Open{tick_, velocity};
                } else if (const auto found = open_.find(slot); found != open_.end()) {
                    addNote(chunkIndex, slot, found->second, double(tick_ - found->second.startTick) / data_.ticksPerQuarter);
                    open_.erase(found);
                }
            } else if (kind == 0xA0 || kind == 0xB0 || kind == 0xE0) {
                skip(2);
            } else if (kind == 0xC0) {
                data_.programs[chunkIndex] = byte();
            } else if (kind == 0xD0) {
                skip(1);
            } else if (*status != 0xFF) {
                skip(variableLength());
            } else {
                readMeta(chunkIndex);
            }
        }
    }

    void readMeta(int chunkIndex) {
        const uint8_t type = byte();
        const uint64_t length = variableLength();
        if (type == 0x03) {
            need(length);
            const std::string name(bytes_.substr(position_, length));
            position_ += length;
            data_.trackNames[chunkIndex] = trimmed(lenientUtf8(name));
        } else if (type == 0x51 && length == 3) {
            uint32_t micros = 0;
            for (int index = 0; index < 3; ++index) micros = (micros << 8) | byte();
            if (!data_.tempoBPM && micros > 0) data_.tempoBPM = 60'000'000.0 / micros;
        } else if (type == 0x58 && length >= 2) {
            const int numerator = byte();
            const int exponent = byte();
            if (exponent > 62) throw MCPToolError("MIDI time signature denominator is too large");
            if (!data_.timeSignature)
                data_.timeSignature = std::to_string(numerator) + "/" + std::to_string(uint64_t(1) << exponent);
            skip(length - 2);
        } else {
            skip(length);  // end of track included: reading goes on to the chunk's end
        }
    }

    void closeOpenNotes(int chunkIndex) {
        for (const auto& [slot, open] : open_)
            addNote(chunkIndex, slot, open, std::max(double(tick_ - open.startTick) / data_.ticksPerQuarter, 0.25));
        open_.clear();
    }

    void addNote(int chunkIndex, int slot, const Open& open, double durationBeats) {
        data_.notes.push_back(MIDINote{chunkIndex, slot / 256, slot % 256, open.velocity,
                                       double(open.startTick) / data_.ticksPerQuarter, durationBeats});
    }

    std::string_view bytes_;
    MIDIFileData data_;
    uint64_t position_ = 0;
    uint64_t limit_ = 0;
    uint64_t declaredEnd_ = 0;
    uint64_t tick_ = 0;
    std::unordered_map<int, Open> open_;  // channel × 256 + key → the sounding note
};

}  // namespace

double MIDIFileData::lengthBeats() const {
    double length = 0;
    for (const MIDINote& note : notes) length = std::max(length, note.startBeats + note.durationBeats);
    return length;
}

int MIDIFileData::trackCount() const {
    std::set<int> tracks;
    for (const MIDINote& note : notes) tracks.insert(note.track);
    return static_cast<int>(tracks.size());
}

MIDIFileData MIDIFile::parse(std::string_view bytes) { return Reader(bytes).read(); }

MIDIFileData MIDIFile::parse(const std::filesystem::path& url) {
    const std::optional<std::string> bytes = readWholeFile(url);
    if (!bytes) {
        std::error_code error;
        throw FileError::fromErrno(std::filesystem::exists(url, error) ? EIO : ENOENT, url.string(), "opened");
    }
    return parse(std::string_view(*bytes));
}

}  // namespace tl
