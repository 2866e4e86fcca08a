#pragma once
// Sets chunks in WAV (RIFF), AIFF and AIFC files: the first chunk of each given ID gets the new
// payload in its place, a missing one is added at the end of the container; every other chunk and
// the audio keep their bytes, sizes and pad bytes are made right. RF64 files are only read. The
// file is checked before anything is written: a chunk that runs past the end, a header that is no
// header, or a container that would pass 4 GB is refused in words. Any thread; blocking.
#include <filesystem>
#include <string>
#include <vector>

namespace tl::EmbeddedMetadata {

struct ChunkPayload {
    std::string id;     // four ASCII characters
    std::string bytes;  // the payload, without pad byte
};

// Rewrites the file at `target` with the chunks set, through a hidden copy beside it that takes its
// place only when complete (a failure, or a crash, leaves the old file whole). The file keeps its
// permissions, owner (where the process may set it) and user extended attributes; with
// `keepDate` also its modification date. Messages name the file by its name. Throws
// MCPToolError for a file it will not rewrite, FileError for what the file system refuses.
void setChunks(const std::filesystem::path& target, const std::vector<ChunkPayload>& chunks, bool keepDate);

}  // namespace tl::EmbeddedMetadata
