#pragma once
// Standard MIDI File bytes built in a test: a header, chunks and the few events the fixtures need
// (deltas of one byte, 0…127 ticks).
#include <cstdint>
#include <initializer_list>
#include <string>

namespace tl::test::midi {

using Bytes = std::string;

inline Bytes bigEndian(uint32_t value, int count) {
    Bytes out;
    for (int shift = 8 * (count - 1); shift >= 0; shift -= 8) out += char((value >> shift) & 0xFF);
    return out;
}

inline Bytes header(int tracks, int division = 96, int format = 1, uint32_t length = 6) {
    return "MThd" + bigEndian(length, 4) + bigEndian(format, 2) + bigEndian(tracks, 2) + bigEndian(division, 2);
}

inline Bytes chunk(const Bytes& events, const char* type = "MTrk") {
    return Bytes(type) + bigEndian(uint32_t(events.size()), 4) + events;
}
inline Bytes chunkDeclaring(uint32_t length, const Bytes& events) { return Bytes("MTrk") + bigEndian(length, 4) + events; }

inline Bytes ev(int delta, std::initializer_list<int> bytes) {
    Bytes out(1, char(delta));
    for (int byte : bytes) out += char(byte);
    return out;
}
inline Bytes on(int delta, int key, int velocity = 100, int channel = 0) { return ev(delta, {0x90 | channel, key, velocity}); }
inline Bytes off(int delta, int key, int channel = 0) { return ev(delta, {0x80 | channel, key, 0}); }
inline Bytes meta(int delta, int type, const Bytes& payload) {
    return Bytes(1, char(delta)) + "\xFF" + char(type) + char(payload.size()) + payload;
}
inline const Bytes endOfTrack = meta(0, 0x2F, "");
// Set Tempo for a tempo in beats per minute.
inline Bytes tempo(double bpm) { return meta(0, 0x51, bigEndian(uint32_t(60'000'000.0 / bpm + 0.5), 3)); }

}  // namespace tl::test::midi
