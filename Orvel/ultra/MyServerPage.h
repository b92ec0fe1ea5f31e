#pragma once

#include "catalogue/DedicatedIP.h"

#include <QString>

// Texts of the My Server page that other views show too.
class MyServerPage {
public:
    MyServerPage() = delete;

    // Where a personal server is: "<owner>'s server" when it names its owner, else its city.
    static QString locationLine(const DedicatedIP& entry);
};
