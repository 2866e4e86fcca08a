#pragma once
// Small WAV files with descriptive chunks (bext, iXML, LIST INFO, acid) for the Library tests.
#include <string>

#include "px/ChunkFixtures.h"

namespace tl::test {

using px::test::Bytes;
using px::test::Chunk;

// A bext body with the given description and originator, zero elsewhere.
inline Bytes bextBody(const std::string& description, const std::string& originator) {
    Bytes body(602, 0);
    std::copy(description.begin(), description.end(), body.begin());
    std::copy(originator.begin(), originator.end(), body.begin() + 256);
    return body;
}

// An Apple Loop "basc" body: the beat count, key C, major scale, 4/4, looping.
inline Bytes appleLoopBasics(uint32_t beats) {
    Bytes b;
    px::test::putBE32(b, 0);
    px::test::putBE32(b, beats);
    px::test::putBE16(b, 48);
    px::test::putBE16(b, 1);
    px::test::putBE16(b, 4);
    px::test::putBE16(b, 4);
    px::test::putBE16(b, 1);
    px::test::putZeros(b, 2);
    return b;
}

// A LIST INFO chunk with one INAM (title) entry.
inline Chunk infoTitle(const std::string& title) {
    Bytes body = px::test::text("INFO");
    Bytes name = px::test::text(title);
    name.push_back(0);
    px::test::append(body, px::test::chunkBytes({"INAM", name}, true));
    return {"LIST", body};
}

}  // namespace tl::test
