#pragma once
// The document of an endless plane: fills the visible part of itself with a checkerboard of tiles
// (IfiniteContentTileView), making the tiles that come into view and dropping those that leave it,
// so a plane of any size costs only the tiles that fit on screen.
//
// Coordinates: the document's own ("bounds") coordinates are its widget coordinates plus
// boundsOrigin(). InfiniteClipView moves that origin when it recentres, so the content stays where
// it is on screen while the scroll position jumps back to the middle. The grid pitch is 250 units;
// tile (c, r) exists for c + r even and fills its cell inset by 50 on every side (150 square).
// Main thread.
#include <QPoint>
#include <QRect>
#include <QWidget>
#include <cstdint>
#include <map>
#include <utility>

namespace tl {

class IfiniteContentTileView;

class InfiniteDocumentView : public QWidget {
    Q_OBJECT
public:
    static constexpr int tilePitch = 250;
    static constexpr int tileInset = 50;

    explicit InfiniteDocumentView(QWidget* parent = nullptr);

    QPoint boundsOrigin() const { return boundsOrigin_; }
    // Moves the content's coordinate origin; the tiles move with it on screen.
    void setBoundsOrigin(QPoint origin);

    // The part of the document its viewport shows (all of it without one), in bounds coordinates.
    QRect visibleRect() const;

    // Brings the tiles in line with the visible rectangle: every even cell of the visible grid
    // range has its tile; tiles of cells outside the range are removed.
    void layoutDocumentView();

    // Column then row of each live tile.
    using TileKey = std::pair<int64_t, int64_t>;
    const std::map<TileKey, IfiniteContentTileView*>& tileViewMap() const { return tileViewMap_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QPoint boundsOrigin_;
    std::map<TileKey, IfiniteContentTileView*> tileViewMap_;
};

}  // namespace tl
