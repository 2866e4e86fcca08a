#include "px/PXSliceMarkers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace px;

namespace {

std::shared_ptr<PXSliceMarker> at(uint32_t position, bool loopStart = false, bool loopEnd = false)
{
    auto marker = PXSliceMarker::marker();
    marker->setMarkerPosition(position);
    marker->setIsLoopStart(loopStart);
    marker->setIsLoopEnd(loopEnd);
    return marker;
}

PXSliceMarkers setOf(std::initializer_list<uint32_t> positions)
{
    PXSliceMarkers set;
    for (uint32_t p : positions)
        set.addSlice(at(p));
    return set;
}

std::vector<uint32_t> positions(const PXSliceMarkers& set)
{
    std::vector<uint32_t> out;
    for (const auto& marker : set.array())
        out.push_back(marker->markerPosition());
    return out;
}

// 100, 300 and 500 with a loop region 200-400.
PXSliceMarkers withLoop(bool enabled)
{
    PXSliceMarkers set = setOf({100, 300, 500});
    set.addSlice(at(200, true));
    set.addSlice(at(400, false, true));
    set.setLoopRegionState(enabled);
    return set;
}

}  // namespace

TEST(SliceMarkers, SortPutsTheLoopMarkersLast)
{
    PXSliceMarkers set;
    set.addSlice(at(500));
    set.addSlice(at(100));
    set.addSlice(at(50, true));
    set.addSlice(at(300));
    set.addSlice(at(900, false, true));
    set.sort();
    EXPECT_EQ(positions(set), (std::vector<uint32_t>{100, 300, 500, 50, 900}));
    EXPECT_EQ(set.loopStartIndex(), 3);
    EXPECT_EQ(set.loopEndIndex(), 4);
    EXPECT_TRUE(set.hasLoopRegion());
}

TEST(SliceMarkers, SortAndRemoveDuplicatesKeepsTheFirstAndEveryLoopMarker)
{
    PXSliceMarkers set = setOf({200, 100, 100});
    const auto first100 = set.sliceAtIndex(1);
    set.addSlice(at(200, true));  // a loop marker at an occupied position survives
    set.sortAndRemoveDuplicates();
    EXPECT_EQ(positions(set), (std::vector<uint32_t>{100, 200, 200}));
    EXPECT_EQ(set.sliceAtIndex(0), first100);
    EXPECT_TRUE(set.sliceAtIndex(2)->isLoopStart());
}

TEST(SliceMarkers, RemovingEitherLoopBoundaryRemovesTheRegion)
{
    for (bool removeEnd : {false, true}) {
        SCOPED_TRACE(removeEnd ? "loop end" : "loop start");
        PXSliceMarkers set = withLoop(true);
        set.removeSliceAtIndex(static_cast<uint32_t>(removeEnd ? set.loopEndIndex() : set.loopStartIndex()));
        EXPECT_EQ(positions(set), (std::vector<uint32_t>{100, 300, 500}));
        EXPECT_FALSE(set.loopStartObject());
        EXPECT_FALSE(set.loopEndObject());
    }
}

TEST(SliceMarkers, ALoneLoopStartDoesNotComeBackAfterItIsRemoved)
{
    PXSliceMarkers set = setOf({100});
    set.addSlice(at(50, true));
    set.removeSliceAtIndex(1);
    set.sort();
    EXPECT_EQ(positions(set), (std::vector<uint32_t>{100}));
    EXPECT_EQ(set.loopStartIndex(), -1);
    EXPECT_EQ(set.loopStart(), 0u);
}

TEST(SliceMarkers, RemoveBetweenClosesTheGap)
{
    PXSliceMarkers set = setOf({500, 1500, 2500});
    set.removeSlicesBetweenStart(1000, 2000);
    EXPECT_EQ(positions(set), (std::vector<uint32_t>{500, 1500}));

    PXSliceMarkers bounds = setOf({1000, 2000, 2001});
    bounds.removeSlicesBetweenStart(1000, 2000);  // both ends are inclusive
    EXPECT_EQ(positions(bounds), (std::vector<uint32_t>{1001}));
}

TEST(SliceMarkers, CursorWrapsBothWays)
{
    PXSliceMarkers set = setOf({0, 10, 20, 30, 40});
    set.previousSlice();
    EXPECT_EQ(set.currentSlice(), 4);  // from none to the last
    set.nextSlice();
    EXPECT_EQ(set.currentSlice(), 0);
    set.previousSlice();
    EXPECT_EQ(set.currentSlice(), 4);
    set.setCurrentSlice(-1);
    set.nextSlice();
    EXPECT_EQ(set.currentSlice(), 0);

    PXSliceMarkers empty;
    empty.nextSlice();
    empty.previousSlice();
    EXPECT_EQ(empty.currentSlice(), -1);
    EXPECT_EQ(empty.currentSliceValue(), 0u);
    EXPECT_FALSE(empty.currentSliceObject());
}

TEST(SliceMarkers, CurrentSliceEditing)
{
    PXSliceMarkers set = setOf({10, 20, 30});
    set.setCurrentSlice(1);
    set.setCurrentSliceValue(25);
    set.toggleLockOnCurrentSlice();
    EXPECT_EQ(set.currentSliceValue(), 25u);
    EXPECT_TRUE(set.sliceAtIndex(1)->lockState());
    set.removeCurrentSlice();
    EXPECT_EQ(positions(set), (std::vector<uint32_t>{10, 30}));
    EXPECT_EQ(set.currentSlice(), 1);  // the cursor is left where it was
}

TEST(SliceMarkers, ShortestSliceUsesUnsignedGaps)
{
    EXPECT_EQ(setOf({100}).shortestSlice(), 0xFFFFFFFFu);
    EXPECT_EQ(setOf({0, 100, 130, 400}).shortestSlice(), 30u);
    EXPECT_EQ(setOf({500, 100}).shortestSlice(), 0xFFFFFFFFu - 399u);  // unsorted wraps
}

TEST(SliceMarkers, NearestMarkerLeftAndRight)
{
    struct Case {
        const char* name;
        bool loopEnabled;
        uint32_t from;
        uint32_t leftLimit, expectedLeft;
        uint32_t rightLimit, expectedRight;
    };
    const Case cases[] = {
        {"between markers, loop off", false, 350, 0, 300, 1000, 500},
        {"inside the enabled loop region", true, 350, 0, 200, 1000, 400},
        {"loop markers are skipped when off", false, 250, 0, 100, 1000, 300},
        {"nothing within the limit", false, 350, 320, 320, 450, 450},
        {"exactly on a marker", false, 300, 0, 100, 1000, 500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PXSliceMarkers set = withLoop(c.loopEnabled);
        EXPECT_EQ(set.findNextSlicePositionLeftFrom(c.from, c.leftLimit), c.expectedLeft);
        EXPECT_EQ(set.findNextSlicePositionRightFrom(c.from, c.rightLimit), c.expectedRight);
    }
}

TEST(SliceMarkers, CopiesAreDeepAndKeepTheLoopRegion)
{
    PXSliceMarkers source = withLoop(true);
    source.sliceAtIndex(0)->setLabel("A");
    PXSliceMarkers copy = PXSliceMarkers::sliceMarkersWithSliceMarkers(source);
    EXPECT_EQ(positions(copy), positions(source));
    EXPECT_NE(copy.sliceAtIndex(0), source.sliceAtIndex(0));
    EXPECT_EQ(copy.sliceAtIndex(0)->label(), "A");
    EXPECT_EQ(copy.loopStart(), 200u);
    EXPECT_EQ(copy.loopEnd(), 400u);
    EXPECT_TRUE(copy.loopRegionState());
    copy.sliceAtIndex(0)->setMarkerPosition(7);
    EXPECT_EQ(source.sliceAtIndex(0)->markerPosition(), 100u);

    PXSliceMarkers window = PXSliceMarkers::copySlices(source, 250, 500, true, false);
    EXPECT_EQ(positions(window), (std::vector<uint32_t>{50, 250}));
    EXPECT_FALSE(window.hasLoopRegion());

    PXSliceMarkers shifted;
    shifted.addSlices(source, 1000);
    EXPECT_EQ(positions(shifted), (std::vector<uint32_t>{1100, 1300, 1500, 1200, 1400}));
    EXPECT_EQ(shifted.loopStart(), 1200u);
}

TEST(SliceMarkers, RangeCopyDoesNotCarryTheLength)
{
    auto range = PXSliceMarkerRange::markerRange();
    range->setMarkerPosition(5);
    range->setLength(99);
    range->setContextNumber(3);
    auto copied = std::dynamic_pointer_cast<PXSliceMarkerRange>(range->copy());
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->markerPosition(), 5u);
    EXPECT_EQ(copied->contextNumber(), 3u);
    EXPECT_EQ(copied->length(), 0u);
}

TEST(SliceMarkers, CleanUpKeepsTheWindowAndDropsAnUnusedLoop)
{
    PXSliceMarkers off = withLoop(false);
    off.cleanUpAndRemoveBeyondRangeStart(150, 450);
    EXPECT_EQ(positions(off), (std::vector<uint32_t>{150}));  // 300, relative to 150
    EXPECT_FALSE(off.hasLoopRegion());

    PXSliceMarkers on = withLoop(true);
    on.cleanUpAndRemoveBeyondRangeStart(150, 450);
    EXPECT_EQ(positions(on), (std::vector<uint32_t>{150, 50, 250}));
    EXPECT_TRUE(on.hasLoopRegion());
}

TEST(SliceMarkers, ShiftRightMovesMarkersAtOrAfterThePosition)
{
    PXSliceMarkers set = setOf({100, 200, 300});
    set.shiftRightFrom(200, 50);
    EXPECT_EQ(positions(set), (std::vector<uint32_t>{100, 250, 350}));
}

TEST(SliceMarkerRanges, OneRangeBeforeAndOnePerMarker)
{
    PXSliceMarkers markers = setOf({0, 1000});
    markers.sliceAtIndex(1)->setLockState(true);
    markers.addSlice(at(3000, true));  // loop markers make no ranges
    PXSliceMarkers ranges = PXSliceMarkerRanges::createSliceRangesFromSlices(markers, 4000);
    ASSERT_EQ(ranges.count(), 3);
    struct Expected { uint32_t position, length; bool locked; uint64_t number; };
    const Expected expected[] = {{0, 0, false, 0}, {0, 1000, false, 1}, {1000, 3000, true, 2}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto range = std::dynamic_pointer_cast<PXSliceMarkerRange>(ranges.sliceAtIndex(static_cast<uint32_t>(i)));
        ASSERT_TRUE(range);
        EXPECT_EQ(range->markerPosition(), expected[i].position);
        EXPECT_EQ(range->length(), expected[i].length);
        EXPECT_EQ(range->lockState(), expected[i].locked);
        EXPECT_EQ(range->contextNumber(), expected[i].number);
    }
    EXPECT_EQ(PXSliceMarkerRanges::createSliceRangesFromSlices(PXSliceMarkers(), 4000).count(), 0);
}
