#pragma once

#include "ui/Segmented.h"

class AppModel;
class MacTheme;

// The choice of the account's tunnel identity for the next connection: numbered segments, one
// per identity, the model's selected one on the blue fill. Choosing one stores it in the model
// (also when it is already chosen); the picker follows the model's list and index.
class CryptoIDPicker : public ui::Segmented {
    Q_OBJECT
public:
    CryptoIDPicker(AppModel& model, MacTheme& theme, QWidget* parent = nullptr);

    static ui::SegmentedLook look(bool dark);

private:
    void reload();

    AppModel& m_model;
};
