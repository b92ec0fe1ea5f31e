#pragma once

#include "ui/StyledButton.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class MacTheme;
class QLabel;
class UltraModel;

namespace ui {
class AlertPresenter;
class FitLabel;
}

// The small views every personal-server card and sub-page is built from.
namespace ultra {

// The colours of the personal-server views by role, in a scheme.
enum class Tone { primary, secondary, accent, red, green };
QColor color(Tone tone, bool dark);
// The accent's wash behind letter tiles.
QColor tileWash(bool dark);

// A plain-text label in the system font that follows the theme's scheme in a tone.
QLabel* toneLabel(MacTheme& theme, const QString& text, qreal size, Tone tone,
                  std::optional<QFont::Weight> weight = std::nullopt, QWidget* parent = nullptr);
// The same for numbers that change: figures of one width (ui::FiguresLabel), one line.
QLabel* toneFigures(MacTheme& theme, const QString& text, qreal size, Tone tone,
                    std::optional<QFont::Weight> weight = std::nullopt);

// Keeps a fitted label's colour in the tone of the theme's scheme.
void followTone(MacTheme& theme, ui::FitLabel* label, Tone tone);

// A card's header line: the title on the left, an optional text on the right with figures of one
// width, both secondary; read as a heading.
class UltraCardHeader : public QWidget {
    Q_OBJECT
public:
    UltraCardHeader(MacTheme& theme, const QString& title, const std::optional<QString>& trailing, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return m_title; }
    QLabel* trailingLabel() const { return m_trailing; }
    void setTrailing(const QString& text);

private:
    QLabel* m_title;
    QLabel* m_trailing = nullptr;
};

// What leads a row: a letter on the accent's wash, or a symbol tile.
struct Tile {
    enum class Kind { letter, symbol };
    Kind kind = Kind::letter;
    QString value;
    static Tile letter(const QString& text) { return {Kind::letter, text}; }
    static Tile symbol(const QString& name) { return {Kind::symbol, name}; }
};

// The 30-point letter tile; assistive technology skips it (the row's title speaks).
class LetterTile : public QWidget {
    Q_OBJECT
public:
    LetterTile(MacTheme& theme, const QString& letter, QWidget* parent = nullptr);
    QString letter() const { return m_letter; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<MacTheme> m_theme;
    QString m_letter;
};

// One row of a card: an optional tile, the title (two lines at most, shortened in the middle)
// over an optional subtitle that wraps, and a trailing view at the far end. At least 52 points
// tall; half opacity while disabled, trailing view and tile included.
class UltraMacRow : public QWidget {
    Q_OBJECT
public:
    UltraMacRow(MacTheme& theme, const std::optional<Tile>& tile, const QString& title, const std::optional<QString>& subtitle,
                std::optional<Tone> titleTone, QWidget* trailing, QWidget* parent = nullptr);

    QString title() const;
    ui::FitLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    QWidget* tile() const { return m_tile; }
    QWidget* trailing() const { return m_trailing; }
    std::optional<Tone> titleTone() const { return m_tone; }

protected:
    void changeEvent(QEvent* event) override;

private:
    ui::FitLabel* m_title;
    QLabel* m_subtitle = nullptr;
    QWidget* m_tile = nullptr;
    QWidget* m_trailing;
    std::optional<Tone> m_tone;
};

// A row that is a button: the whole row takes presses and shows the menu rows' shade; its
// accessible name is the row's title and its identifier the given one.
class UltraRowButton : public ui::StyledButton {
    Q_OBJECT
public:
    UltraRowButton(MacTheme& theme, UltraMacRow* row, const QString& identifier, QWidget* parent = nullptr);
    UltraMacRow* row() const { return m_row; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    UltraMacRow* m_row;
};

// The green 8-point dot of a connected member.
class ConnectedDot : public QWidget {
    Q_OBJECT
public:
    explicit ConnectedDot(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A symbol drawn in a fixed frame in a tone of the theme.
class SymbolMark : public QWidget {
    Q_OBJECT
public:
    SymbolMark(MacTheme& theme, const QString& symbol, QSizeF symbolSize, QSize frame, Tone tone,
               Qt::Alignment alignment = Qt::AlignCenter, QWidget* parent = nullptr);
    QString symbol() const { return m_symbol; }
    void setSymbol(const QString& symbol, Tone tone);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<MacTheme> m_theme;
    QString m_symbol;
    QSizeF m_size;
    Tone m_tone;
    Qt::Alignment m_alignment;
};

// The disclosure chevron at the end of rows that open a page.
SymbolMark* chevron(MacTheme& theme);

// A small explanatory line of a card, wrapping, in the secondary colour unless told otherwise.
class CardNote : public QWidget {
    Q_OBJECT
public:
    CardNote(MacTheme& theme, const QString& text, std::optional<Tone> tone = std::nullopt, int topInset = 10,
             QWidget* parent = nullptr);
    QLabel* label() const { return m_label; }

private:
    QLabel* m_label;
};

// Shows the model's last failure text as an alert titled with it (plain text), with one OK
// button; OK clears the text. Shown while the host is visible, once per text.
class UltraMessageAlert : public QObject {
    Q_OBJECT
public:
    UltraMessageAlert(UltraModel& model, QWidget* host, ui::AlertPresenter& alerts);

    // Presents the text now held, unless it is already shown.
    void present();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<UltraModel> m_model;
    QWidget* m_host;
    ui::AlertPresenter& m_alerts;
    bool m_open = false;
};

// The horizontal rule under card rows, from inset points on.
QWidget* divider(MacTheme& theme, int inset);

} // namespace ultra
