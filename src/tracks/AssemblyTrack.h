#pragma once
// One lane of a Tracks set: the file it plays and how it sits in the mix. Inserts, clips,
// automation, sends, groups, hardware inputs, notes and ducking are not in this build; a lane has
// none of them. Plain value, any thread.
#include <string>

namespace tl {

struct AssemblyTrack {
    std::string id;    // a new UUID's text
    std::string name;  // the file's name with its extension
    std::string path;  // the file's path; may be empty
    double gain = 1;   // linear
    double offset = 0;    // seconds from the set's start
    double duration = 0;  // seconds; 0 when the file could not be read as audio
    double pan = 0;       // -1 left … 1 right
    double reverbSend = 0;
    double delaySend = 0;
    bool muted = false;
    bool solo = false;
};

}  // namespace tl
