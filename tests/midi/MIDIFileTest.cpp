#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcp/MCPTool.h"
#include "midi/MIDIFile.h"
#include "platform/Error.h"
#include "support/MIDIBytes.h"
#include "support/TestSupport.h"

using namespace tl::test::midi;

namespace {

std::string failure(const Bytes& file) {
    try {
        tl::MIDIFile::parse(std::string_view(file));
    } catch (const tl::MCPToolError& error) {
        return error.what();
    }
    return "no failure";
}

}  // namespace

TEST(MIDIFile, RefusesUnusableFilesWithTheirSentences) {
    const Bytes oneNote = chunk(on(0, 60) + off(96, 60) + endOfTrack);
    struct Case { const char* name; Bytes file; const char* message; };
    const Case cases[] = {
        {"a bare 14-byte header", header(1), "not a MIDI file (too small)"},
        {"no MThd", "RIFF" + header(1).substr(4) + oneNote, "not a MIDI file (no MThd header)"},
        {"SMPTE division", header(1, 0xE728) + oneNote, "SMPTE-timecode MIDI files aren't supported yet (only tick-based)"},
        {"zero division", header(1, 0) + oneNote, "MIDI file gives zero ticks per beat \u2014 its timing can't be read"},
        {"five-byte delta", header(1) + chunk("\x81\x81\x81\x81\x01" + on(0, 60).substr(1)), "MIDI file has a broken length or time value"},
        {"huge denominator on a later signature",
         header(1) + chunk(meta(0, 0x58, Bytes("\x04\x02\x18\x08", 4)) + meta(0, 0x58, Bytes("\x04\x3F", 2)) + on(0, 60) + off(1, 60)),
         "MIDI time signature denominator is too large"},
        {"an event cut by the end of the file", header(1) + chunkDeclaring(40, on(0, 60) + off(96, 60) + Bytes("\x00\x90\x3C", 3)),
         "MIDI file is truncated"},
        {"tempo and names only", header(1) + chunk(meta(0, 0x51, Bytes("\x07\xA1\x20", 3)) + meta(0, 0x03, "Piano") + endOfTrack),
         "no notes found in this MIDI file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.file), c.message);
    }
}

TEST(MIDIFile, PairsNotesPerChannelAndKey) {
    const Bytes events = on(0, 60, 90) + on(0, 60, 80, 9) +      // the same key on two channels
                         on(48, 60, 70) + off(48, 60) +          // a second note-on replaces the first
                         ev(0, {0x99, 60, 0}) +                   // velocity 0 ends the drum note at beat 1
                         off(0, 61) +                             // nothing to end
                         on(0, 62) + ev(0, {0x80, 62, 0}) +       // on and off at one tick: duration 0
                         on(0, 64, 50) + ev(24, {64, 0}) +        // running status: note-on velocity 0
                         on(0, 67) + ev(12, {0xB0, 7, 100}) + endOfTrack;  // never switched off
    const tl::MIDIFileData data = tl::MIDIFile::parse(std::string_view(header(1) + chunk(events)));
    struct Expected { int channel, pitch, velocity; double start, duration; };
    const std::vector<Expected> expected = {
        {0, 60, 70, 0.5, 0.5}, {9, 60, 80, 0, 1}, {0, 62, 100, 1, 0}, {0, 64, 50, 1, 0.25}, {0, 67, 100, 1.25, 0.25},
    };
    std::vector<Expected> got;
    for (const tl::MIDINote& note : data.notes) got.push_back({note.channel, note.pitch, note.velocity, note.startBeats, note.durationBeats});
    ASSERT_EQ(got.size(), 5u);
    // Sorted by start: the drum note (start 0), the replaced C (0.5), then the rest in completion order.
    const int order[] = {1, 0, 2, 3, 4};
    for (size_t index = 0; index < got.size(); ++index) {
        SCOPED_TRACE(index);
        const Expected& want = expected[order[index]];
        EXPECT_EQ(got[index].channel, want.channel);
        EXPECT_EQ(got[index].pitch, want.pitch);
        EXPECT_EQ(got[index].velocity, want.velocity);
        EXPECT_DOUBLE_EQ(got[index].start, want.start);
        EXPECT_DOUBLE_EQ(got[index].duration, want.duration);
    }
    EXPECT_DOUBLE_EQ(data.lengthBeats(), 1.5);
}

TEST(MIDIFile, KeepsTheFirstTempoSignatureAndTheTracksByChunkIndex) {
    const Bytes first = chunk(meta(0, 0x51, Bytes("\x00\x00\x00", 3)) + meta(0, 0x51, Bytes("\x07\xA1\x20", 3)) +  // 0 is ignored
                              meta(0, 0x51, Bytes("\x0F\x42\x40", 3)) + meta(0, 0x58, Bytes("\x06\x03\x18\x08", 4)) +
                              meta(0, 0x58, Bytes("\x03\x02", 2)) + meta(0, 0x03, " \xFFLead\n") + ev(0, {0xC0, 5}) + on(0, 72) + off(96, 72));
    const Bytes unknown = chunk("junk", "XFIH");
    const Bytes third = chunk(Bytes("\x00\x3C\x40", 3) + on(0, 50));  // a data byte first: the chunk is skipped
    const Bytes fourth = chunk(on(0, 48) + off(192, 48));
    // A header that claims ten bytes is still six; the file goes on after the counted chunks.
    const Bytes file = header(4, 96, 2, 10) + first + unknown + third + fourth + chunk(on(0, 40) + off(1, 40));
    const tl::MIDIFileData data = tl::MIDIFile::parse(std::string_view(file));
    EXPECT_EQ(data.format, 2);
    ASSERT_TRUE(data.tempoBPM);
    EXPECT_DOUBLE_EQ(*data.tempoBPM, 120.0);
    EXPECT_EQ(data.timeSignature, "6/8");
    EXPECT_EQ(data.trackNames.at(0), "\xEF\xBF\xBDLead");
    EXPECT_EQ(data.programs.at(0), 5);
    ASSERT_EQ(data.notes.size(), 2u);
    EXPECT_EQ(data.notes[0].track, 0);
    EXPECT_EQ(data.notes[1].track, 3);  // the unknown chunk took index 1
    EXPECT_EQ(data.trackCount(), 2);
}

TEST(MIDIFile, CutsAChunkAtItsDeclaredEnd) {
    // The first chunk declares fewer bytes than its events, ending after the delta of D's note-off:
    // C stays, D is closed at the tick reached, and the next chunk starts at the declared end.
    const Bytes firstEvents = on(0, 60) + off(96, 60) + on(0, 62) + off(96, 62);
    const Bytes file = header(2) + chunkDeclaring(13, firstEvents.substr(0, 13)) + chunk(on(0, 64) + off(48, 64));
    const tl::MIDIFileData data = tl::MIDIFile::parse(std::string_view(file));
    ASSERT_EQ(data.notes.size(), 3u);
    EXPECT_EQ(data.notes[0].pitch, 60);
    EXPECT_DOUBLE_EQ(data.notes[0].durationBeats, 1.0);
    EXPECT_EQ(data.notes[1].pitch, 64);
    EXPECT_EQ(data.notes[1].track, 1);
    EXPECT_EQ(data.notes[2].pitch, 62);
    EXPECT_DOUBLE_EQ(data.notes[2].durationBeats, 1.0);

    // A last chunk that claims more than the file holds is read to the end when its last event
    // ends exactly there.
    const Bytes last = header(1) + chunkDeclaring(100, on(0, 60) + off(96, 60));
    EXPECT_EQ(tl::MIDIFile::parse(std::string_view(last)).notes.size(), 1u);
}

TEST(MIDIFile, PassesOnTheFileSystemsError) {
    tl::test::TempFolder folder;
    EXPECT_THROW(tl::MIDIFile::parse(folder / "missing.mid"), tl::FileError);
    tl::test::writeText(folder / "song.mid", header(1) + chunk(on(0, 60) + off(96, 60)));
    EXPECT_EQ(tl::MIDIFile::parse(folder / "song.mid").notes.size(), 1u);
}
