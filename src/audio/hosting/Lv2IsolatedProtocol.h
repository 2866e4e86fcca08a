#pragma once
// How the program and an isolated plug-in's process (tonalith-lv2-validate --run-isolated) talk.
// The child gets a stream socket as descriptor 3 and a shared memory file as descriptor 4. After
// instantiating, the child sizes the memory, maps it, writes the control values and sends
// "READY <inputs> <outputs> <ports>\n" (or "ERROR: <reason>\n" and exits). Each block: the program
// writes the input channels into the memory and sends the frame count (uint32_t); the child hands
// the control values to the plug-in, runs it, writes the output channels and answers with one byte.
// A closed socket ends the child.
//
// The memory holds the input channels, then the output channels (maxFrames floats each), then one
// float per port of the plug-in: a control input's value, NaN for every other port. Both sides
// read and write those values as atomic floats, since the program sets them from any thread.
#include <cstddef>
#include <cstdint>

namespace tl::lv2isolated {

inline constexpr int kSocketDescriptor = 3;
inline constexpr int kMemoryDescriptor = 4;
inline constexpr const char* kModeArgument = "--run-isolated";

inline size_t memoryBytes(uint32_t inputs, uint32_t outputs, uint32_t maxFrames, uint32_t ports) {
    return ((static_cast<size_t>(inputs) + outputs) * maxFrames + ports) * sizeof(float);
}
// Where the control values start, in floats.
inline size_t controlOffset(uint32_t inputs, uint32_t outputs, uint32_t maxFrames) {
    return (static_cast<size_t>(inputs) + outputs) * maxFrames;
}
// Channel c of the memory: inputs first, then outputs, each maxFrames floats.
inline size_t channelOffset(uint32_t channel, uint32_t maxFrames) {
    return static_cast<size_t>(channel) * maxFrames;   // in floats
}

}  // namespace tl::lv2isolated
