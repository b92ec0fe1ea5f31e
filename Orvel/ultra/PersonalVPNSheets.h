#pragma once

#include "catalogue/DedicatedIP.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class MacTheme;
class QLabel;
class QVBoxLayout;

namespace ui {
class StyledButton;
}

// The three notices about a personal server's life, shown as sheets over the main window: it is
// being prepared, it has become ready, it has ended. Each is a picture with rounded corners, a
// centred heading and body, and one or two capsule buttons, on a plain background, in the
// window's scheme. The sheets keep no state and never touch the model: they call what their
// presenter gives them, and the presenter closes them by clearing its entry. Each sheet is one
// accessible element named by its heading; Return is its default button.
class PersonalVPNSheet : public QWidget {
    Q_OBJECT
public:
    // Colours of the sheets by role.
    static QColor background(bool dark, bool ended = false);
    static QColor heading(bool dark);
    static QColor body(bool dark);

    QLabel* title() const { return m_title; }

protected:
    PersonalVPNSheet(MacTheme& theme, bool dark, int width, const QMargins& padding, const QString& picture, const QString& title,
                     const QFont& titleFont, QWidget* parent);
    // Adds the body lines under the heading, then the buttons this far below them.
    QLabel* addLine(const QString& text, const QColor& color, qreal lineSpacing = 0);
    void addButtons(QLayout* buttons, int gapAbove);
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

    MacTheme& m_theme;
    ui::StyledButton* m_default = nullptr; // Return
    std::function<void()> m_cancel;        // Escape, when the sheet has its own
    bool m_dark;
    QWidget* m_picture;
    bool m_ended = false;

private:
    QVBoxLayout* m_text;
    QVBoxLayout* m_column;
    QLabel* m_title;
};

// The chosen personal server is still being set up; a spinner turns in the picture's corner.
class PersonalVPNPreparingSheet final : public PersonalVPNSheet {
    Q_OBJECT
public:
    PersonalVPNPreparingSheet(MacTheme& theme, bool dark, std::function<void()> onOK, QWidget* parent = nullptr);
    ui::StyledButton* okButton() const { return m_ok; }

private:
    ui::StyledButton* m_ok;
};

// The personal server is ready: connect to it now (the sheet then closes itself) or later
// (Escape). The heading names the server.
class PersonalVPNReadySheet final : public PersonalVPNSheet {
    Q_OBJECT
public:
    PersonalVPNReadySheet(MacTheme& theme, const DedicatedIP& entry, bool dark, std::function<void()> onConnect,
                          std::function<void()> onLater, QWidget* parent = nullptr);
    ui::StyledButton* laterButton() const { return m_later; }
    ui::StyledButton* connectButton() const { return m_connect; }

private:
    ui::StyledButton* m_later;
    ui::StyledButton* m_connect;
};

// The personal server has ended: where it was, what is selected in its place, and a way back to
// a new one on the service's web site (opened before the sheet is acknowledged).
class PersonalVPNEndedSheet final : public PersonalVPNSheet {
    Q_OBJECT
public:
    using OpenURL = std::function<void(const QUrl&)>;

    // The body: the city line, and when another server was selected in the ended one's place,
    // the back line joined to it (with no blank for Japanese and Chinese).
    static QString bodyLine(const DedicatedIP& entry, const std::optional<QString>& selectedNow, const QString& language);

    // openURL: how the way-back page is opened; the desktop's browser when empty.
    PersonalVPNEndedSheet(MacTheme& theme, const DedicatedIP& entry, const std::optional<QString>& selectedNow, bool dark,
                          std::function<void()> onOK, OpenURL openURL = {}, QWidget* parent = nullptr);
    QLabel* bodyLabel() const { return m_body; }
    ui::StyledButton* getBackButton() const { return m_getBack; }
    ui::StyledButton* okButton() const { return m_ok; }

private:
    QLabel* m_body;
    ui::StyledButton* m_getBack;
    ui::StyledButton* m_ok;
};
