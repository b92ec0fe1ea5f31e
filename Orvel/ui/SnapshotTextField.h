#pragma once

#include <QColor>
#include <QFont>
#include <QLineEdit>
#include <QString>

#include <optional>

class QPainter;

namespace ui {

// What a text field holds, for the desktop's input methods (our stand-in for autofill kinds).
enum class MacFieldKind { username, password, newPassword, email, oneTimeCode };
Qt::InputMethodHints inputHints(MacFieldKind kind);

// A still line of text, aligned as the field aligns its text and vertically centred in its text area, as
// snapshot-aware fields draw themselves in still pictures.
void drawStillField(QPainter& painter, const QLineEdit& field, const QString& text, const QColor& color);

// A plain or secure one-line field with a localised placeholder (also its accessible name).
// While drawn as a still picture: its text as plain text (one bullet per character when
// secure), or the placeholder in its colour (the secondary text colour when none is given).
class SnapshotTextField : public QLineEdit {
    Q_OBJECT
public:
    SnapshotTextField(const QString& placeholder, bool secure, const QFont& font, std::optional<QColor> placeholderColor = {},
                      std::optional<MacFieldKind> kind = {}, const QString& tableName = {}, QWidget* parent = nullptr);

    // What a still picture shows, and in which colour.
    QString stillText() const;
    QColor stillColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> m_placeholderColor;
};

} // namespace ui
