#include "SheetHost.h"

#include "FadeEffect.h"
#include "Keys.h"

#include <QApplication>
#include <QShortcut>

#include <algorithm>

namespace ui {

namespace {

bool answersKey(const QWidget* sheet, const QKeySequence& key)
{
    const QList<QShortcut*> shortcuts = sheet->findChildren<QShortcut*>();
    return std::any_of(shortcuts.begin(), shortcuts.end(), [&key](const QShortcut* shortcut) {
        return shortcut->keys().contains(key);
    });
}

} // namespace

SheetHost::SheetHost(QWidget* parent) : QWidget(parent) { }

void SheetHost::setPage(QWidget* page)
{
    m_page = page;
    page->setParent(this);
    page->setGeometry(rect());
    page->lower();
    page->show();
}

QWidget* SheetHost::topSheet() const
{
    return m_sheets.isEmpty() ? nullptr : m_sheets.last().widget.data();
}

QWidget* SheetHost::beneath(int index) const
{
    return index == 0 ? m_page.data() : m_sheets[index - 1].widget.data();
}

void SheetHost::present(QWidget* sheet, std::function<void()> back)
{
    Sheet entry;
    entry.widget = sheet;
    entry.back = std::move(back);
    entry.focusBefore = QApplication::focusWidget();
    sheet->setParent(this);
    sheet->setGeometry(rect());
    entry.fade = new FadeEffect(sheet);
    entry.fade->setOpacity(0);
    sheet->setGraphicsEffect(entry.fade);
    entry.opacity = new Tween(0.0, sheet);
    // Keys reach the sheet while the focus is anywhere inside it; two bindings of one key would
    // cancel each other out, so a key the sheet binds itself is left to it.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Escape), QKeySequence(QStringLiteral("Ctrl+["))}) {
        if (!answersKey(sheet, key))
            bindKey(sheet, key, [this] { goBack(); });
    }
    if (QWidget* under = m_sheets.isEmpty() ? m_page.data() : m_sheets.last().widget.data())
        under->setEnabled(false);
    m_sheets.append(entry);
    sheet->show();
    sheet->raise();
    // The focus moves into the sheet: where the sheet put it as it appeared, else its first
    // control, else the sheet itself.
    if (sheet->focusPolicy() == Qt::NoFocus)
        sheet->setFocusPolicy(Qt::ClickFocus);
    QWidget* first = sheet->focusWidget();
    if (!first || first == sheet || !first->isEnabled()) {
        first = sheet;
        for (QWidget* w = sheet->nextInFocusChain(); w && w != sheet; w = w->nextInFocusChain()) {
            if (sheet->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(sheet)) {
                first = w;
                break;
            }
        }
    }
    first->setFocus(Qt::TabFocusReason);
    const int index = int(m_sheets.size()) - 1;
    fadeTo(m_sheets.last(), 1, [this, sheet, index] {
        // Covered: the view beneath leaves the accessibility tree.
        if (index < m_sheets.size() && m_sheets[index].widget == sheet)
            if (QWidget* under = beneath(index))
                under->hide();
    });
    Q_EMIT sheetsChanged();
}

void SheetHost::dismiss()
{
    if (m_sheets.isEmpty())
        return;
    Sheet entry = m_sheets.takeLast();
    if (QWidget* under = beneath(int(m_sheets.size()))) {
        under->setEnabled(true);
        under->show();
    }
    if (entry.focusBefore)
        entry.focusBefore->setFocus(Qt::OtherFocusReason);
    if (entry.widget) {
        entry.widget->setEnabled(false);
        QPointer<QWidget> widget = entry.widget;
        fadeTo(entry, 0, [widget] {
            if (widget)
                widget->deleteLater();
        });
    }
    Q_EMIT sheetsChanged();
}

void SheetHost::goBack()
{
    if (m_sheets.isEmpty())
        return;
    if (const auto back = m_sheets.last().back)
        back();
    else
        dismiss();
}

void SheetHost::fadeTo(Sheet& sheet, qreal opacity, std::function<void()> done)
{
    QGraphicsOpacityEffect* fade = sheet.fade;
    Tween* tween = sheet.opacity;
    // A fade still running is taken over from where it is.
    tween->disconnect(this);
    qDeleteAll(tween->findChildren<FrameGate*>());
    if (!isVisible()) {
        tween->setValue(opacity);
        fade->setOpacity(opacity);
        done();
        return;
    }
    auto* gate = new FrameGate([fade, tween] { fade->setOpacity(tween->value().toReal()); }, tween);
    connect(tween, &Tween::valueChanged, gate, &FrameGate::request);
    connect(tween, &Tween::finished, this, [gate, fade, tween, done = std::move(done)] {
        fade->setOpacity(tween->value().toReal());
        gate->deleteLater();
        done();
    }, Qt::SingleShotConnection);
    tween->animateTo(opacity, kFadeMs, Curve::easeInOut());
}

void SheetHost::resizeEvent(QResizeEvent* event)
{
    if (m_page)
        m_page->setGeometry(rect());
    for (const Sheet& sheet : m_sheets)
        if (sheet.widget)
            sheet.widget->setGeometry(rect());
    QWidget::resizeEvent(event);
}

} // namespace ui
