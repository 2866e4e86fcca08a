#pragma once
// The program's own reader of Standard MIDI Files: a `.mid` file becomes beat-positioned notes with
// the file's first tempo and time signature, its track names and program numbers. Lenient: it skips
// what it does not use and refuses a file only when the header is unusable, timing is not in ticks,
// a length or time value is broken, an event is cut by the end of the file, or no note remains.
// Tempo changes after the first are not its business. Keeps no state; any thread.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

struct MIDINote {
    int track = 0;       // index of the chunk holding the note, among all chunks after the header
    int channel = 0;     // 0…15; 9 is the drum channel
    int pitch = 0;       // 0…127
    int velocity = 0;    // 1…127, of the note-on
    double startBeats = 0;     // quarter notes from the chunk's start
    double durationBeats = 0;  // never negative
};

struct MIDIFileData {
    int format = 0;            // the header's format word, stored as read
    int ticksPerQuarter = 0;   // 1…32767
    std::optional<double> tempoBPM;           // of the first usable Set Tempo event
    std::optional<std::string> timeSignature; // the first Time Signature, as "6/8"
    std::map<int, std::string> trackNames;    // chunk index → name
    std::vector<MIDINote> notes;              // sorted by startBeats, stable
    std::map<int, int> programs;              // chunk index → last Program Change

    // The latest note end in beats; 0 without notes.
    double lengthBeats() const;
    // The number of distinct tracks among the notes.
    int trackCount() const;
};

namespace MIDIFile {

// Reads the whole file. Throws the file system's error when it cannot be read, and MCPToolError
// with the sentence a person reads when it is refused; never returns a value without notes.
MIDIFileData parse(const std::filesystem::path& url);
// The same over bytes already in memory.
MIDIFileData parse(std::string_view bytes);

}  // namespace MIDIFile

}  // namespace tl
