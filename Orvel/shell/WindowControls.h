#pragma once

#include <QAbstractButton>
#include <QWidget>

class MacTheme;

// The title-bar buttons of a window drawn without the system's title bar: close and minimise, as
// small circles at the window's top-left corner. At rest they are quiet grey dots; hovered or
// focused from the keyboard they take their colour and show their mark.
class WindowControls final : public QWidget {
    Q_OBJECT
public:
    class Button final : public QAbstractButton {
    public:
        enum class Kind { close, minimize };
        Button(Kind kind, MacTheme& theme, QWidget* parent = nullptr);
        Kind kind() const { return m_kind; }
        QSize sizeHint() const override;

    protected:
        void paintEvent(QPaintEvent* event) override;
        void focusInEvent(QFocusEvent* event) override;

    private:
        // Lit only for focus that came from the keyboard, not for the window's first focus.
        bool showsFocus() const { return m_keyboardFocus && hasFocus(); }

        Kind m_kind;
        MacTheme& m_theme;
        bool m_keyboardFocus = false;
    };

    static constexpr int kDiameter = 12;

    WindowControls(QWidget* window, MacTheme& theme, QWidget* parent = nullptr);

    Button* closeButton() const { return m_close; }
    Button* minimizeButton() const { return m_minimize; }

private:
    Button* m_close;
    Button* m_minimize;
};
