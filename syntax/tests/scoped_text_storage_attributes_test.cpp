#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Syntax = QStringLiteral("syntax");
const QString Token = QStringLiteral("token");

// A delegate that colours every key's layer from a fixed table of attributes per key.
class ColouringDelegate : public RecordingDelegate {
public:
    QHash<QString, Attributes> perKey;
    int generated = 0;

    void scopedTextStorageSetScopesAttributes(ScopedTextStorage&, AttributesRunArray& attributes, const QString& key,
        Range range, const Scopes&, Range) override
    {
        ++generated;
        attributes.setValue(std::make_shared<const Attributes>(perKey.value(key)), range);
    }
};

struct ColouredStorage {
    InstalledParser<DigitsParser> parser;
    ColouringDelegate delegate;
    ScopedTextStorage storage;

    ColouredStorage()
    {
        storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("int x = 1;\n"));
        storage.setDelegate(&delegate);
        const QHash<QString, int> syntax { { ForegroundColorAttributeName, 1 }, { QStringLiteral("FontStyle"), 1 } };
        const QHash<QString, int> token { { ForegroundColorAttributeName, 2 }, { QStringLiteral("FontStyle"), 2 } };
        storage.addScopesForKey(Syntax, QStringLiteral("source.c"), syntax, ScopesOption::LineHoles, {});
        storage.addScopesForKey(Token, std::nullopt, token, ScopesOption::ScopeWordHoles, {});
        storage.resolveHolesInRange({ 0, storage.length() }, nullptr);
    }
};

} // namespace

TEST(ScopedTextStorageAttributes, TokenColourBeatsSyntaxUnlessItIsTheForeground)
{
    ColouredStorage s;
    s.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    s.delegate.perKey[Token] = { { ForegroundColorAttributeName, QColor(Qt::red) } };
    EXPECT_EQ(
        s.storage.attributesAtIndex(0, nullptr).value(ForegroundColorAttributeName).value<QColor>(), QColor(Qt::red));

    ColouredStorage t;
    t.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    t.delegate.perKey[Token] = { { ForegroundColorAttributeName, t.storage.foregroundColor() } };
    EXPECT_EQ(
        t.storage.attributesAtIndex(0, nullptr).value(ForegroundColorAttributeName).value<QColor>(), QColor(Qt::blue));
}

TEST(ScopedTextStorageAttributes, FontStyleGivesBoldItalicAndUnderline)
{
    struct Case {
        int fontStyle;
        bool bold;
        bool italic;
        bool underline;
    };
    const Case cases[] = {
        { 4, false, false, true },
        { 3, true, true, false },
        { 5, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontStyle);
        ColouredStorage s;
        s.delegate.perKey[Syntax] = { { QStringLiteral("FontStyle"), c.fontStyle } };
        const Attributes attributes = s.storage.attributesAtIndex(2, nullptr);
        EXPECT_EQ(attributes.contains(UnderlineStyleAttributeName), c.underline);
        if (!c.bold && !c.italic) {
            EXPECT_FALSE(attributes.contains(FontAttributeName));
            continue;
        }
        const QFont font = attributes.value(FontAttributeName).value<QFont>();
        EXPECT_EQ(font.bold(), c.bold);
        EXPECT_EQ(font.italic(), c.italic);
    }
}

TEST(ScopedTextStorageAttributes, QueriesOutsideTheTextRaise)
{
    ColouredStorage s;
    EXPECT_THROW(s.storage.attributesAtIndex(s.storage.length(), nullptr), RangeException);
    ScopedTextStorage empty;
    EXPECT_THROW(empty.attributesAtIndex(0, nullptr), RangeException);
}

TEST(ScopedTextStorageAttributes, WithoutDelegateKeysGiveEmptyAttributes)
{
    InstalledParser<DigitsParser> parser;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("abc"));
    storage.addScopesForKey(Syntax, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, 0, {});
    storage.resolveHolesForKey(Syntax, { 0, 3 });
    storage.generateCachedAttributesInRange({0, 3});
    Range effective;
    const Attributes attributes = storage.attributesAtIndex(1, &effective);
    EXPECT_EQ(attributes.value(ForegroundColorAttributeName).value<QColor>(), storage.foregroundColor());
    EXPECT_EQ(effective, Range(0, 3));
    EXPECT_TRUE(attributes.contains(ParagraphStyleAttributeName));
}
