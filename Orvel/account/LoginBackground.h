#pragma once

#include <QWidget>

class MacTheme;

namespace design {
class DriftingMeshBackground;
}

// The backdrop of the sign-in page and the account sheets: the drifting login mesh in the light
// scheme; in the dark one deep navy with the dark mesh as a 231-point band along the top.
class LoginBackground : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDarkBandHeight = 231;

    explicit LoginBackground(MacTheme& theme, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();

    bool m_dark = false;
    design::DriftingMeshBackground* m_mesh;
};
