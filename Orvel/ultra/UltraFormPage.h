#pragma once

#include "ui/CornerInsets.h"
#include "ui/StyledButton.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class MacTheme;
class QLabel;
class QVBoxLayout;

namespace ui {
class MenuCard;
class RefusalLine;
class RoundBackButton;
class Segmented;
class SnapshotScroll;
class SnapshotTextField;
enum class MacFieldKind;
}

// The scrolling column of the personal-server pages: views 14 points apart under the window's
// top 70 points, 16 from the sides and 24 from the end, kept at the top. Views go in before the
// column's last item.
ui::SnapshotScroll* scrollingColumn(QWidget* parent, QVBoxLayout*& column);

// The frame of every personal-server sub-page: its content in a scrolling column under the
// window's corner, a round back button in the corner, and Escape going back as the button does.
class MacUltraPage : public QWidget {
    Q_OBJECT
public:
    MacUltraPage(MacTheme& theme, std::function<void()> back, QWidget* parent = nullptr);

    // Adds a view to the column, under the ones already there.
    void addContent(QWidget* content);
    void setCornerInsets(const ui::CornerInsets& insets);
    ui::RoundBackButton* backButton() const { return m_back; }
    ui::SnapshotScroll* scrollView() const { return m_scroll; }

protected:
    void resizeEvent(QResizeEvent* event) override;

    MacTheme& m_theme;

private:
    std::function<void()> m_backAction;
    ui::CornerInsets m_insets;
    ui::SnapshotScroll* m_scroll;
    QVBoxLayout* m_column;
    ui::RoundBackButton* m_back;
};

// The green capsule that submits a form: dimmed while the input may not be sent, a spinner in
// place of its title while a submission is on its way (the title in still pictures).
struct SubmitCapsuleStyle final : ui::ButtonStyle {
    bool canSubmit = true;
    bool working = false;
    bool still = false;

    static constexpr qreal kHeight = 40;
    static constexpr qreal kDimmed = 0.45;

    QSizeF size(const ui::ButtonContent&) const override { return {0, kHeight}; }
    QPainterPath hitShape(const QRectF& rect) const override;
    void draw(QPainter& painter, const QRectF& rect, const ui::ButtonContent& content, const ui::ButtonState& state) const override;
};

// A form sub-page: one titled card with an optional line, the caller's fields, the failure text
// of the last submission and the submit capsule. The caller owns the form's state and tells the
// page; Return submits while the capsule is enabled.
class UltraFormPage : public MacUltraPage {
    Q_OBJECT
public:
    UltraFormPage(MacTheme& theme, const QString& title, const std::optional<QString>& line, const QString& button,
                  std::function<void()> back, std::function<void()> submit, QWidget* parent = nullptr);

    // Adds a field (or a group of them) under the ones already there.
    void addField(QWidget* field);
    void setCanSubmit(bool canSubmit);
    void setWorking(bool working);
    void setError(const std::optional<QString>& error);

    bool canSubmit() const { return m_canSubmit; }
    bool isWorking() const { return m_working; }
    ui::StyledButton* submitButton() const { return m_submit; }
    QLabel* errorLabel() const { return m_error; }
    ui::MenuCard* card() const { return m_card; }
    // What Return does: submits when the capsule takes presses.
    void trySubmit();

protected:
    bool event(QEvent* event) override;

private:
    void restyle();

    std::function<void()> m_submitAction;
    bool m_canSubmit = true;
    bool m_working = false;
    ui::MenuCard* m_card;
    QVBoxLayout* m_fields;
    QLabel* m_error;
    ui::StyledButton* m_submit;
    QWidget* m_spinner;
};

// A labelled one-line text field on a rounded, edged fill. The label names the field for
// assistive technology whether or not it is drawn above it.
class UltraMacField : public QWidget {
    Q_OBJECT
public:
    UltraMacField(MacTheme& theme, const QString& label, const QString& prompt, std::optional<ui::MacFieldKind> kind,
                  bool showsLabel, const QString& identifier, QWidget* parent = nullptr);

    ui::SnapshotTextField* input() const { return m_input; }
    QString text() const;
    void setText(const QString& text);
    QLabel* labelLine() const { return m_label; }
    // A number field: anything but digits is refused, and a line under it says so.
    void takeDigitsOnly();
    ui::RefusalLine* refusalLine() const { return m_refusal; }

Q_SIGNALS:
    void textChanged(const QString& text);

private:
    ui::SnapshotTextField* m_input;
    QLabel* m_label = nullptr;
    ui::RefusalLine* m_refusal = nullptr;
};

// A segmented picker over (value, title) options; the selected one on the blue fill. Choosing a
// segment selects it and reports its value.
class UltraMacSegments : public QWidget {
    Q_OBJECT
public:
    UltraMacSegments(MacTheme& theme, const QStringList& titles, QWidget* parent = nullptr);

    // The selected position, -1 for none.
    int selectedIndex() const;
    void setSelectedIndex(int index);
    ui::Segmented* segmented() const { return m_segmented; }

Q_SIGNALS:
    void chosen(int index);

private:
    ui::Segmented* m_segmented;
};

// The group label of a form (12 points, medium, secondary).
QLabel* formGroupLabel(MacTheme& theme, const QString& text);
