/*
 * Pins which character references the in-place unescape accepts, and that unescaping an escaped
 * text gives the text back.
 */
#include "foundation/html_character_references.h"

#include <gtest/gtest.h>

using namespace qv;

TEST(HtmlCharacterReferences, Unescape)
{
    struct Case {
        const char16_t* text;
        const char16_t* expected;
    };
    // Unterminated, malformed or unknown references stay as they are, and names are
    // case-sensitive, so "&LT;" stays too. A number outside the Unicode scalar values, such as
    // 0xD800 (55296) or 0x110000, becomes U+FFFD, while 0 is left alone.
    const Case cases[] = {
        { u"&lt;b&gt;", u"<b>" },
        { u"&amp&lt;", u"&amp<" },
        { u"&#65;&#x41;&#X41;", u"AAA" },
        { u"&quot;&apos;&nbsp;&euro;&diams;", u"\"'\u00a0\u20ac\u2666" },
        { u"&#x1F600;", u"\U0001F600" },
        { u"&#128512;", u"\U0001F600" },
        { u"&#xD800;&#55296;", u"\uFFFD\uFFFD" },
        { u"&#x110000;", u"\uFFFD" },
        { u"&#0;", u"&#0;" },
        { u"&#x;&#;&#6a;&#xG1;", u"&#x;&#;&#6a;&#xG1;" },
        { u"&LT;&unknown;", u"&LT;&unknown;" },
        { u"&toolongname;", u"&toolongname;" },
        { u"a & b; &gt", u"a & b; &gt" },
        { u"&lt;&lt;x&gt;", u"<<x>" },
        { u"no references", u"no references" },
    };
    for (const Case& row : cases) {
        QString text = QString::fromUtf16(row.text);
        SCOPED_TRACE(text.toStdString());
        unescapeFromHTML(text);
        EXPECT_EQ(text, QString::fromUtf16(row.expected));
    }
}

TEST(HtmlCharacterReferences, Escape)
{
    QString text = QStringLiteral("a<b & \"c\" 'd'>");
    // Escapes are decimal numbers, not names: "<" becomes 60, and "&" itself becomes 38.
    escapeHTML(text);
    EXPECT_EQ(text, QStringLiteral("a&#60;b &#38; &#34;c&#34; &#39;d&#39;&#62;"));
    unescapeFromHTML(text);
    EXPECT_EQ(text, QStringLiteral("a<b & \"c\" 'd'>"));

    QString plain = QStringLiteral("plain \u00e9");
    escapeHTML(plain);
    EXPECT_EQ(plain, QStringLiteral("plain \u00e9"));
}
