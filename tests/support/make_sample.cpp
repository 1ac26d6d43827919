// SPDX-License-Identifier: MIT
// Writes the bundled sample: a resource-only 32-bit DLL with eight icon
// groups, each drawn at 16, 32, 48 and 256 pixels in several depths (the
// 256-pixel image stored as PNG).
//   sowilak-make-sample OUTPUT_FILE
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "support/fixtures.h"

namespace {

using fixtures::Bytes;
using fixtures::Picture;

struct Rgba {
    double r, g, b, a;
};

// Coverage of a shape at (u, v) in [-1, 1], with its colour there.
using Shape = std::function<Rgba(double u, double v)>;

uint32_t Pack(const Rgba& c)
{
    auto byte = [](double x) { return static_cast<uint32_t>(std::lround(std::clamp(x, 0.0, 1.0) * 255)); };
    return byte(c.a) << 24 | byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
}

// Draws with 4x4 supersampling, averaging in premultiplied colour.
Picture Render(int edge, const Shape& shape)
{
    Picture p{edge, edge, std::vector<uint32_t>(static_cast<size_t>(edge) * static_cast<size_t>(edge))};
    for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x) {
            Rgba sum{0, 0, 0, 0};
            for (int sy = 0; sy < 4; ++sy)
                for (int sx = 0; sx < 4; ++sx) {
                    const double u = ((x + (sx + 0.5) / 4) / edge) * 2 - 1;
                    const double v = ((y + (sy + 0.5) / 4) / edge) * 2 - 1;
                    const Rgba c = shape(u, v);
                    sum = {sum.r + c.r * c.a, sum.g + c.g * c.a, sum.b + c.b * c.a, sum.a + c.a};
                }
            const double a = sum.a / 16;
            p.argb[static_cast<size_t>(y * edge + x)] =
                a <= 0 ? 0 : Pack({sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, a});
        }
    return p;
}

Rgba Mix(const Rgba& a, const Rgba& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, 1};
}

Rgba Inside(bool inside, Rgba c)
{
    c.a = inside ? 1 : 0;
    return c;
}

const double kPi = 3.14159265358979323846;

std::vector<Shape> Shapes()
{
    return {
        // Sun: a warm disc with twelve rays.
        [](double u, double v) {
            const double r = std::hypot(u, v), t = std::atan2(v, u);
            if (r < 0.5)
                return Mix({1, 0.95, 0.4, 1}, {1, 0.55, 0.05, 1}, r / 0.5);
            const double ray = 0.62 + 0.3 * std::pow(std::abs(std::cos(6 * t)), 8);
            return Inside(r < ray && r < 0.95, Mix({1, 0.75, 0.1, 1}, {0.95, 0.4, 0.05, 1}, (r - 0.5) / 0.45));
        },
        // Ring: a blue torus lit from the top left.
        [](double u, double v) {
            const double r = std::hypot(u, v);
            const double shade = 0.5 + 0.5 * (-(u + v) / 1.6);
            return Inside(r > 0.45 && r < 0.9, Mix({0.05, 0.2, 0.6, 1}, {0.45, 0.75, 1, 1}, shade));
        },
        // Leaf: a green lens with a pale vein.
        [](double u, double v) {
            const double a = (u - v) / std::sqrt(2.0), b = (u + v) / std::sqrt(2.0);
            const bool inside = (a * a) / 0.85 + (b * b) / 0.12 < 1;
            const bool vein = std::abs(b) < 0.03 && std::abs(a) < 0.85;
            return Inside(inside, vein ? Rgba{0.8, 1, 0.6, 1} : Mix({0.1, 0.55, 0.15, 1}, {0.55, 0.85, 0.2, 1}, (a + 1) / 2));
        },
        // Heart: red with a soft highlight.
        [](double u, double v) {
            const double x = u * 1.25, y = -v * 1.25 + 0.25;
            const double f = std::pow(x * x + y * y - 1, 3) - x * x * y * y * y;
            const double light = std::hypot(u + 0.35, v + 0.3);
            return Inside(f < 0, Mix({1, 0.55, 0.6, 1}, {0.75, 0.05, 0.15, 1}, light / 0.9));
        },
        // Diamond: violet facets.
        [](double u, double v) {
            const bool inside = std::abs(u) + std::abs(v) < 0.92;
            const double facet = (u > 0) == (v > 0) ? 0.25 : 0.75;
            return Inside(inside, Mix({0.35, 0.1, 0.55, 1}, {0.85, 0.6, 1, 1}, facet + 0.2 * u));
        },
        // Tile: a rounded teal square with a diagonal gradient and stripes.
        [](double u, double v) {
            const double qx = std::max(std::abs(u) - 0.65, 0.0), qy = std::max(std::abs(v) - 0.65, 0.0);
            const bool inside = std::hypot(qx, qy) < 0.25;
            const bool stripe = std::fmod(u + v + 4, 0.5) < 0.12;
            Rgba c = Mix({0.0, 0.45, 0.45, 1}, {0.5, 0.95, 0.85, 1}, (u - v + 2) / 4);
            if (stripe)
                c = Mix(c, {1, 1, 1, 1}, 0.35);
            return Inside(inside, c);
        },
        // Star: five gold points.
        [](double u, double v) {
            const double r = std::hypot(u, v), t = std::atan2(u, -v);
            const double k = std::fmod(t + 2 * kPi + kPi / 5, 2 * kPi / 5) - kPi / 5;
            const double edge = 0.42 / std::cos(k) * (1 - 0.55 * std::abs(k) / (kPi / 5)) + 0.5 * std::abs(k) / (kPi / 5) * 0.42;
            return Inside(r < std::max(0.4, 0.95 - 2.1 * std::abs(k) * 0.95 / kPi * 2.2) || r < edge,
                          Mix({1, 0.9, 0.35, 1}, {0.8, 0.5, 0.0, 1}, r));
        },
        // Drop: a water drop, light at the top.
        [](double u, double v) {
            const double y = v - 0.25;
            const bool ball = std::hypot(u, y) < 0.6;
            const bool tip = v < 0.25 && v > -0.95 && std::abs(u) < 0.6 * (v + 0.95) / 1.2 * 1.0;
            const bool shine = std::hypot(u + 0.22, y + 0.1) < 0.12;
            return Inside(ball || tip, shine ? Rgba{0.9, 0.97, 1, 1} : Mix({0.45, 0.75, 1, 1}, {0.05, 0.3, 0.75, 1}, (v + 1) / 2));
        },
    };
}

// Snaps colours to a palette that fits the depth; partly clear pixels
// become clear or opaque, since the mask is the only transparency there.
Picture Quantise(Picture p, int levels)
{
    for (uint32_t& px : p.argb) {
        if ((px >> 24) < 128) {
            px = 0;
            continue;
        }
        auto q = [levels](uint32_t c) {
            const uint32_t step = static_cast<uint32_t>(std::lround((c / 255.0) * (levels - 1)));
            return static_cast<uint32_t>(std::lround(step * 255.0 / (levels - 1)));
        };
        px = 0xFF000000u | q((px >> 16) & 0xFF) << 16 | q((px >> 8) & 0xFF) << 8 | q(px & 0xFF);
    }
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }
    std::vector<fixtures::IconGroup> groups;
    const std::vector<Shape> shapes = Shapes();
    for (size_t i = 0; i < shapes.size(); ++i) {
        const Shape& s = shapes[i];
        fixtures::IconGroup group;
        group.id = static_cast<uint16_t>(101 + i);
        // 16 colours hold two levels per channel (8), 256 hold six (216).
        group.images.push_back(fixtures::DibImage(Quantise(Render(16, s), 2), 4));
        group.images.push_back(i % 2 ? fixtures::DibImage(Quantise(Render(32, s), 6), 8)
                                     : fixtures::DibImage(Render(32, s), 32));
        group.images.push_back(i % 3 == 1 ? fixtures::DibImage(Quantise(Render(48, s), 6), 24)
                                          : fixtures::DibImage(Render(48, s), 32));
        group.images.push_back(fixtures::PngImage(Render(256, s)));
        groups.push_back(std::move(group));
    }
    fixtures::WriteFile(argv[1], fixtures::PeFile(fixtures::IconGroupResources(groups)));
    return 0;
}
