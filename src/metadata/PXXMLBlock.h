#pragma once
// The text block of the own "PXMD" chunk: building it from fields and reading fields from it.
// The layout is shared with the earlier product and never changes. Any thread.
#include <string>
#include <string_view>

#include "metadata/EmbeddedMetadata.h"

namespace tl::EmbeddedMetadata {

// The canonical spelling of a known field name ("bpm" gives "BPM"), or the name unchanged.
std::string canonicalFieldName(const std::string& name);

// The block as written: header, one upper-cased element per field in the fields' order, values cut
// to 512 characters with angle brackets turned into parentheses, the closing tag; no spaces.
std::string pxxmlText(const Fields& fields);

// The fields of a block (or of any text holding elements): element contents unchanged.
Fields parsePXXML(std::string_view text);

}  // namespace tl::EmbeddedMetadata
