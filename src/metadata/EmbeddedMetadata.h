#pragma once
// Metadata kept inside sound files, as flat maps of named texts. Two families, kept apart:
// - the professional fields of film and game libraries: the Broadcast Wave "bext" chunk, iXML and
//   the UCS fields (also taken from a file name in UCS form), read from WAV and RF64 files and
//   written into WAV files;
// - the program's own "PXMD" chunk with its PXXML block of musical and library fields, read from
//   and written into WAV (RIFF) and AIFF (FORM) files. The earlier product writes the same chunk,
//   so its byte layout never changes.
// Every function is synchronous, keeps no state and may run on any thread. A write goes into a
// hidden copy beside the file that takes the file's place only when complete; the file keeps its
// permissions, owner, extended attributes and modification date.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tl::EmbeddedMetadata {

using Fields = std::map<std::string, std::string>;

// "Description", "Originator", "Originator Reference", "Origination Date", "Origination Time",
// "Timecode", "Coding History" (bext); "Project", "Scene", "Take", "Tape", "Notes", "Category",
// "Subcategory", "Keywords", "Library", "Designer" (iXML); "UCS CatID", "UCS Category",
// "UCS FX Name", "UCS Creator", "UCS Source" (the file name, else iXML). Never fails: what cannot
// be read is absent. Any file gets the UCS fields of its name; only .wav, .wave and .bwf are opened.
Fields readBroadcastWaveFields(const std::filesystem::path& url);

// The fields of the first PXMD chunk ("Creator", "BPM", "Beats", "Time_Signature", "Key",
// "Library", "Genre", "Category", "Rating", "Tags", "Notes" and any other element as written),
// or of a PXXML block found anywhere in the bytes. Empty for a file that is not .wav, .wave, .aif,
// .aiff or .aifc, or holds no block. Throws FileError when the file cannot be read and
// MCPToolError "truncated metadata container: <name>" when it has fewer than 12 bytes.
Fields readPXMDChunk(const std::filesystem::path& url);

// Merges the fields into the file's own chunk (a value of only white space removes its field;
// names known ignoring case take their canonical spelling) and returns the merged map.
Fields writeFields(const std::filesystem::path& url, const Fields& fields);

// Writes "Description" into bext and "UCS CatID", "UCS FX Name", "UCS Creator", "UCS Source" into
// iXML (other names are ignored), then returns readBroadcastWaveFields of the file. WAV only;
// RF64 files and CatIDs outside the UCS list are refused before anything is written.
Fields writeUCS(const Fields& fields, const std::filesystem::path& url);

// Carries the own chunk of a WAV or AIFF source into a WAV or AIFF file its caller has just
// written. Nothing happens when either is of another type, the source is gone or has no fields.
void carryPXMD(const std::filesystem::path& from, const std::filesystem::path& to);

// Writes exactly these fields as the file's own chunk (no merge, no date kept): for a file its
// caller has just written, such as a converted copy.
void writePXMDChunk(const std::filesystem::path& url, const Fields& fields);

// The bext and iXML payloads of a WAV, for the professional writer.
struct WAVChunkScan {
    enum class Kind { wav, rf64, notWAV };
    Kind kind = Kind::notWAV;
    std::optional<std::string> bext;
    std::optional<std::string> iXML;
};
WAVChunkScan scanWAVChunks(const std::filesystem::path& url);

// The UCS category list these readers and writers consult, installed at start-up by the
// program (and by tests). Until then no file name is taken as UCS and no CatID is known.
struct UCSTable {
    // "UCS CatID", "UCS Category", "UCS FX Name", "UCS Creator", "UCS Source" of a name in UCS form.
    std::function<Fields(const std::string& fileName)> fieldsFromFileName;
    // The label ("DOORS · WOOD") of a CatID, exact case; nothing for an unknown one.
    std::function<std::optional<std::string>(const std::string& catID)> label;
    // The category and subcategory ("DOORS", "WOOD") of a CatID, exact case.
    std::function<std::optional<std::pair<std::string, std::string>>(const std::string& catID)> entry;
};
void setUCSTable(UCSTable table);

// Hands the own-chunk reader and writer to the format conversion, so that a converted WAV or AIFF
// file keeps the source's fields. Called once at start-up.
void installConversionCarrier();

}  // namespace tl::EmbeddedMetadata
