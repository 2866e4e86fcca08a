#pragma once
// Tags sounds the way DJ programs show them (tempo, key, Camelot wheel position, an energy figure
// from 1 to 10, loudness) and writes a playlist of tagged sounds as a rekordbox collection XML, a
// Traktor NML (version 19) or a Serato crate. Routines without state: tagging blocks while it reads
// the file several times, the writers build the whole file in memory and write it once through
// the safe-write routine. Any thread.
//
// Drives: a track on a drive mounted under one of the mount roots (/media, /run/media/<user>,
// /mnt) belongs to that drive, whose folder name is the volume name Traktor reads and whose root
// the crate's paths are relative to; every other track is on the start-up disk.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tl::DJExport {

struct Tag {
    std::string path;
    std::string name;     // file name without its extension
    double seconds = 0;   // length, unrounded
    double bpm = 0;       // two decimals; 0 when no tempo was found
    std::string key;      // "A minor"; empty when no key was found
    std::string camelot;  // "8A"; empty when no key was found
    int energy = 1;       // 1 … 10
    double lufs = -30.0;  // one decimal; -30.0 when it could not be measured
};

// documentsBase / "Tonalith/Exports/DJ", created with its parents. Throws tl::Error when it cannot be.
std::filesystem::path exportsFolder();

// Never fails: each measurement that cannot be made falls back on its own value.
Tag tag(const std::filesystem::path& url);

// 1 … 10 from the integrated loudness (LUFS, seven tenths) and the hits a second over the first
// `seconds` (clamped to 1 … 120; not a number counts as 120) (three tenths).
int energyFigure(double loudness, size_t hits, double seconds);

// "8B" for C major, "8A" for A minor; the pitch class is taken modulo 12.
std::string camelot(int pitchClass, bool isMajor);

// The drive that holds a path: its root folder and the name Traktor knows it by.
struct Drive {
    std::filesystem::path root;  // "/" for the start-up disk
    std::string volume;          // "Macintosh HD" for the start-up disk, as Traktor names it
    bool operator==(const Drive&) const = default;
};
Drive driveOf(const std::filesystem::path& path);
// The same against given mount roots and mount points (tests pass their own).
Drive driveOf(const std::filesystem::path& path, const std::vector<std::filesystem::path>& mountRoots,
              const std::vector<std::filesystem::path>& mountPoints);

// "file://localhost" + the percent-encoded path.
std::string fileURLString(const std::filesystem::path& path);

struct TraktorLocation {
    std::string volume;
    std::string folder;  // "/:Users/:me/:Music/:"
    std::string file;
};
TraktorLocation traktorLocation(const std::filesystem::path& path, const Drive& drive);
TraktorLocation traktorLocation(const std::filesystem::path& path);
// A track's path inside a crate: relative to its drive's root, components joined with "/".
std::string seratoPath(const std::filesystem::path& path, const Drive& drive);

std::array<uint8_t, 4> bigEndianBytes(uint32_t value);

// The file contents the writers put on disk.
std::string rekordboxXML(const std::vector<Tag>& tags, const std::string& playlist);
std::string traktorNML(const std::vector<Tag>& tags, const std::string& playlist);
std::string seratoCrate(const std::vector<Tag>& tags);

// Each writes its file in one safe write (an earlier file of the name stays whole when the write
// fails) and returns `to`. Throws the write error.
std::filesystem::path writeRekordbox(const std::vector<Tag>& tags, const std::string& playlist,
                                     const std::filesystem::path& to);
std::filesystem::path writeTraktor(const std::vector<Tag>& tags, const std::string& playlist,
                                   const std::filesystem::path& to);
std::filesystem::path writeSerato(const std::vector<Tag>& tags, const std::filesystem::path& to);

// The export file's name for a playlist: "/" becomes "-", the rest checked as a file name, then
// the extension (".xml", ".nml", ".crate"). Throws MCPToolError "The playlist name is empty" and
// the other refusals of validateFileName.
std::string playlistFileName(const std::string& playlist, const std::string& extension);

}  // namespace tl::DJExport
