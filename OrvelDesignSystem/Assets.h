#pragma once

#include <QString>

namespace design {

// Where the fetched outside assets live: the Oswald fonts, the flag and the symbol pictures.
// They are fetched into the build tree at set-up and never committed; every user of them
// has a fallback for a missing file or folder.
class Assets {
public:
    // The environment variable ORVEL_ASSETS_DIR when set, else the folder the build fetched into.
    static QString directory();
    static QString fontsDirectory();
    static QString flagsDirectory();
    static QString symbolsDirectory();
};

} // namespace design
