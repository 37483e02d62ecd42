/*
 * Converts a console's state to and from a variant map, with optionals keeping an unset value
 * distinct from false or an empty string. toDictionary writes just the values that are set;
 * fromDictionary reads them through typed helpers that turn a missing or wrongly typed entry into
 * an unset one. Both spell out the same keys, so a key has to change in both.
 */
#include "run/console_state.h"

#include <algorithm>

namespace qv {

namespace {

template <typename T> void put(QVariantMap& dictionary, const QString& key, const std::optional<T>& value)
{
    if (value)
        dictionary.insert(key, *value);
}

// The type is checked first because toString would also turn a number into text. A missing key
// yields an invalid variant, which fails the same check.
std::optional<QString> stringFor(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<bool> boolFor(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // A number also counts as a flag: 0 is false and 1 is true. The string test is needed because
    // toLongLong parses text, so "1" would otherwise pass.
    bool isNumber = false;
    const qlonglong number = value.toLongLong(&isNumber);
    if (isNumber && value.typeId() != QMetaType::QString)
        return number != 0;
    return std::nullopt;
}

std::optional<int> intFor(const QVariantMap& dictionary, const QString& key)
{
    const QVariant value = dictionary.value(key);
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    // Text such as "2" converts without error, so the type is checked as well. A bool passes, with
    // true read as 1.
    if (!isNumber || value.typeId() == QMetaType::QString)
        return std::nullopt;
    return number;
}

} // namespace

QVariantMap ConsoleState::toDictionary() const
{
    QVariantMap dictionary;
    put(dictionary, QStringLiteral("scopeSelector"), scopeSelector);
    put(dictionary, QStringLiteral("filter"), filter);
    put(dictionary, QStringLiteral("debuggerViewCollapsed"), debuggerViewCollapsed);
    put(dictionary, QStringLiteral("debuggerViewSuppressed"), debuggerViewSuppressed);
    put(dictionary, QStringLiteral("consoleViewCollapsed"), consoleViewCollapsed);
    put(dictionary, QStringLiteral("consoleViewSuppressed"), consoleViewSuppressed);
    put(dictionary, QStringLiteral("consoleType"), consoleType);
    put(dictionary, QStringLiteral("liveConsole"), liveConsole);
    // Once set, the web resource is written with all its fields, defaults included; unset, it
    // leaves no key.
    if (webResource) {
        dictionary.insert(QStringLiteral("webResourceModeState"),
            QVariantMap { { QStringLiteral("mode"), webResource->mode }, { QStringLiteral("URL"), webResource->url },
                { QStringLiteral("customHTML"), webResource->customHTML },
                { QStringLiteral("document"), webResource->document },
                { QStringLiteral("webResourceInjectScriptsAtStart"), webResource->injectScriptsAtStart } });
    }
    return dictionary;
}

ConsoleState ConsoleState::fromDictionary(const QVariantMap& dictionary)
{
    ConsoleState state;
    state.scopeSelector = stringFor(dictionary, QStringLiteral("scopeSelector"));
    state.filter = stringFor(dictionary, QStringLiteral("filter"));
    state.debuggerViewCollapsed = boolFor(dictionary, QStringLiteral("debuggerViewCollapsed"));
    state.debuggerViewSuppressed = boolFor(dictionary, QStringLiteral("debuggerViewSuppressed"));
    state.consoleViewCollapsed = boolFor(dictionary, QStringLiteral("consoleViewCollapsed"));
    state.consoleViewSuppressed = boolFor(dictionary, QStringLiteral("consoleViewSuppressed"));
    state.consoleType = intFor(dictionary, QStringLiteral("consoleType"));
    state.liveConsole = boolFor(dictionary, QStringLiteral("liveConsole"));
    const QVariant web = dictionary.value(QStringLiteral("webResourceModeState"));
    // Any map here, even an empty one, gives a set web resource with defaults filled in; anything
    // else leaves it unset.
    if (web.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = web.toMap();
        WebResource resource;
        // Keeps the mode inside 0 to 3: a stored 7 becomes 3, -1 becomes 0, and a missing mode is
        // 0.
        resource.mode = std::clamp(intFor(map, QStringLiteral("mode")).value_or(0), 0, 3);
        resource.url = stringFor(map, QStringLiteral("URL")).value_or(QString());
        resource.customHTML = stringFor(map, QStringLiteral("customHTML")).value_or(QString());
        resource.document = stringFor(map, QStringLiteral("document")).value_or(QString());
        resource.injectScriptsAtStart = boolFor(map, QStringLiteral("webResourceInjectScriptsAtStart")).value_or(false);
        state.webResource = resource;
    }
    return state;
}

std::optional<int> ConsoleState::consoleTypeToApply(int wantedType, bool switchable) const
{
    if (!consoleType || *consoleType == wantedType || !switchable)
        return std::nullopt;
    return consoleType;
}

} // namespace qv
