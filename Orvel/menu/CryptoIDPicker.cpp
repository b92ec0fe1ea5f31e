#include "CryptoIDPicker.h"

#include "MacTheme.h"
#include "app/AppModel.h"

#include <Fonts.h>

CryptoIDPicker::CryptoIDPicker(AppModel& model, MacTheme& theme, QWidget* parent)
    : ui::Segmented(theme, &CryptoIDPicker::look, parent), m_model(model)
{
    setObjectName(QStringLiteral("cryptoIDPicker"));
    connect(&model, &AppModel::cryptoIDsChanged, this, &CryptoIDPicker::reload);
    connect(&model, &AppModel::selectedCryptoIndexChanged, this, &ui::Segmented::setSelectedIndex);
    connect(this, &ui::Segmented::chosen, &model, &AppModel::setSelectedCryptoIndex);
    reload();
}

ui::SegmentedLook CryptoIDPicker::look(bool dark)
{
    ui::SegmentedLook look;
    look.background = dark ? QColor::fromRgbF(1, 1, 1, 0.08f) : MacTheme::cloud();
    look.selectedFill = MacTheme::blue();
    look.selectedText = MacTheme::snow();
    look.text = dark ? MacTheme::frost() : MacTheme::ink();
    look.font = design::Font::system(12);
    look.selectedFont = design::Font::system(12, QFont::DemiBold);
    return look;
}

void CryptoIDPicker::reload()
{
    QStringList numbers;
    for (qsizetype i = 0; i < m_model.cryptoIDs().size(); ++i)
        numbers.append(QString::number(i + 1)); // plain digits, never grouped
    setSegments(numbers);
    setSelectedIndex(m_model.selectedCryptoIndex());
}
