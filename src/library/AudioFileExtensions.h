#pragma once
// Which files the Library treats as sounds: the fixed extension sets (sounds, MIDI, and the
// narrower set the agents' folder walk uses), the one test whether a path is a sound or MIDI file
// the Library takes, the bounded walk that lists the sounds under a folder and counts iCloud
// placeholders, and two small texts. Stateless; any thread; file access is blocking.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tl {

// Lower case, without the dot; built once on first use.
const std::set<std::string>& audioFileExtensions();   // 18 sound extensions
const std::set<std::string>& midiFileExtensions();    // "mid", "midi", "smf"
const std::set<std::string>& walkAudioExtensions();   // the 9 the folder walk lists

// The text after the last dot of a file name, lowercased; empty when the name has no dot (a
// leading dot alone does not start an extension).
std::string lowercaseExtension(std::string_view fileName);

// Folders that are shown as one item (application and plug-in bundles, project packages): their
// insides are never searched for sounds. Judged by the folder's name.
bool isPackageFolderName(std::string_view fileName);

// True for a known sound or MIDI extension (any case) without touching the file; otherwise true
// only for a regular file whose first bytes carry a known audio header and which the audio file
// reader opens. Every error reads as false.
bool isAudioFile(const std::string& path);

// The header test inside isAudioFile: files under 48 bytes fail unread; else the first 12 bytes
// are compared with the known signatures (WAV, RF64, AIFF/AIFC, CAF, FLAC, Ogg, ID3, .snd,
// MPEG-4, MPEG frame sync).
bool hasAudioHeader(const std::string& path, int64_t size);

namespace AudioFolderWalk {

struct Result {
    std::vector<std::filesystem::path> files;  // ascending by path
    int64_t inCloud = 0;                        // iCloud placeholders of walk extensions met
};

// Lists the sound files (walkAudioExtensions) below the folder (a leading "~" is the home
// folder), hidden folders included, packages and links to folders not entered, unreadable
// folders left out; stops once `limit` files are held. Blocks; call it off the main thread.
Result walk(const std::string& path, int limit);

}  // namespace AudioFolderWalk

// Nothing for a count under 1; else "<n> file is/files are in iCloud and not on this Mac yet; ...".
std::optional<std::string> iCloudPlaceholderNote(int64_t count);

// "mm:ss.mmm", or "hh:mm:ss.mmm" from an hour on; milliseconds truncated. Values that are not
// finite or lie outside the 64-bit range read "00:00.000".
std::string durationText(double seconds);

}  // namespace tl
