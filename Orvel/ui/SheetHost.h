#pragma once

#include "FrameGate.h"
#include "Tween.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

namespace ui {

// Shows sheets inside a window, over a page: the sheet fills the host and fades in; the page
// beneath is disabled at once and, once covered, hidden (so assistive technology no longer
// finds it). Escape and Ctrl+[ inside a sheet go back: the sheet's back action, or dismissal
// when it has none; a sheet that answers one of these keys itself (a shortcut of its own, as
// the account sheets' close and back buttons have) keeps it, so one press does one thing.
// Dismissing shows the page again, fades the sheet out, deletes it and gives the focus back to
// where it was. Sheets may stack; going back always leaves the top one.
class SheetHost : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFadeMs = kDefaultDurationMs;

    explicit SheetHost(QWidget* parent = nullptr);

    // The page under the sheets; the host takes it over and it fills the host.
    void setPage(QWidget* page);
    QWidget* page() const { return m_page; }

    // Presents a sheet over what is shown now; the host owns it from here.
    void present(QWidget* sheet, std::function<void()> back = {});
    // Dismisses the top sheet (if any).
    void dismiss();
    // What Escape and Ctrl+[ do: the top sheet's back action, else dismiss.
    void goBack();

    QWidget* topSheet() const;
    int depth() const { return int(m_sheets.size()); }

Q_SIGNALS:
    void sheetsChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Sheet {
        QPointer<QWidget> widget;
        std::function<void()> back;
        QPointer<QWidget> focusBefore;
        QGraphicsOpacityEffect* fade = nullptr;
        Tween* opacity = nullptr;
    };
    QWidget* beneath(int index) const;
    void fadeTo(Sheet& sheet, qreal opacity, std::function<void()> done);

    QPointer<QWidget> m_page;
    QList<Sheet> m_sheets;
};

} // namespace ui
