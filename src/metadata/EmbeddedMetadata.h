#pragma once
// Reads the Broadcast Wave description (bext) and iXML fields of a WAV, BWF or RF64 file into a
// flat map of texts. Called on any thread by the embedded metadata reader of the Library item;
// keeps no state.
#include <filesystem>
#include <map>
#include <string>

namespace tl {

namespace EmbeddedMetadata {
// Field name → text: "Description", "Originator", "Originator Reference", "Origination Date",
// "Origination Time", "Timecode", "Coding History" from bext, and every leaf of iXML (PROJECT,
// CATID and the UCS fields among them). Empty when the file has none or is not RIFF/RF64.
std::map<std::string, std::string> readBroadcastWaveFields(const std::filesystem::path& url);
}  // namespace EmbeddedMetadata

}  // namespace tl
