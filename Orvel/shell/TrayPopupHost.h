#pragma once

#include <QPointer>
#include <QWidget>

class MacTheme;

// The frameless window that opens from the tray icon: the tray's counterpart of a menu-bar
// panel. It holds one content view and closes when the user clicks elsewhere.
class TrayPopupHost : public QWidget {
    Q_OBJECT
public:
    static inline const QString identifier = QStringLiteral("tray.popup");
    static constexpr int gap = 6; // between the icon (or the pointer) and the panel

    explicit TrayPopupHost(MacTheme& theme, QWidget* parent = nullptr);

    // The panel's content, replacing the previous one; the panel takes its size.
    void setContent(QWidget* view);
    QWidget* content() const { return m_content; }

    // Opens the panel at the tray icon; an empty icon rectangle places it near the pointer.
    void showAt(const QRect& iconGeometry);
    void toggleAt(const QRect& iconGeometry);

    // Where a panel of that size goes: centred under (or, in the lower half of the screen, over)
    // the icon, else beside the pointer, and always inside the screen's free area.
    static QPoint placement(const QSize& panel, const QRect& icon, const QPoint& cursor, const QRect& available);

Q_SIGNALS:
    // Before the panel is sized and placed to open: content kept stale while hidden catches up.
    void aboutToShow();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MacTheme& m_theme;
    QPointer<QWidget> m_content;
};
