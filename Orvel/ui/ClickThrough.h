#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace ui {

// Makes a container transparent to the pointer where it shows nothing: a press on its empty
// parts reaches whatever lies below it, while its children still take their own presses. A bare
// container would otherwise swallow every press over its rect.
class ClickThrough : public QObject {
    Q_OBJECT
public:
    // Installs on the container; the object lives as long as the container.
    static ClickThrough* install(QWidget* container);

    // The area of the container that takes presses: its visible children.
    QRegion hitRegion() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ClickThrough(QWidget* container);
    void watch(QObject* child);
    void refresh();

    QPointer<QWidget> m_container;
};

} // namespace ui
