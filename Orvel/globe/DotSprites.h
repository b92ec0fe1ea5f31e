#pragma once

#include <QColor>
#include <QImage>

#include <array>
#include <vector>

// Land dots blended straight into an image: tens of thousands of small antialiased discs a frame
// are too many for the painter one by one. Depth is cut into a few dozen levels, each with its
// radius and opacity, and each level is prepared once per frame as coverage masks at 4 x 4
// sub-pixel offsets; a dot is then one masked blend of a few dozen pixels.
class DotSprites {
public:
    static constexpr int kLevels = 32;
    static constexpr int kSubpixels = 4;

    // radius(level) and alpha(level) in device pixels and 0...1, for the depth at the level's middle.
    struct Look {
        double baseRadius = 1;   // device pixels
        double alphaOffset = 0.18; // opacity = 0.42 depth + offset
        QColor color;
    };

    static int level(double depth);
    static double levelDepth(int level);

    void prepare(const Look& look);
    // Blends a dot of the level centred at (x, y) in device pixels; the image must be
    // ARGB32_Premultiplied.
    void blend(QImage& image, double x, double y, int level) const;

private:
    Look m_look;
    bool m_prepared = false;
    int m_side = 0; // sprite side, pixels
    // Premultiplied pixels of each level and sub-pixel offset, m_side x m_side.
    std::array<std::vector<quint32>, kLevels * kSubpixels * kSubpixels> m_masks;
    // Per sprite row, the columns [first, last) that are not empty.
    std::array<std::vector<std::pair<int, int>>, kLevels * kSubpixels * kSubpixels> m_spans;
};
