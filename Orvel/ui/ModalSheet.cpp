#include "ModalSheet.h"

#include "Keys.h"

#include <QVBoxLayout>

namespace ui {

ModalSheet::ModalSheet(QWidget* window, QWidget* content, const QString& title, std::function<void()> onDismiss)
    : QDialog(window), m_content(content)
{
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setAccessibleName(title);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    // Escape closes a dialog by itself; Ctrl+[ is the other way back.
    bindKey(this, QKeySequence(QStringLiteral("Ctrl+[")), [this] { reject(); });
    connect(this, &QDialog::finished, this, [onDismiss = std::move(onDismiss)] {
        if (onDismiss)
            onDismiss();
    });
}

ModalSheet* ModalSheet::present(QWidget* window, QWidget* content, const QString& title, std::function<void()> onDismiss)
{
    auto* sheet = new ModalSheet(window, content, title, std::move(onDismiss));
    sheet->open();
    return sheet;
}

} // namespace ui
