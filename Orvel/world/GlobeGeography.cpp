#include "world/GlobeGeography.h"

#include <catalogue/ServerDescriptor.h>

#include <QResource>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

// Calls f for each piece of text between separators. Empty pieces are passed on unless dropEmpty.
template <typename F>
void forEachPiece(std::string_view text, char separator, bool dropEmpty, F&& f)
{
    size_t start = 0;
    while (true) {
        const size_t end = text.find(separator, start);
        const std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!dropEmpty || !piece.empty())
            f(piece);
        if (end == std::string_view::npos)
            return;
        start = end + 1;
    }
}

std::vector<std::string_view> pieces(std::string_view text, char separator, bool dropEmpty)
{
    std::vector<std::string_view> out;
    forEachPiece(text, separator, dropEmpty, [&](std::string_view piece) { out.push_back(piece); });
    return out;
}

// The lines of a table with empty lines dropped.
std::vector<std::string_view> lines(std::string_view text) { return pieces(text, '\n', true); }

// A plain decimal literal, read the same whatever the process locale. Only finite values count:
// "nan" or "inf" is no coordinate.
std::optional<double> number(std::string_view text)
{
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<long long> wholeNumber(std::string_view text)
{
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

QString qstring(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The lines of a "name|...|latitude|longitude" table: each line is split at every '|', keeping
// empty fields; a line with fewer than `count` fields, or whose fields count - 2 and count - 1 are
// no numbers, is skipped, and fields past `count` are ignored.
template <typename F>
void forEachPlaceLine(std::string_view text, size_t count, F&& f)
{
    for (std::string_view line : lines(text)) {
        const auto fields = pieces(line, '|', false);
        if (fields.size() < count)
            continue;
        const auto latitude = number(fields[count - 2]);
        const auto longitude = number(fields[count - 1]);
        if (latitude && longitude)
            f(fields, GlobeCoordinate{*latitude, *longitude});
    }
}

// Samples rows x columns cells on an equal-area grid: each row gets samples in proportion to the
// cosine of its latitude, so dots lie about equally far apart everywhere. isLand(row, longitude)
// answers for one sample; rowHasLand lets rows without land be passed over.
template <typename RowHasLand, typename IsLand>
QList<GlobeVector> equalAreaDots(qsizetype rows, double columns, RowHasLand&& rowHasLand, IsLand&& isLand)
{
    QList<GlobeVector> dots;
    for (qsizetype i = 0; i < rows; ++i) {
        if (!rowHasLand(i))
            continue;
        const double latitude = 90 - (double(i) + 0.5) * 180 / double(rows);
        const double samples = std::max(1.0, std::trunc(std::cos(latitude * std::numbers::pi / 180) * columns));
        for (double j = 0; j < samples; ++j) {
            const double longitude = (j + 0.5) * 360 / samples - 180;
            if (isLand(i, longitude))
                dots.append(GlobeVector::fromCoordinate(latitude, longitude));
        }
    }
    return dots;
}

}

QHash<QString, GlobeCountry> GlobeGeography::parseCountries(std::string_view text)
{
    QHash<QString, GlobeCountry> countries;
    forEachPlaceLine(text, 4, [&](const std::vector<std::string_view>& fields, GlobeCoordinate coordinate) {
        countries.insert(qstring(fields[0]), {qstring(fields[1]), coordinate});
    });
    return countries;
}

QHash<QString, GlobeCoordinate> GlobeGeography::parseCities(std::string_view text)
{
    QHash<QString, GlobeCoordinate> cities;
    forEachPlaceLine(text, 3, [&](const std::vector<std::string_view>& fields, GlobeCoordinate coordinate) {
        cities.insert(qstring(fields[0]), coordinate);
    });
    return cities;
}

QHash<QString, QString> GlobeGeography::parseAliases(std::string_view text)
{
    QHash<QString, QString> aliases;
    for (std::string_view line : lines(text)) {
        const auto fields = pieces(line, '|', true);
        if (fields.size() == 2)
            aliases.insert(qstring(fields[0]), qstring(fields[1]));
    }
    return aliases;
}

QList<GlobeVector> GlobeGeography::dotsFromBitmap(std::string_view text)
{
    const auto rows = lines(text);
    if (rows.empty())
        return {};
    const qsizetype columns = qsizetype(rows.front().size());
    return equalAreaDots(
        qsizetype(rows.size()), double(columns), [](qsizetype) { return true; },
        [&](qsizetype row, double longitude) {
            const auto column = std::min<qsizetype>(columns - 1, qsizetype(std::floor((longitude + 180) / 360 * double(columns))));
            return column < qsizetype(rows[row].size()) && rows[row][column] == '#';
        });
}

QList<GlobeVector> GlobeGeography::dotsFromRuns(std::string_view text)
{
    // Every line is a band, empty ones too: the text after the final line feed is the last band.
    const auto rows = pieces(text, '\n', false);
    const double cellSize = 180 / double(rows.size());
    const long long columns = (long long)(std::floor(360 / cellSize));
    // Each band keeps its land as disjoint runs in west-to-east order rather than one flag per cell,
    // so a text of many bands costs memory in proportion to its runs only.
    using Run = std::pair<long long, long long>;
    std::vector<std::vector<Run>> land(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        std::vector<Run>& runs = land[i];
        forEachPiece(rows[i], ',', true, [&](std::string_view piece) {
            std::vector<long long> ends;
            forEachPiece(piece, '-', true, [&](std::string_view part) {
                if (const auto value = wholeNumber(part))
                    ends.push_back(*value);
            });
            if (ends.size() == 2 && ends[0] <= ends[1] && ends[1] < columns)
                runs.emplace_back(ends[0], ends[1]);
        });
        std::sort(runs.begin(), runs.end());
        std::vector<Run> merged;
        for (const Run& run : runs) {
            if (!merged.empty() && run.first <= merged.back().second + 1)
                merged.back().second = std::max(merged.back().second, run.second);
            else
                merged.push_back(run);
        }
        runs = std::move(merged);
    }
    // Samples within a row come west to east, so one cursor per row walks its runs.
    qsizetype cursorRow = -1;
    size_t cursor = 0;
    return equalAreaDots(
        qsizetype(rows.size()), double(columns), [&](qsizetype row) { return !land[row].empty(); },
        [&](qsizetype row, double longitude) {
            if (row != cursorRow) {
                cursorRow = row;
                cursor = 0;
            }
            const long long column = std::min(columns - 1, (long long)(std::floor((longitude + 180) / cellSize)));
            const std::vector<Run>& runs = land[row];
            while (cursor < runs.size() && runs[cursor].second < column)
                ++cursor;
            return cursor < runs.size() && runs[cursor].first <= column;
        });
}

QList<GlobePolyline> GlobeGeography::parseCoasts(std::string_view text)
{
    QList<GlobePolyline> coasts;
    for (std::string_view line : lines(text)) {
        GlobePolyline polyline;
        forEachPiece(line, ';', true, [&](std::string_view point) {
            double parts[2];
            int count = 0;
            forEachPiece(point, ',', true, [&](std::string_view part) {
                if (const auto value = number(part)) {
                    if (count < 2)
                        parts[count] = *value;
                    ++count;
                }
            });
            if (count == 2)
                polyline.append(GlobeVector::fromCoordinate(parts[0], parts[1]));
        });
        coasts.append(std::move(polyline));
    }
    return coasts;
}

// Q_INIT_RESOURCE must be used outside any namespace; the tables live in this static library, whose
// resource would otherwise not be linked into the program.
static void registerWorldTables()
{
    Q_INIT_RESOURCE(globe_world);
}

namespace {

QByteArray tableText(const char* name)
{
    static const bool registered = (registerWorldTables(), true);
    Q_UNUSED(registered);
    const QResource resource(QStringLiteral(":/globe/") + QLatin1String(name));
    return resource.uncompressedData();
}

std::string_view view(const QByteArray& bytes) { return {bytes.constData(), size_t(bytes.size())}; }

// Spaces and tabs only: other white space stays part of a city name.
QString trimmedSpacesAndTabs(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    auto blank = [&](qsizetype i) { return text[i] == u' ' || text[i] == u'\t'; };
    while (begin < end && blank(begin))
        ++begin;
    while (end > begin && blank(end - 1))
        --end;
    return text.mid(begin, end - begin);
}

// The text without its trailing number characters (any Unicode number, not only 0 to 9).
QString withoutTrailingNumbers(QString text)
{
    while (!text.isEmpty()) {
        const qsizetype size = text.size();
        if (size >= 2 && text[size - 1].isLowSurrogate() && text[size - 2].isHighSurrogate()) {
            if (!QChar::isNumber(QChar::surrogateToUcs4(text[size - 2], text[size - 1])))
                break;
            text.chop(2);
        } else {
            if (!text[size - 1].isNumber())
                break;
            text.chop(1);
        }
    }
    return text;
}

}

const QHash<QString, GlobeCountry>& GlobeGeography::countries()
{
    static const auto table = parseCountries(view(tableText("countries.txt")));
    return table;
}

const QHash<QString, GlobeCoordinate>& GlobeGeography::cities()
{
    static const auto table = parseCities(view(tableText("cities.txt")));
    return table;
}

const QHash<QString, QString>& GlobeGeography::aliases()
{
    static const auto table = parseAliases(view(tableText("aliases.txt")));
    return table;
}

const QList<GlobeVector>& GlobeGeography::coarseLand()
{
    static const auto dots = dotsFromBitmap(view(tableText("land-coarse.txt")));
    return dots;
}

const QList<GlobeVector>& GlobeGeography::fineLand()
{
    static const auto dots = dotsFromRuns(view(tableText("land-fine.txt")));
    return dots;
}

const QList<GlobePolyline>& GlobeGeography::coasts()
{
    static const auto polylines = parseCoasts(view(tableText("coasts.txt")));
    return polylines;
}

QString GlobeGeography::flagName(const QString& flag)
{
    return ServerDescriptor::flagName(flag);
}

std::optional<GlobeCoordinate> GlobeGeography::coordinate(const QString& title, const QString& address, const QString& flag,
                                                          std::span<const DedicatedIP> dedicatedStore)
{
    if (!address.isEmpty()) {
        const auto entry = std::find_if(dedicatedStore.begin(), dedicatedStore.end(), [&](const DedicatedIP& dedicated) {
            return !dedicated.isPending() && dedicated.hostname().compare(address, Qt::CaseInsensitive) == 0;
        });
        if (entry != dedicatedStore.end() && entry->latitude() && entry->longitude())
            return GlobeCoordinate{*entry->latitude(), *entry->longitude()};
    }

    const QStringList labels = address.split(u'.', Qt::SkipEmptyParts);
    const QString label = labels.isEmpty() ? QString() : labels.first().toLower();
    if (const auto alias = aliases().constFind(label); alias != aliases().cend()) {
        if (const auto city = cities().constFind(*alias); city != cities().cend())
            return *city;
    }

    if (address.toLower().endsWith(u".server")) {
        if (const auto city = cities().constFind(withoutTrailingNumbers(label)); city != cities().cend())
            return *city;
    }

    const QString name = flagName(flag);
    if (const qsizetype dash = title.indexOf(u" - "); dash >= 0) {
        const QStringList parts = title.mid(dash + 3).split(u',', Qt::SkipEmptyParts);
        if (!parts.isEmpty()) {
            const QString city = trimmedSpacesAndTabs(parts.first()).toLower();
            if (const auto hit = cities().constFind(city); hit != cities().cend())
                return *hit;
            if (const auto hit = cities().constFind(city + u' ' + name.toLower()); hit != cities().cend())
                return *hit;
        }
    }

    if (const auto country = countries().constFind(name); country != countries().cend())
        return country->coordinate;
    return std::nullopt;
}
