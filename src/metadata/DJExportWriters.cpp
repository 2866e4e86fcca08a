// The three DJ playlist layouts. Every line of the two XML files ends with one line feed; numbers
// are written without the user's locale.
#include <QString>

#include <charconv>
#include <cmath>

#include "foundation/SafeWrite.h"
#include "metadata/DJExport.h"

namespace fs = std::filesystem;

namespace tl::DJExport {
namespace {

// "&" first, so an escaped text is never escaped twice; the apostrophe stays as it is.
std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string fixed(double value, int decimals) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return std::string(buffer, result.ptr);
}

std::string wholeSeconds(double seconds) {
    return std::isfinite(seconds) ? std::to_string(std::llround(seconds)) : "0";
}

bool endsWith(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A crate field: four-letter tag, the payload's length big-endian, the payload.
std::string field(const char (&tag)[5], const std::string& payload) {
    std::string out(tag, 4);
    const auto length = bigEndianBytes(uint32_t(payload.size()));
    out.append(reinterpret_cast<const char*>(length.data()), length.size());
    return out + payload;
}

// UTF-16 big-endian without a byte-order mark.
std::string utf16BE(const std::string& text) {
    const QString string = QString::fromStdString(text);
    std::string out;
    out.reserve(size_t(string.size()) * 2);
    for (const QChar unit : string) {
        out += char(unit.unicode() >> 8);
        out += char(unit.unicode() & 0xFF);
    }
    return out;
}

}  // namespace

std::string rekordboxXML(const std::vector<Tag>& tags, const std::string& playlist) {
    const std::string count = std::to_string(tags.size());
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<DJ_PLAYLISTS Version=\"1.0.0\">\n"
                      "<PRODUCT Name=\"Tonalith\" Version=\"2.5\" Company=\"Quorl Audio\"/>\n"
                      "<COLLECTION Entries=\"" + count + "\">\n";
    for (size_t i = 0; i < tags.size(); ++i) {
        const Tag& t = tags[i];
        const std::string bpm = fixed(t.bpm, 2);
        xml += "<TRACK TrackID=\"" + std::to_string(i + 1) + "\" Name=\"" + escaped(t.name) + "\" Artist=\"\" Kind=\"" +
               (endsWith(t.path, ".mp3") ? "MP3 File" : "WAV File") + "\" TotalTime=\"" + wholeSeconds(t.seconds) +
               "\" AverageBpm=\"" + bpm + "\" Tonality=\"" + escaped(t.camelot) + "\" Comments=\"energy " +
               std::to_string(t.energy) + "\" Location=\"" + escaped(fileURLString(t.path)) + "\">\n";
        xml += "<TEMPO Inizio=\"0.000\" Bpm=\"" + bpm + "\" Metro=\"4/4\" Battito=\"1\"/>\n";
        xml += "</TRACK>\n";
    }
    xml += "</COLLECTION>\n<PLAYLISTS>\n<NODE Type=\"0\" Name=\"ROOT\" Count=\"1\">\n";
    xml += "<NODE Name=\"" + escaped(playlist) + "\" Type=\"1\" KeyType=\"0\" Entries=\"" + count + "\">\n";
    for (size_t i = 0; i < tags.size(); ++i) xml += "<TRACK Key=\"" + std::to_string(i + 1) + "\"/>\n";
    xml += "</NODE>\n</NODE>\n</PLAYLISTS>\n</DJ_PLAYLISTS>\n";
    return xml;
}

std::string traktorNML(const std::vector<Tag>& tags, const std::string& playlist) {
    const std::string count = std::to_string(tags.size());
    std::string nml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n"
                      "<NML VERSION=\"19\"><HEAD COMPANY=\"www.native-instruments.com\" PROGRAM=\"Traktor\"></HEAD>\n"
                      "<MUSICFOLDERS></MUSICFOLDERS>\n"
                      "<COLLECTION ENTRIES=\"" + count + "\">\n";
    std::vector<std::string> primaryKeys;
    for (const Tag& t : tags) {
        const TraktorLocation at = traktorLocation(t.path);
        primaryKeys.push_back(escaped(at.volume + at.folder + at.file));
        nml += "<ENTRY TITLE=\"" + escaped(t.name) + "\" ARTIST=\"\"><LOCATION DIR=\"" + escaped(at.folder) +
               "\" FILE=\"" + escaped(at.file) + "\" VOLUME=\"" + escaped(at.volume) + "\" VOLUMEID=\"" +
               escaped(at.volume) + "\"></LOCATION>\n";
        nml += "<INFO PLAYTIME=\"" + wholeSeconds(t.seconds) + "\" KEY=\"" + escaped(t.camelot) + "\" RANKING=\"" +
               std::to_string(t.energy * 51) + "\" COMMENT=\"energy " + std::to_string(t.energy) + "\"></INFO>\n";
        nml += "<TEMPO BPM=\"" + fixed(t.bpm, 3) + "\" BPM_QUALITY=\"100.000000\"></TEMPO>\n";
        nml += "</ENTRY>\n";
    }
    nml += "</COLLECTION>\n<PLAYLISTS><NODE TYPE=\"FOLDER\" NAME=\"$ROOT\"><SUBNODES COUNT=\"1\">\n";
    nml += "<NODE TYPE=\"PLAYLIST\" NAME=\"" + escaped(playlist) + "\"><PLAYLIST ENTRIES=\"" + count +
           "\" TYPE=\"LIST\">\n";
    for (const std::string& key : primaryKeys)
        nml += "<ENTRY><PRIMARYKEY TYPE=\"TRACK\" KEY=\"" + key + "\"></PRIMARYKEY></ENTRY>\n";
    nml += "</PLAYLIST></NODE>\n</SUBNODES></NODE></PLAYLISTS>\n</NML>\n";
    return nml;
}

std::string seratoCrate(const std::vector<Tag>& tags) {
    std::string crate = field("vrsn", utf16BE("1.0/Serato ScratchLive Crate"));
    crate += field("osrt", field("tvcn", utf16BE("song")) + field("brev", std::string(1, '\0')));
    for (const char* column : {"song", "artist", "bpm", "key", "length", "comment"})
        crate += field("ovct", field("tvcn", utf16BE(column)) + field("tvcw", utf16BE("0")));
    for (const Tag& t : tags) crate += field("otrk", field("ptrk", utf16BE(seratoPath(t.path, driveOf(t.path)))));
    return crate;
}

fs::path writeRekordbox(const std::vector<Tag>& tags, const std::string& playlist, const fs::path& to) {
    writeFileSafely(to, rekordboxXML(tags, playlist), ExistingFilePolicy::replace);
    return to;
}

fs::path writeTraktor(const std::vector<Tag>& tags, const std::string& playlist, const fs::path& to) {
    writeFileSafely(to, traktorNML(tags, playlist), ExistingFilePolicy::replace);
    return to;
}

// Written like the other two, so a failed write never leaves a half crate where Serato looks.
fs::path writeSerato(const std::vector<Tag>& tags, const fs::path& to) {
    writeFileSafely(to, seratoCrate(tags), ExistingFilePolicy::replace);
    return to;
}

}  // namespace tl::DJExport
