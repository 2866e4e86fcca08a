#include "audio/conversion/FileConversion.h"
#include "metadata/EmbeddedMetadata.h"

namespace tl::EmbeddedMetadata {

void installConversionCarrier() {
    AudioConversion::setMetadataCarrier({&readPXMDChunk, &writePXMDChunk});
}

}  // namespace tl::EmbeddedMetadata
