#pragma once

#include "ui/SnapshotTextField.h"
#include "ui/StyledButton.h"

#include <QLabel>

#include <functional>
#include <optional>

class LoginFieldChrome;
class MacTheme;

namespace ui {
class RefusalLine;
class Spinner;
}

// The parts account sheets are built from, in a 280-point column. Texts given as keys come from
// the "Localizable" table; text from the service is always shown as plain text.

// Wrapped text of a sheet part: as tall as its lines at the column's width need (a plain wrapped
// label would ask for the height of its narrowest wrapping and leave gaps below).
class SheetText : public QLabel {
    Q_OBJECT
public:
    static constexpr int kColumnWidth = 280;

    SheetText(const QString& text, const QFont& font, QWidget* parent = nullptr);
    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;
};

// The sheet's heading: Oswald Light 24, upper-cased, centred, wrapping; it pulls the next part
// 4 points closer.
class SheetTitle : public SheetText {
    Q_OBJECT
public:
    SheetTitle(MacTheme& theme, const QString& text, QWidget* parent = nullptr);
};

// A centred paragraph: 15 points in the strong colour when it leads, else 11 (a footnote) or 13
// points in the muted colour; 8 points below unless it is a footnote.
class SheetParagraph : public SheetText {
    Q_OBJECT
public:
    SheetParagraph(MacTheme& theme, const QString& text, bool isLead = false, bool isFootnote = false,
                   QWidget* parent = nullptr);
};

// A line of feedback: the service's own text when there is one, else the text of a key, else
// nothing (and no room taken). Red unless it is good news.
class SheetNotice : public SheetText {
    Q_OBJECT
public:
    explicit SheetNotice(MacTheme& theme, QWidget* parent = nullptr);

    void setNotice(const std::optional<QString>& key, const std::optional<QString>& serverText = std::nullopt,
                   bool isGood = false);
    bool isGood() const { return m_good; }

private:
    void recolor();

    bool m_dark = false;
    bool m_good = false;
};

// The sheet's main action in the primary look. While working it shows a spinner in place of its
// title and ignores presses, yet stays enabled (and keeps full opacity if its caller disables it);
// its accessible name stays the title. Sheets keep kTopPadding free above it.
class SheetPrimaryButton : public ui::StyledButton {
    Q_OBJECT
public:
    static constexpr int kTopPadding = 8;

    SheetPrimaryButton(MacTheme& theme, const QString& title, std::function<void()> action, QWidget* parent = nullptr);

    bool isWorking() const { return m_working; }
    void setWorking(bool working);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool m_working = false;
    ui::Spinner* m_spinner;
};

// The sheet's other action in the secondary pill look, its title upper-cased in Oswald Light 16.
class SheetSecondaryButton : public ui::StyledButton {
    Q_OBJECT
public:
    SheetSecondaryButton(MacTheme& theme, const QString& title, std::function<void()> action, QWidget* parent = nullptr);
};

// A symbol heading a sheet's step: 40 points, in one colour; decoration only.
class SheetSymbol : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSize = 40;

    SheetSymbol(const QString& name, const QColor& color, QWidget* parent = nullptr);
    QString name() const { return m_name; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_name;
    QColor m_color;
};

// A field in the login chrome: Oswald Light 16 (26 and centred for a one-time code, in a 56-point
// chrome, its digits 4 points apart once typed). The placeholder is the key's text unless a
// verbatim one is given; Return runs submit.
class MacSheetField : public QWidget {
    Q_OBJECT
public:
    struct Options {
        std::optional<QString> verbatimPlaceholder;
        bool isCode = false;
        bool digitsOnly = false; // refuses, and says why, anything but digits
        bool secure = false;
        std::optional<ui::MacFieldKind> kind;

        static Options code()
        {
            Options options;
            options.isCode = true;
            return options;
        }
        static Options digitCode()
        {
            Options options = code();
            options.digitsOnly = true;
            return options;
        }
        static Options hidden(std::optional<ui::MacFieldKind> kind = std::nullopt)
        {
            Options options;
            options.secure = true;
            options.kind = kind;
            return options;
        }
        static Options plain(std::optional<ui::MacFieldKind> kind, std::optional<QString> verbatimPlaceholder = std::nullopt)
        {
            Options options;
            options.kind = kind;
            options.verbatimPlaceholder = std::move(verbatimPlaceholder);
            return options;
        }
    };

    static constexpr int kCodeHeight = 56;
    static constexpr qreal kCodeSpacing = 4;

    MacSheetField(const QString& placeholder, Options options, std::function<void()> submit, QWidget* parent = nullptr);

    ui::SnapshotTextField* field() const { return m_field; }
    // Under the field: why it refused what it was given.
    ui::RefusalLine* refusalLine() const { return m_refusal; }

private:
    void respace();

    ui::SnapshotTextField* m_field;
    ui::RefusalLine* m_refusal;
    bool m_isCode;
};
