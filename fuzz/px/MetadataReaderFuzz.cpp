// Puts arbitrary bytes in an in-memory file and runs every metadata reader over it, then the two
// in-place header writers: readers must not crash, writers must leave the file's length alone.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include "px/PXAIFFHeader.h"
#include "px/PXEmbeddedMetadataReader.h"
#include "px/PXWAVToNativeHeader.h"

namespace {

void addMarkers(px::PXSliceMarkers& markers) {
    for (uint32_t position : {10u, 500u}) {
        auto marker = px::PXSliceMarker::marker();
        marker->setMarkerPosition(position);
        marker->setLabel("fuzz");
        markers.addSlice(marker);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = memfd_create("metadata-fuzz", MFD_CLOEXEC);
    if (fd < 0) return 0;
    if (size && write(fd, data, size) != static_cast<ssize_t>(size)) {
        close(fd);
        return 0;
    }
    // The file has no extension, so its type comes from its bytes.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    px::PXEmbeddedMetadataReader reader(path);
    reader.hasMetdataValue("kick", true);

    px::PXWAVToNativeHeader wav(path);
    wav.readHeader();
    addMarkers(wav.sliceMarkers());
    wav.writeHeaderAsWav();

    px::PXAIFFHeader aiff(path);
    aiff.readHeader();
    addMarkers(aiff.sliceMarkers());
    aiff.writeHeader();

    if (lseek(fd, 0, SEEK_END) != static_cast<off_t>(size)) __builtin_trap();
    close(fd);
    return 0;
}
