#pragma once

#include "BreachPalette.h"
#include "BreachReport.h"

#include <OrvelColorScheme.h>

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class BreachScannerStore;
class MacTheme;
class QScrollArea;
class QVBoxLayout;

namespace ui {
class StyledButton;
}

// One breach of the report in full: a header with its letter tile, title and domain, status
// pills, the facts, exposed data, what happened and what to do cards, a button that marks it
// reviewed or not, and notes on the review and on the data's source. As a page it has no chrome
// of its own; as a sheet it draws its background and a close button. The breach is read from the
// store at every change, so a review made here or elsewhere shows at once; a breach the report
// no longer holds leaves the view empty. Text from the service is shown as plain text.
class BreachDetailView : public QWidget {
    Q_OBJECT
public:
    using Fact = std::pair<QString, QString>; // label, value

    // A status pill: its text key and colours.
    struct Pill {
        QString key;
        QColor text;
        QColor fill;
        bool operator==(const Pill&) const = default;
    };

    // The scheme is the theme's, followed as it changes. onClose runs from the sheet's close button.
    // Where the content starts (page and sheet), below the close button or the host's back button.
    static constexpr int kContentTop = 61;

    BreachDetailView(BreachScannerStore& store, const QString& name, MacTheme& theme, bool showsGrabber, bool isPage,
                     const std::optional<QString>& email, std::function<void()> onClose, QWidget* parent = nullptr);

    // The report a breach is shown from: scoped to the address when the account may watch
    // several and watches any, else the whole report.
    static std::optional<BreachReport> report(const std::optional<BreachReport>& stored, const std::optional<QString>& email);
    static std::optional<BreachReport::Breach> breach(const std::optional<BreachReport>& report, const QString& name);
    // The facts card's rows: breach date, accounts, the address(es) it was found for, found on.
    static QList<Fact> facts(const BreachReport::Breach& breach, const std::optional<BreachReport>& shown,
                             const std::optional<BreachReport>& stored);
    static QList<Pill> pills(const BreachReport::Breach& breach, const BreachPalette& palette);
    static QString reviewNote(const BreachReport::Breach& breach);
    // An abbreviated date and a short time, local time, in the app's language.
    static QString dateTimeText(const QDateTime& date);

    QString name() const { return m_name; }
    bool isPage() const { return m_isPage; }
    bool showsGrabber() const { return m_showsGrabber; }
    const std::optional<QString>& email() const { return m_email; }
    design::OrvelColorScheme colorScheme() const;
    BreachPalette breachPalette() const;
    std::optional<BreachReport> shownReport() const;
    std::optional<BreachReport::Breach> shownBreach() const;

    // The scrolled content; null while the breach is not in the report.
    QWidget* content() const;
    QScrollArea* scrollArea() const { return m_scroll; }
    // Page form: the band at the top that the host keeps for its back button. The content starts
    // below it and scrolls without passing under it.
    void setTopClearance(int points);
    int topClearance() const { return m_clearance; }
    ui::StyledButton* closeButton() const { return m_close; }

    // Marks the shown breach reviewed, or not reviewed when it is; the new state comes back
    // through the store.
    void toggleReview();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // What the content is built from; it is built again only when this changes.
    struct Shown {
        BreachReport::Breach breach;
        QList<Fact> facts;
        bool isDark = false;
        bool operator==(const Shown&) const = default;
    };

    void refresh();
    QWidget* buildContent(const Shown& shown);
    QWidget* buildHeader(const BreachReport::Breach& breach, const BreachPalette& palette);
    QWidget* buildPills(const BreachReport::Breach& breach, const BreachPalette& palette);
    QWidget* buildReviewButton(const BreachReport::Breach& breach);
    void placeCloseButton();

    QPointer<BreachScannerStore> m_store;
    QString m_name;
    QPointer<MacTheme> m_theme;
    bool m_showsGrabber;
    bool m_isPage;
    std::optional<QString> m_email;
    std::function<void()> m_onClose;
    QScrollArea* m_scroll;
    QVBoxLayout* m_fill;
    int m_clearance = 0;
    ui::StyledButton* m_close = nullptr;
    std::optional<Shown> m_shown;
};
