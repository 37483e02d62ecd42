/*
 * Turns lookup data into the text of a request. Filling a template takes two passes, first the
 * context's values and then the removal of leftover placeholders, so braces inside a string value
 * are encoded before it goes in. A scope becomes a language name through a table of exceptions
 * first, and through the position of its dot-separated parts only when no entry matches. The
 * public functions keep no state and do not call each other.
 */
#include "docs/lookup_template.h"

#include <QMetaType>
#include <QUrl>

namespace qv {

namespace {

QString encodedValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        // The characters a URL query allows as they are, less those that separate its parameters.
        static const QByteArray allowed = QByteArrayLiteral("!$'()*,-./:;?@_~");
        // Braces are not in the allowed list, so "{a}" in a value goes in as "%7Ba%7D": neither a
        // later key nor the final removal can take it for a placeholder.
        return QString::fromLatin1(QUrl::toPercentEncoding(value.toString(), allowed));
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// The scope begins with the prefix and ends there or goes on with a character that is no word character.
bool hasWordPrefix(const QString& scope, QLatin1String prefix)
{
    // With the prefix "source.js", "source.js.x" matches but "source.json" does not, as its next
    // character is a letter.
    return scope.startsWith(prefix) && (scope.size() == prefix.size() || !isWordCharacter(scope[prefix.size()]));
}

// The last scope name of the string that begins with "source" or "text" as a word.
QString lastSourceOrTextScope(const QString& scopeString)
{
    const QStringList names = scopeString.simplified().split(u' ', Qt::SkipEmptyParts);
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (hasWordPrefix(*it, QLatin1String("source")) || hasWordPrefix(*it, QLatin1String("text")))
            return *it;
    }
    return {};
}

} // namespace

QString scopeBasedLanguageName(const QString& entryScope, const QString& scopeString)
{
    const QString scope = entryScope.isEmpty() ? lastSourceOrTextScope(scopeString) : entryScope;
    if (scope.isEmpty() || scope == QLatin1String("text.plain"))
        return {};
    // The first match wins, so the order counts: "+" is no word character, so "source.objc" would
    // also match "source.objc++" and has to come after it.
    static const struct {
        const char* scope;
        const char* name;
        bool equal;
    } known[] = {
        { "source.cs", "c#", false },
        { "source.rs", "rust", false },
        { "source.objc++", "objective-c++", false },
        { "source.objc", "objective-c", false },
        { "source.objj", "objective-j", false },
        { "text.html", "html", false },
        { "source.js", "javascript", false },
        { "source.ts", "typescript", false },
        { "text.xml.strict", "xml", true },
        { "source.asp.vb.net", "vb.net", true },
        { "source.coffee", "coffeescript", false },
        { "source.fortran", "fortran", false },
        { "source.regexp", "regex", false },
        { "source.ruby.rails", "ruby", false },
        { "source.mason", "mason", false },
    };
    for (const auto& entry : known) {
        const QLatin1String prefix(entry.scope);
        if (entry.equal ? scope == prefix : hasWordPrefix(scope, prefix))
            return QString::fromLatin1(entry.name);
    }
    // For "source.php.embedded.html" the match is at index 2 and parts[1], "php", is returned;
    // starting at 1 keeps i - 1 valid.
    const QStringList parts = scope.split(u'.');
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (parts[i] == QLatin1String("embedded"))
            return parts[i - 1];
    }
    if (parts.size() > 3)
        return parts.last();
    // A one-letter third part is passed over: "source.abc.d" gives "abc", while "source.abc.de"
    // gives "de".
    if (parts.size() == 3 && parts[2].size() > 1)
        return parts[2];
    if (parts.size() >= 2)
        return parts[1];
    return scope;
}

QString fillLookupTemplate(const QString& urlTemplate, const QVariantMap& context)
{
    QString filled = urlTemplate;
    for (auto it = context.begin(); it != context.end(); ++it) {
        const int type = it.value().typeId();
        // The placeholder of a skipped container stays in the text and is removed with the other
        // leftovers below.
        if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash || type == QMetaType::QVariantList)
            continue;
        filled.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), encodedValue(it.value()));
    }
    // What no context key filled goes.
    QString result;
    result.reserve(filled.size());
    for (qsizetype i = 0; i < filled.size(); ++i) {
        if (filled[i] == u'{') {
            const qsizetype close = filled.indexOf(u'}', i + 1);
            // Without a closing brace the "{" is kept as ordinary text; with one, the jump to it
            // drops both braces and all between.
            if (close >= 0) {
                i = close;
                continue;
            }
        }
        result += filled[i];
    }
    return result;
}

QVariantMap cleanedCompletionObject(const QVariantMap& completion)
{
    QVariantMap cleaned;
    for (auto it = completion.begin(); it != completion.end(); ++it) {
        if (it.key().startsWith(u'_') || it.value().typeId() != QMetaType::QString)
            continue;
        if (it.key() == QLatin1String("rank") || it.key() == QLatin1String("stringRangesInDisplay")
            || it.key() == QLatin1String("extraCompletionRangeLength"))
            continue;
        cleaned.insert(it.key(), it.value());
    }
    return cleaned;
}

} // namespace qv
