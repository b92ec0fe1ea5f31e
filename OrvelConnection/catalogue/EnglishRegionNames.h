#pragma once

#include <QString>

#include <optional>

// English (United States) display names of region codes, as the CLDR names them ("DE" ->
// "Germany", "BA" -> "Bosnia & Herzegovina"). Qt's own territory names differ in places
// ("Bosnia And Herzegovina", "Czech Republic"), so the table is carried here.
namespace EnglishRegionNames {

// The name of a two-letter code in any letter case; none for an unknown code.
std::optional<QString> name(const QString& code);

} // namespace EnglishRegionNames
