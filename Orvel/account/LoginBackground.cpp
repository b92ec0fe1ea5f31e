#include "LoginBackground.h"

#include "MacTheme.h"

#include <DriftingMeshBackground.h>
#include <Gradients.h>

#include <QPainter>

LoginBackground::LoginBackground(MacTheme& theme, QWidget* parent)
    : QWidget(parent), m_mesh(new design::DriftingMeshBackground(design::MeshPalette::login(), true, this))
{
    // Decoration only: clicks reach the sheet above, and assistive technology skips it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_mesh->setAttribute(Qt::WA_TransparentForMouseEvents);
    theme.follow(this, [this](design::OrvelColorScheme scheme) {
        m_dark = scheme == design::OrvelColorScheme::dark;
        m_mesh->setMeshPalette(m_dark ? design::MeshPalette::mainDark() : design::MeshPalette::login());
        layOut();
        update();
    });
}

void LoginBackground::paintEvent(QPaintEvent*)
{
    if (!m_dark)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), MacTheme::deepNavy());
}

void LoginBackground::resizeEvent(QResizeEvent*)
{
    layOut();
}

void LoginBackground::layOut()
{
    m_mesh->setGeometry(0, 0, width(), m_dark ? std::min(height(), kDarkBandHeight) : height());
}
