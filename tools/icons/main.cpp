// Draws the scanner's fallback icons ("flash", "flashUnavailable", "enhance", "rotate") as
// white shapes on a clear 25 × 25-point canvas, at 1x and 2x, from vector paths so each
// variant is sharp at its own scale. Usage: tolvarenzo-draw-icons RESOURCES_DIR

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tolvarenzo/platform/graphics/BezierPath.h"
#include "tolvarenzo/platform/graphics/Layer.h"
#include "tolvarenzo/platform/graphics/LayerRenderer.h"

namespace {

namespace g = tolvarenzo::platform::graphics;

constexpr double side = 25;
constexpr double pi = 3.141592653589793;

g::BezierPath polygon(const std::vector<g::Point>& points) {
    g::BezierPath path;
    path.moveTo(points.front());
    for (std::size_t i = 1; i < points.size(); ++i) {
        path.addLineTo(points[i]);
    }
    path.close();
    return path;
}

g::BezierPath bolt() {
    return polygon({{14, 2}, {5, 14}, {11.5, 14}, {10, 23}, {20, 10}, {13.5, 10}, {15.5, 2}});
}

// A bar of `width` from a to b.
g::BezierPath bar(g::Point a, g::Point b, double width) {
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const double nx = -(b.y - a.y) / length * width / 2;
    const double ny = (b.x - a.x) / length * width / 2;
    return polygon(
        {{a.x + nx, a.y + ny}, {b.x + nx, b.y + ny}, {b.x - nx, b.y - ny}, {a.x - nx, a.y - ny}});
}

g::BezierPath boltSlashed() {
    auto path = bolt();
    path.append(bar({3, 3}, {22, 22}, 2.2));
    return path;
}

// A wand from the bottom left with a four-pointed spark and small rays at its tip.
g::BezierPath wand() {
    auto path = bar({3.5, 21.5}, {14, 11}, 3);
    const g::Point c{18, 7};
    path.append(polygon({{c.x, c.y - 5},
                         {c.x + 1.3, c.y - 1.3},
                         {c.x + 5, c.y},
                         {c.x + 1.3, c.y + 1.3},
                         {c.x, c.y + 5},
                         {c.x - 1.3, c.y + 1.3},
                         {c.x - 5, c.y},
                         {c.x - 1.3, c.y - 1.3}}));
    path.append(bar({8, 4}, {8, 7}, 1.5));
    path.append(bar({21, 15}, {21, 18}, 1.5));
    return path;
}

// Three quarters of a ring, opening at the top right, with an arrowhead turning clockwise.
g::BezierPath rotateArrow() {
    const g::Point c{12, 13.5};
    const double outer = 9, inner = 6.5;
    const double from = -pi / 2 + 0.35, to = from - 1.5 * pi;  // anticlockwise sweep on screen
    std::vector<g::Point> ring;
    const int steps = 48;
    for (int i = 0; i <= steps; ++i) {
        const double a = from + (to - from) * i / steps;
        ring.push_back({c.x + outer * std::cos(a), c.y + outer * std::sin(a)});
    }
    for (int i = steps; i >= 0; --i) {
        const double a = from + (to - from) * i / steps;
        ring.push_back({c.x + inner * std::cos(a), c.y + inner * std::sin(a)});
    }
    auto path = polygon(ring);
    // The head sits at the ring's start and points along the clockwise direction.
    const double mid = (outer + inner) / 2;
    const g::Point base{c.x + mid * std::cos(from), c.y + mid * std::sin(from)};
    const g::Point tangent{-std::sin(from), std::cos(from)};
    const g::Point normal{std::cos(from), std::sin(from)};
    path.append(polygon({{base.x + normal.x * 4.5, base.y + normal.y * 4.5},
                         {base.x + tangent.x * 5, base.y + tangent.y * 5},
                         {base.x - normal.x * 4.5, base.y - normal.y * 4.5}}));
    return path;
}

bool write(const std::string& directory, const std::string& name, const g::BezierPath& path) {
    for (const int scale : {1, 2}) {
        auto layer = std::make_shared<g::ShapeLayer>();
        layer->setFrame({0, 0, side, side});
        layer->setPath(path);
        layer->setFillColor(g::Color::white());
        const auto image = g::renderLayer(*layer, scale);
        const std::string file = directory + "/" + name + (scale == 2 ? "@2x" : "") + ".png";
        if (!image || !g::writePng(*image, file)) {
            std::fprintf(stderr, "tolvarenzo-draw-icons: cannot write %s\n", file.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tolvarenzo-draw-icons RESOURCES_DIR\n");
        return 2;
    }
    const std::string directory = argv[1];
    const bool ok =
        write(directory, "flash", bolt()) && write(directory, "flashUnavailable", boltSlashed()) &&
        write(directory, "enhance", wand()) && write(directory, "rotate", rotateArrow());
    return ok ? 0 : 1;
}
