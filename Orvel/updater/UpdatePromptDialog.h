#pragma once

#include <QWidget>

class DirectUpdater;
class QLabel;
class QProgressBar;
class QPushButton;

// The updater's prompt: what a check found, the download with its progress, the verified update
// ready to install, and any failure. It follows the updater's state, hides itself when the
// updater goes idle, and its buttons drive the updater. Release texts are shown as plain text.
//
// Identifiers: "update.title", "update.message", "update.progress", "update.primary",
// "update.secondary".
class UpdatePromptDialog : public QWidget {
    Q_OBJECT

public:
    explicit UpdatePromptDialog(DirectUpdater& updater, QWidget* parent = nullptr);

private:
    void refresh();
    void primary();

    DirectUpdater& m_updater;
    QLabel* m_title;
    QLabel* m_message;
    QProgressBar* m_progress;
    QPushButton* m_primary;
    QPushButton* m_secondary;
};
