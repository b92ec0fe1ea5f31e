/*
 * Lists a member's open ports as rows and rebuilds the whole list whenever the model announces a
 * new page. Each rebuild takes the member from the model's page, makes a row per port and ends
 * with the row that opens the port form. Closing goes to the model, either directly from a row's
 * menu or through an alert, and the list itself changes only with the next page signal. Widgets
 * handed out by the accessors belong to the current rebuild, so they must not be kept across a
 * page change.
 */
#include "ultra/MacUltraPortRows.h"

#include "ui/Accessibility.h"
#include "ui/AlertPresenter.h"
#include "ui/ButtonAccessible.h"
#include "ultra/UltraKitText.h"
#include "ultra/UltraModel.h"
#include "ultra/UltraText.h"
#include "ultra/UltraViewKit.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// The x at the end of a port's row: a circled cross at the trailing edge of a 26 x 30 frame
// that takes presses all over.
class CloseButton final : public QAbstractButton {
public:
    CloseButton(MacTheme& theme, QWidget* parent = nullptr) : QAbstractButton(parent)
    {
        ui::ButtonAccessible::install();
        setFixedSize(26, 30);
        // Tab can reach the button, but a click does not move the focus to it.
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        auto* mark = new ultra::SymbolMark(theme, QStringLiteral("xmark.circle"), {15, 15}, {26, 30}, ultra::Tone::secondary,
                                           Qt::AlignRight, this);
        mark->move(0, 0);
    }

protected:
    // QAbstractButton leaves painting pure virtual, so an override is required; it stays empty
    // because the child mark draws the cross.
    void paintEvent(QPaintEvent*) override { }
};

} // namespace

MacUltraPortRows::MacUltraPortRows(MacTheme& theme, UltraModel& model, const UltraUser& user, std::function<void()> open,
                                   ui::AlertPresenter& alerts, QWidget* parent)
    : QWidget(parent), m_theme(theme), m_model(&model), m_user(user), m_open(std::move(open)), m_alerts(alerts)
{
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(&model, &UltraModel::pageChanged, this, &MacUltraPortRows::rebuild);
    rebuild();
}

// Looks the member up by id on each call and returns a copy. The fallback, m_user, is never
// updated, so without a model, a page or a match the ports are those known at construction.
UltraUser MacUltraPortRows::liveUser() const
{
    if (m_model && m_model->page()) {
        for (const UltraUser& user : m_model->page()->users) {
            if (user.id == m_user.id)
                return user;
        }
    }
    return m_user;
}

// Returns the first match, by the port number stored when the row was built. A port added or
// closed since the last rebuild is not reflected.
QAbstractButton* MacUltraPortRows::closeButton(qint64 port) const
{
    for (const auto& [number, button] : m_closeButtons) {
        if (number == port)
            return button;
    }
    return nullptr;
}

QMenu* MacUltraPortRows::contextMenu(const UltraPort& port, QWidget* parent)
{
    auto* menu = new QMenu(parent);
    QAction* close = menu->addAction(UltraText::lookup(QStringLiteral("ultraClosePort")));
    QPointer<UltraModel> model = m_model;
    // The menu is the connection's context, so the connection ends with it. The port is held by
    // value and the model weakly, because the menu may outlive both the caller's port and the
    // model.
    connect(close, &QAction::triggered, menu, [model, port] {
        if (model)
            model->close(port);
    });
    return menu;
}

// Nothing is closed here: the model is called only from the destructive button. That callback does
// not use this widget, so a rebuild or even its deletion while the alert is open does no harm.
void MacUltraPortRows::confirmClose(const UltraPort& port)
{
    QPointer<UltraModel> model = m_model;
    m_alerts.present(window(), ui::Alert {UltraKitText::summaryLine(port), {},
                                          {{UltraText::lookup(QStringLiteral("ultraClosePort")),
                                            ui::AlertButton::Role::destructive,
                                            [model, port] {
                                                if (model)
                                                    model->close(port);
                                            }},
                                           {UltraText::lookup(QStringLiteral("ultraCancel")), ui::AlertButton::Role::cancel, {}}}});
}

void MacUltraPortRows::rebuild()
{
    // The old rows may be inside their own click handler: they go once it returns.
    if (m_body) {
        // Deletion waits for the event loop, so the old body is hidden at once; otherwise old and
        // new rows would show together for a moment.
        m_body->hide();
        m_body->deleteLater();
    }
    // These pointers refer to buttons of the body just scheduled for deletion, so they are dropped
    // before the new ones are added.
    m_closeButtons.clear();
    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const UltraUser user = liveUser();
    for (const UltraPort& port : user.ports) {
        auto* close = new CloseButton(m_theme);
        const QString closeText = UltraText::lookup(QStringLiteral("ultraClosePort"));
        close->setToolTip(closeText);
        ui::accessibility(close, {closeText, {}, QStringLiteral("ultra.port.%1").arg(port.port)});
        // The port is captured by value because the loop runs over a local copy of the member,
        // which is gone by the time of a click.
        connect(close, &QAbstractButton::clicked, this, [this, port] { confirmClose(port); });
        auto* row = new ultra::UltraMacRow(m_theme, std::nullopt, UltraKitText::summaryLine(port),
                                           UltraKitText::blockedNote(port), std::nullopt, close);
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, row, port](const QPoint& at) {
            QMenu* menu = contextMenu(port, row);
            // Each request creates a new menu parented to the row; without this attribute closed
            // menus would pile up until the row is deleted.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(row->mapToGlobal(at));
        });
        column->addWidget(row);
        column->addWidget(ultra::divider(m_theme, 16));
        m_closeButtons.append({port.port, close});
    }
    const qsizetype count = user.ports.size();
    // With 9 ports the row is enabled and shows the count 9 of 10; with 10 it turns grey, loses
    // the count and is disabled. The comparison also covers a page listing more than the limit.
    const bool full = count >= kLimit;
    QWidget* trailing = nullptr;
    if (!full) {
        trailing = ultra::toneLabel(m_theme,
                                    UltraText::lookup(QStringLiteral("ultraPortCount %lld %lld"),
                                                      {QString::number(count), QString::number(kLimit)}),
                                    12, ultra::Tone::secondary);
    }
    auto* label = new ultra::UltraMacRow(m_theme, std::nullopt,
                                         UltraText::lookup(full ? QStringLiteral("ultraPortsFull") : QStringLiteral("ultraOpenPort")),
                                         std::nullopt, full ? ultra::Tone::secondary : ultra::Tone::accent, trailing);
    m_openRow = new ultra::UltraRowButton(m_theme, label, QStringLiteral("ultra.openPort.") + m_user.id);
    m_openRow->setEnabled(!full);
    connect(m_openRow, &QAbstractButton::clicked, this, [this] {
        if (m_open)
            m_open();
    });
    column->addWidget(m_openRow);
    m_column->addWidget(m_body);
}
