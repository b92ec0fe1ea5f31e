#pragma once

#include "world/GlobeVector.h"

#include <catalogue/ServerDescriptor.h>

// One marker on the globe: the server it stands for and where.
struct ServerPin {
    ServerDescriptor server;
    GlobeVector place;
    bool isFavorite = false;
    bool isDedicated = false; // a dedicated IP or personal server of the account
};
