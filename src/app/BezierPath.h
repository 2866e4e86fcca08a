#pragma once
// A bezier path as the hexagon views of the phylogenetic explorer describe their shapes (move,
// line, cubic curve and close elements), and its conversion to a QPainterPath for drawing.
// Plain values; any thread.
#include <QPainterPath>
#include <QPointF>
#include <array>
#include <cstdint>
#include <vector>

namespace tl {

struct BezierPath {
    enum class ElementKind : uint8_t { moveTo, lineTo, curveTo, closePath };

    struct Element {
        ElementKind kind = ElementKind::moveTo;
        // moveTo and lineTo use points[0]; curveTo has its two control points first and its end
        // point third; closePath uses none.
        std::array<QPointF, 3> points{};
    };

    std::vector<Element> elements;

    void moveTo(QPointF point) { elements.push_back({ElementKind::moveTo, {point}}); }
    void lineTo(QPointF point) { elements.push_back({ElementKind::lineTo, {point}}); }
    void curveTo(QPointF end, QPointF control1, QPointF control2) {
        elements.push_back({ElementKind::curveTo, {control1, control2, end}});
    }
    void closePath() { elements.push_back({ElementKind::closePath, {}}); }
};

// A new path with the same elements. A figure left open after a line or curve is closed at the
// end; an element of an unknown kind is logged and skipped.
QPainterPath cgPath(const BezierPath& from);

}  // namespace tl
