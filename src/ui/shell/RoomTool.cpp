#include "ui/shell/RoomTool.h"

namespace tl {
namespace {

struct Names {
    const char* id;
    const char* title;
};

Names names(RoomTool tool) {
    switch (tool) {
    case RoomTool::arranger: return {"arranger", "Arranger"};
    case RoomTool::instruments: return {"instruments", "Instruments"};
    case RoomTool::sounds: return {"sounds", "Sounds"};
    case RoomTool::dj: return {"dj", "DJ Live"};
    case RoomTool::midi: return {"midi", "MIDI Library"};
    case RoomTool::tracks: return {"tracks", "Tracks"};
    case RoomTool::nodes: return {"nodes", "Node UI"};
    case RoomTool::spiral: return {"spiral", "Spiral"};
    case RoomTool::vessa: return {"vessa", "Vessa"};
    case RoomTool::judge: return {"judge", "Musical Judge"};
    case RoomTool::activity: return {"activity", "Agent Activity"};
    case RoomTool::bpmTap: return {"bpmTap", "BPM Tap"};
    case RoomTool::toneFinder: return {"toneFinder", "Tone Finder"};
    case RoomTool::delayFinder: return {"delayFinder", "Delay Finder"};
    case RoomTool::sampler: return {"sampler", "Synthesizer Sampler"};
    }
    return {"", ""};
}

}  // namespace

const std::array<RoomTool, 15>& allRoomTools() {
    static const std::array<RoomTool, 15> all = {
        RoomTool::arranger, RoomTool::instruments, RoomTool::sounds,   RoomTool::dj,
        RoomTool::midi,     RoomTool::tracks,      RoomTool::nodes,    RoomTool::spiral,
        RoomTool::vessa,    RoomTool::judge,       RoomTool::activity, RoomTool::bpmTap,
        RoomTool::toneFinder, RoomTool::delayFinder, RoomTool::sampler,
    };
    return all;
}

std::string roomToolID(RoomTool tool) { return names(tool).id; }
std::string roomToolTitle(RoomTool tool) { return names(tool).title; }

}  // namespace tl
