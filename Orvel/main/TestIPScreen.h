#pragma once

#include "app/ConnectionState.h"
#include "ui/CornerInsets.h"

#include <QWidget>

#include <array>
#include <functional>

class AppModel;
class MacTheme;
class QLabel;

namespace design {
class DriftingMeshBackground;
}

namespace ui {
class RoundCloseButton;
class Spinner;
class Tween;
}

// What the outside world sees of the connection: the public address, its place, the network
// provider and the service's status line, in a card over the server-list background. Shown, it
// asks the model for a fresh lookup, and again one second after each change of the connection to
// connected or disconnected (those refreshes outlive the page). While a lookup runs every value
// gives way to a spinner; a failed lookup leaves the last values. Esc closes the page.
class TestIPScreen final : public QWidget {
    Q_OBJECT
public:
    enum class Row { ipAddress, geolocation, provider, status };
    static constexpr std::array<Row, 4> rows {Row::ipAddress, Row::geolocation, Row::provider, Row::status};
    static QString symbol(Row row);
    static QString titleKey(Row row);

    static constexpr int kRefreshDelayMs = 1000;
    static constexpr int kValueFadeMs = 200;
    static constexpr int kCardWidth = 320;
    static constexpr int kRowHeight = 44;
    static constexpr qreal kMinimumScale = 0.7;

    TestIPScreen(AppModel& model, MacTheme& theme, std::function<void()> onClose, QWidget* parent = nullptr);

    void setCornerInsets(const ui::CornerInsets& insets);
    // The value cell of a row: its text (selectable) and the spinner that stands in while loading.
    QLabel* value(Row row) const { return m_values[std::size_t(row)]; }
    ui::Spinner* spinner(Row row) const { return m_spinners[std::size_t(row)]; }
    ui::RoundCloseButton* closeButton() const { return m_close; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void showInfo();
    void showLoading();
    void showLoadingFade(qreal loading);
    void applyScheme();
    void stateChanged(ConnectionState state);

    AppModel& m_model;
    MacTheme& m_theme;
    design::DriftingMeshBackground* m_background;
    ui::RoundCloseButton* m_close;
    QWidget* m_header;
    QLabel* m_sectionTitle;
    QWidget* m_card;
    std::array<QLabel*, 4> m_titles {};
    std::array<QLabel*, 4> m_values {};
    std::array<ui::Spinner*, 4> m_spinners {};
    std::array<QWidget*, 4> m_icons {};
    ui::Tween* m_loadingFade; // 0: the values show, 1: the spinners
    bool m_refreshedOnShow = false;
};
