#pragma once

#include "ui/MenuCard.h"

class MacTheme;
class QLabel;

namespace ui {
class Spinner;
}

// Stands in for the owner's personal-server row while the server is being prepared: a turning
// spinner on a washed tile (still in still pictures), a title and a line. No action; read as
// one element.
class MacUltraPendingCard : public ui::MenuCard {
    Q_OBJECT
public:
    explicit MacUltraPendingCard(MacTheme& theme, QWidget* parent = nullptr);
    ui::Spinner* spinner() const { return m_spinner; }
    QLabel* titleLine() const { return m_title; }

private:
    ui::Spinner* m_spinner;
    QLabel* m_title;
};
