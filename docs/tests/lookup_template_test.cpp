/*
 * Checks three functions that depend on nothing but their arguments: filling a lookup address from
 * a context, reducing a completion object to what may go into one, and naming a language from a
 * scope. Most cases are table rows, and a failing row prints its input.
 */
#include "docs/lookup_template.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(LookupTemplate, FillsKnownPlaceholdersEncodedAndDropsTheRest)
{
    // The values cover several types. A true value must come out as 1, although QVariant's own
    // text for it is "true". A nested map has no text form and leaves its place empty, like the
    // unknown {version}.
    const QVariantMap context { { "query", "a+b c" }, { "lang", "c++" }, { "isAutolookup", true },
        { "location", 12 }, { "editorObject", QVariantMap { { "line", "x" } } } };
    const struct {
        const char* urlTemplate;
        const char* expected;
    } cases[] = {
        { "https://x.org/search?q={query}", "https://x.org/search?q=a%2Bb%20c" },
        { "https://x.org/{lang}/{query}", "https://x.org/c%2B%2B/a%2Bb%20c" },
        { "https://x.org/?auto={isAutolookup}&at={location}", "https://x.org/?auto=1&at=12" },
        { "https://x.org/?q={query}&v={version}&e={editorObject}", "https://x.org/?q=a%2Bb%20c&v=&e=" },
        { "https://x.org/{unclosed", "https://x.org/{unclosed" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(fillLookupTemplate(QString::fromLatin1(c.urlTemplate), context), QString::fromLatin1(c.expected))
            << c.urlTemplate;
    EXPECT_EQ(fillLookupTemplate(QStringLiteral("https://x.org/?q={query}"), {}), QStringLiteral("https://x.org/?q="));
}

TEST(LookupTemplate, ALookedUpTextAddsNoParametersAndNoMarkup)
{
    // The ampersand, equals sign, hash, quote and angle brackets of the value are encoded, the
    // slash is not. The template's own &lang=en stays as written, because encoding touches the
    // inserted value alone.
    const QVariantMap context { { "query", "x&admin=1#frag\"</script>" } };
    EXPECT_EQ(fillLookupTemplate(QStringLiteral("https://x.org/?q={query}&lang=en"), context),
        QStringLiteral("https://x.org/?q=x%26admin%3D1%23frag%22%3C/script%3E&lang=en"));
}

TEST(LookupTemplate, ACompletionObjectKeepsItsPlainStringsOnly)
{
    // Type alone does not decide: rank, _private and stringRangesInDisplay are strings and are
    // dropped as well, while kind goes as a number.
    const QVariantMap completion { { "identifier", "print" }, { "rank", "1" }, { "_private", "x" },
        { "stringRangesInDisplay", "0,1" }, { "kind", 3 }, { "docsURL", "https://x.org/print" } };
    EXPECT_EQ(cleanedCompletionObject(completion),
        (QVariantMap { { "identifier", "print" }, { "docsURL", "https://x.org/print" } }));
}

TEST(LookupTemplate, ScopesNameTheirLanguage)
{
    const struct {
        // Usually the second part names the language, but a later one can win: source.shell.bash
        // gives bash, and text.xml.strict.more gives more where text.xml.strict gives xml. Some
        // short names are spelled out, such as js as javascript and cs as c#.
        const char* entryScope;
        // Used in the rows without an entry scope. The innermost scope that names a language wins:
        // sql inside python gives sql, and a trailing meta.function is passed over in favour of
        // javascript.
        const char* scopeString;
        const char* name;
    } cases[] = {
        { "source.objc++", "", "objective-c++" },
        { "source.objc", "", "objective-c" },
        { "source.json", "", "json" },
        { "source.js.jsx", "", "javascript" },
        { "source.php.embedded.html", "", "php" },
        { "source.shell.bash", "", "bash" },
        { "source.x.y", "", "x" },
        { "source.python", "", "python" },
        { "text.xml.strict", "", "xml" },
        { "text.xml.strict.more", "", "more" },
        { "source.cs", "", "c#" },
        { "source.csharp", "", "csharp" },
        { "source", "", "source" },
        { "text.plain", "", "" },
        { "", "source.python string.quoted source.sql.embedded", "sql" },
        { "", "text.html.basic source.js.embedded.html meta.function", "javascript" },
        { "", "meta.paragraph", "" },
        { "", "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(scopeBasedLanguageName(QString::fromLatin1(c.entryScope), QString::fromLatin1(c.scopeString)),
            QString::fromLatin1(c.name))
            << c.entryScope << " | " << c.scopeString;
}

} // namespace
} // namespace qv
