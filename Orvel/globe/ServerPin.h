#pragma once

#include "globe/GlobeServer.h"
#include "globe/GlobeVector.h"

// One marker on the globe: the server it stands for and where.
struct ServerPin {
    GlobeServer server;
    GlobeVector place;
    bool isFavorite = false;
    bool isDedicated = false; // a dedicated IP or personal server of the account
};
