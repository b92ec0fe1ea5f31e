#pragma once

#include <QColor>

#include <vector>

namespace design {

// The nine colours of a 3x3 mesh, row by row from the top-left, with the colour under the
// field and whether the fallback look fades its lower half into that colour.
class MeshPalette {
public:
    // Exactly nine colours: another count is a programming error and stops the process.
    MeshPalette(std::vector<QColor> colors, QColor base, bool fadesIntoBase);

    const std::vector<QColor>& colors() const { return m_colors; }
    QColor base() const { return m_base; }
    bool fadesIntoBase() const { return m_fadesIntoBase; }

    bool operator==(const MeshPalette& other) const = default;

    static const MeshPalette& mainLight();
    static const MeshPalette& mainDark();
    static const MeshPalette& login();
    static const MeshPalette& signUp();
    static const MeshPalette& serverListLight();
    static const MeshPalette& serverListDark();
    static const MeshPalette& tvDark();

private:
    std::vector<QColor> m_colors;
    QColor m_base;
    bool m_fadesIntoBase;
};

// The drift of the mesh: time runs at `speed`, every reach is scaled by `travel`.
struct MeshDrift {
    static constexpr double speed = 0.5;
    static constexpr float travel = 0.5f;
};

} // namespace design
