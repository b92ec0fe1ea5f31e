/*
 * Turns JSON into InAppMessage values and back, with two readers of different strictness. from()
 * reads the feed: an id, a known kind and show, and a title or body are required, while an
 * unusable date, action or what's-new part is dropped and the message kept. toStored() writes the
 * saved form and fromStored() reads it back by exact type, where one wrong value rejects the whole
 * record. Readers and writers share the word tables, so a changed word affects the feed and the
 * records already saved.
 */
#include "InAppMessage.h"

#include "app/TrafficHistory.h"
#include "platform/StrictReader.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <array>
#include <utility>

namespace {

// The stated size must equal the number of entries. A spare entry would hold a null word, which
// compares equal to an empty string and so would match a missing field.
constexpr std::array<std::pair<InAppMessage::Kind, const char*>, 4> kKinds {{
    {InAppMessage::Kind::celebration, "celebration"},
    {InAppMessage::Kind::card, "card"},
    {InAppMessage::Kind::menu, "menu"},
    {InAppMessage::Kind::whatsNew, "whats_new"},
}};
constexpr std::array<std::pair<InAppMessage::Show, const char*>, 3> kShows {{
    {InAppMessage::Show::once, "once"},
    {InAppMessage::Show::untilClosed, "until_closed"},
    {InAppMessage::Show::always, "always"},
}};
constexpr std::array<std::pair<InAppMessage::Action::Kind, const char*>, 2> kActionKinds {{
    {InAppMessage::Action::Kind::openURL, "open_url"},
    {InAppMessage::Action::Kind::openScreen, "open_screen"},
}};

// The match is exact and minds the case: "once" is found, "Once" is not.
template <typename Enum, size_t N>
std::optional<Enum> fromWord(const std::array<std::pair<Enum, const char*>, N>& table, const QString& word)
{
    for (const auto& [value, text] : table) {
        if (word == QLatin1String(text))
            return value;
    }
    return std::nullopt;
}

// A value without an entry gives an empty word, which fromWord() refuses when the record is read
// back. A new enum value therefore needs its table entry too.
template <typename Enum, size_t N>
QString toWord(const std::array<std::pair<Enum, const char*>, N>& table, Enum value)
{
    for (const auto& [candidate, text] : table) {
        if (candidate == value)
            return QLatin1String(text);
    }
    return {};
}

// A feed text field: the string, else empty; trimmed of white space and line breaks.
QString textField(const QJsonObject& json, const char* key)
{
    return json.value(QLatin1String(key)).toString().trimmed();
}

// Narrower than trimmed() in one way: a line feed does not count as blank here, while a no-break
// space does.
bool isSpaceOrTab(QChar c)
{
    return c == QLatin1Char('\t') || c.category() == QChar::Separator_Space;
}

QString trimSpacesAndTabs(const QString& text)
{
    // For a text of blanks alone start climbs to end, the second loop does not run, and the slice
    // is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpaceOrTab(text.at(start)))
        ++start;
    while (end > start && isSpaceOrTab(text.at(end - 1)))
        --end;
    return text.sliced(start, end - start);
}

// An internet date-time: date, "T", time with seconds, optional fraction, and "Z" or a
// "+hh:mm"/"-hh:mm" offset, and nothing around it.
std::optional<QDateTime> internetDate(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return platform::StrictReader::dateTime(value.toString(), {.fraction = true});
}

std::optional<QString> compactJSON(const QJsonValue& value)
{
    // The object is carried on as text and its fields are not looked at here; an array or a string
    // counts as no value.
    if (!value.isObject())
        return std::nullopt;
    return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

// Strict readers of the stored form.
std::optional<QString> storedString(const QJsonObject& json, const char* key)
{
    // Only the type is tested: an empty string passes, a missing key or a number does not.
    const QJsonValue value = json.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An optional stored key: absent is fine, present with the wrong type fails the whole record.
template <typename T, typename Read>
bool readOptional(const QJsonObject& json, const char* key, std::optional<T>& out, Read read)
{
    const QJsonValue value = json.value(QLatin1String(key));
    // An absent value and an unreadable one both leave out empty, and the return value tells them
    // apart. "ends": null is accepted, "ends": "soon" fails.
    if (value.isUndefined() || value.isNull())
        return true;
    out = read(value);
    return out.has_value();
}

std::optional<QDateTime> storedDate(const QJsonValue& value)
{
    // A value that is not a number becomes an invalid date, so the one test below covers both it
    // and a number that gives no valid date.
    const QDateTime date = value.isDouble() ? fromReferenceSeconds(value.toDouble()) : QDateTime();
    if (!date.isValid())
        return std::nullopt;
    return date;
}

std::optional<QString> stringValue(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// An action's link, from the feed or the stored state: only ever https.
std::optional<QUrl> httpsURL(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    // QUrl puts the scheme in lower case as it parses, so one sent in capitals passes the
    // comparison as well.
    const QUrl url(value.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

} // namespace

QString InAppMessage::kindWord(Kind kind)
{
    return toWord(kKinds, kind);
}

QString InAppMessage::showWord(Show show)
{
    return toWord(kShows, show);
}

std::optional<InAppMessage::Action> InAppMessage::Action::from(const QJsonObject& json)
{
    // The type word is matched as sent, untrimmed.
    const auto type = fromWord(kActionKinds, json.value(QLatin1String("type")).toString());
    if (!type)
        return std::nullopt;
    Action action;
    action.type = *type;
    action.label = textField(json, "label");
    if (action.label.isEmpty())
        return std::nullopt;
    // The url is not read for a screen action, so an action from the feed has just one target.
    if (action.type == Kind::openScreen) {
        // Line breaks are not trimmed, so a screen made of a single line feed counts as a name,
        // while one made of spaces does not.
        const QString screen = trimSpacesAndTabs(json.value(QLatin1String("screen")).toString());
        if (screen.isEmpty())
            return std::nullopt;
        action.screen = screen;
        return action;
    }
    action.url = httpsURL(json.value(QLatin1String("url")));
    if (!action.url)
        return std::nullopt;
    return action;
}

std::optional<QUrl> InAppMessage::Action::link() const
{
    // The type is tested again because fromStored() reads the url whatever the type is: a stored
    // screen action that carries a url still gives no link.
    if (type != Kind::openURL || !url || !url->isValid() || url->scheme() != QLatin1String("https"))
        return std::nullopt;
    return url;
}

QJsonObject InAppMessage::Action::toStored() const
{
    QJsonObject json {{QStringLiteral("label"), label}, {QStringLiteral("type"), toWord(kActionKinds, type)}};
    // The fully encoded form uses percent escapes, which the strict parse in httpsURL() can read
    // back. An unset url or screen leaves its key out, which readOptional() takes as absent.
    if (url)
        json.insert(QStringLiteral("url"), url->toString(QUrl::FullyEncoded));
    if (screen)
        json.insert(QStringLiteral("screen"), *screen);
    return json;
}

std::optional<InAppMessage::Action> InAppMessage::Action::fromStored(const QJsonObject& json)
{
    // The label only has to be a string here; unlike in from(), it may be empty, and neither url
    // nor screen is required for the type.
    const auto label = storedString(json, "label");
    const auto typeWord = storedString(json, "type");
    if (!label || !typeWord)
        return std::nullopt;
    const auto type = fromWord(kActionKinds, *typeWord);
    if (!type)
        return std::nullopt;
    Action action;
    action.label = *label;
    action.type = *type;
    // The stored state is ours, but a link is only ever kept when it is https.
    if (!readOptional(json, "url", action.url, httpsURL) || !readOptional(json, "screen", action.screen, stringValue))
        return std::nullopt;
    return action;
}

std::optional<InAppMessage> InAppMessage::from(const QJsonObject& json)
{
    InAppMessage message;
    message.id = textField(json, "id");
    if (message.id.isEmpty())
        return std::nullopt;
    // The kind and show words are trimmed before the match, so " once " is understood, unlike an
    // action's type word.
    const auto kind = fromWord(kKinds, textField(json, "kind"));
    if (!kind)
        return std::nullopt;
    const auto show = fromWord(kShows, textField(json, "show"));
    if (!show)
        return std::nullopt;
    message.kind = *kind;
    message.show = *show;
    message.title = textField(json, "title");
    message.body = textField(json, "body");
    // One of the two is enough; a message with no text at all is refused.
    if (message.title.isEmpty() && message.body.isEmpty())
        return std::nullopt;

    const QJsonValue placement = json.value(QLatin1String("placement"));
    // A list or a single string is accepted: ["home", 3] and "home" both give one entry, "home".
    // The names are not trimmed, and any other type leaves the list empty.
    if (placement.isArray()) {
        for (const QJsonValue& name : placement.toArray()) {
            if (name.isString())
                message.placement.append(name.toString());
        }
    } else if (placement.isString()) {
        message.placement.append(placement.toString());
    }
    // A date that cannot be read is left unset just like an absent one, and the message is kept.
    message.starts = internetDate(json.value(QLatin1String("starts")));
    message.ends = internetDate(json.value(QLatin1String("ends")));
    const QJsonValue confetti = json.value(QLatin1String("confetti"));
    // true and the number 1 turn confetti on; 2, the string "1" and a missing key leave it off.
    message.confetti = confetti.isBool() ? confetti.toBool() : (confetti.isDouble() && confetti.toDouble() == 1);
    const QJsonValue action = json.value(QLatin1String("action"));
    // An action that from() refuses leaves the message without one instead of rejecting it.
    if (action.isObject())
        message.action = Action::from(action.toObject());
    message.whatsNewJSON = compactJSON(json.value(QLatin1String("whats_new")));
    return message;
}

QJsonObject InAppMessage::toStored() const
{
    // These seven keys are written for every message, as fromStored() refuses a record that lacks
    // one. The four below are written only when set.
    QJsonObject json {
        {QStringLiteral("id"), id},
        {QStringLiteral("kind"), kindWord(kind)},
        {QStringLiteral("placement"), QJsonArray::fromStringList(placement)},
        {QStringLiteral("show"), showWord(show)},
        {QStringLiteral("title"), title},
        {QStringLiteral("body"), body},
        {QStringLiteral("confetti"), confetti},
    };
    // Dates are stored as numbers, not in the feed's text form; storedDate() turns them back with
    // fromReferenceSeconds().
    if (starts)
        json.insert(QStringLiteral("starts"), referenceSeconds(*starts));
    if (ends)
        json.insert(QStringLiteral("ends"), referenceSeconds(*ends));
    if (action)
        json.insert(QStringLiteral("action"), action->toStored());
    // The key and type differ from the feed's whats_new: here it is the compact text itself, read
    // back as a string.
    if (whatsNewJSON)
        json.insert(QStringLiteral("whatsNewJSON"), *whatsNewJSON);
    return json;
}

std::optional<InAppMessage> InAppMessage::fromStored(const QJsonObject& json)
{
    const auto id = storedString(json, "id");
    const auto kindText = storedString(json, "kind");
    const auto showText = storedString(json, "show");
    const auto title = storedString(json, "title");
    const auto body = storedString(json, "body");
    const QJsonValue placement = json.value(QLatin1String("placement"));
    const QJsonValue confetti = json.value(QLatin1String("confetti"));
    // Types are exact here: a single string for placement, or 1 for confetti, is good in the feed
    // but fails a stored record.
    if (!id || !kindText || !showText || !title || !body || !placement.isArray() || !confetti.isBool())
        return std::nullopt;
    const auto kind = fromWord(kKinds, *kindText);
    const auto show = fromWord(kShows, *showText);
    if (!kind || !show)
        return std::nullopt;

    InAppMessage message;
    message.id = *id;
    message.kind = *kind;
    message.show = *show;
    message.title = *title;
    message.body = *body;
    message.confetti = confetti.toBool();
    for (const QJsonValue& name : placement.toArray()) {
        // One entry of another type rejects the record, where from() would skip it.
        if (!name.isString())
            return std::nullopt;
        message.placement.append(name.toString());
    }
    // An action that is present but not an object, or that Action::fromStored() refuses, gives
    // nullopt, which readOptional() turns into a failure of the whole message.
    const auto readAction = [](const QJsonValue& value) -> std::optional<Action> {
        if (!value.isObject())
            return std::nullopt;
        return Action::fromStored(value.toObject());
    };
    if (!readOptional(json, "starts", message.starts, storedDate) || !readOptional(json, "ends", message.ends, storedDate)
        || !readOptional(json, "action", message.action, readAction)
        || !readOptional(json, "whatsNewJSON", message.whatsNewJSON, stringValue))
        return std::nullopt;
    return message;
}
