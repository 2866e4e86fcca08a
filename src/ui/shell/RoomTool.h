#pragma once
// The hostable room and tool contents of the program. Each has an id and a window title; its one
// root widget (RoomContent.h) is what the main window's room container, the assistant pane and the
// content's own window show. Plain values, any thread.
#include <array>
#include <string>

namespace tl {

enum class RoomTool {
    arranger,
    instruments,
    sounds,
    dj,
    midi,
    tracks,
    nodes,
    spiral,
    vessa,
    judge,
    activity,
    bpmTap,
    toneFinder,
    delayFinder,
    sampler,
};

// Every case, in declaration order.
const std::array<RoomTool, 15>& allRoomTools();

// The case name: "arranger", "bpmTap", … (also the name the help finds the room's entry by).
std::string roomToolID(RoomTool tool);
// The window title: "DJ Live", "MIDI Library", "Node UI", "Synthesizer Sampler", …
std::string roomToolTitle(RoomTool tool);

}  // namespace tl
