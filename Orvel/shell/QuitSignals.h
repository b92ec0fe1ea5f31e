#pragma once

#include <QObject>

class QSocketNotifier;

// Turns SIGTERM, SIGINT and SIGHUP (the session ending, Ctrl+C in a terminal) into the app's own
// quit, so a connected tunnel is taken down first. A second signal while that quit runs is ignored;
// the quit's own wait is bounded.
class QuitSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // False when the signals could not be routed (they then end the process as usual).
    bool isInstalled() const { return m_notifier != nullptr; }

private:
    QSocketNotifier* m_notifier = nullptr;
};
