#include "menu/LanguagePage.h"

#include "MacTheme.h"
#include "resources/L10n.h"
#include "menu/LanguageMenuPicker.h"
#include "ui/MenuCard.h"
#include "ui/MenuGlyph.h"
#include "ui/MenuRow.h"
#include "ui/MenuRowButton.h"

#include <Fonts.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

LanguagePage::LanguagePage(MacTheme& theme, std::optional<QString> current, std::function<void()> onBack, QWidget* parent)
    : MenuSubPage(theme, std::move(onBack), parent), m_current(std::move(current))
{
    setObjectName(QStringLiteral("menu.languagePage"));
    auto* card = new ui::MenuCard(theme, L10n(QStringLiteral("settingLanguage")), 0);
    card->setObjectName(QStringLiteral("menu.languageCard"));

    QList<std::optional<QString>> codes {std::nullopt};
    for (const QString& code : LanguageMenuPicker::availableLocalizations())
        codes << code;
    for (const std::optional<QString>& code : codes) {
        if (code)
            card->addContent(new ui::MenuDivider(theme, 16));
        const QString name = code ? LanguageMenuPicker::displayName(*code) : L10n(QStringLiteral("settingLanguageSystem"));
        auto* button = new ui::StyledButton(theme);
        button->setButtonStyle(ui::MenuRowButtonStyle());
        button->setFixedHeight(kRowHeight);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setAccessibleName(name);
        button->setObjectName(QStringLiteral("menu.language.") + code.value_or(QStringLiteral("system")));
        if (code)
            button->setLocale(QLocale(*code));
        auto* line = new QHBoxLayout(button);
        line->setContentsMargins(16, 0, 16, 0);
        QLabel* label = ui::menuLabel(theme, name, design::Font::system(14), ui::MenuTextRole::primary);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(label);
        line->addStretch(1);
        // The mark: a 12-point check in the brand green.
        auto* check = new ui::MenuGlyph(theme, QStringLiteral("checkmark"), MacTheme::green());
        check->setFixedSize(14, 14);
        line->addWidget(check);
        connect(button, &QAbstractButton::clicked, this, [this, code] { choose(code); });
        card->addContent(button);
        m_rows.append({code, button, check});
    }
    column()->addWidget(card);

    QLabel* note = ui::menuLabel(theme, L10n(QStringLiteral("languageRestartMessage")), design::Font::system(11),
                                 ui::MenuTextRole::secondary);
    note->setWordWrap(true);
    note->setContentsMargins(16, 0, 16, 0);
    column()->addWidget(note);
    showMark();
}

QList<ui::StyledButton*> LanguagePage::rows() const
{
    QList<ui::StyledButton*> buttons;
    for (const Row& row : m_rows)
        buttons << row.button;
    return buttons;
}

ui::StyledButton* LanguagePage::row(const std::optional<QString>& code) const
{
    for (const Row& row : m_rows) {
        if (row.code == code)
            return row.button;
    }
    return nullptr;
}

void LanguagePage::choose(const std::optional<QString>& code)
{
    const std::optional<QString> before = LanguageMenuPicker::overrideLanguage();
    LanguageMenuPicker::requestLanguage(code);
    // Declined, or nothing to ask: the mark stays.
    if (LanguageMenuPicker::overrideLanguage() == before)
        return;
    m_current = code;
    showMark();
}

void LanguagePage::showMark()
{
    for (const Row& row : m_rows) {
        row.check->setVisible(row.code == m_current);
    }
}
