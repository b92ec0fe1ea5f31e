#pragma once

#include <QDialog>

#include <functional>

namespace ui {

// A sheet attached to a window: a window-modal dialog over it holding one view, opened without a
// nested event loop. Escape and Ctrl+[ close it; it deletes itself once closed, after telling
// onDismiss.
class ModalSheet : public QDialog {
    Q_OBJECT
public:
    ModalSheet(QWidget* window, QWidget* content, const QString& title, std::function<void()> onDismiss = {});

    // Creates the sheet over the window and opens it.
    static ModalSheet* present(QWidget* window, QWidget* content, const QString& title, std::function<void()> onDismiss = {});

    QWidget* content() const { return m_content; }

private:
    QWidget* m_content;
};

} // namespace ui
