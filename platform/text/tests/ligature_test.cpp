#include "platform/text/layout_manager.h"
#include "platform/text/tests/text_fixture.h"
#include "platform/text/text_attributes.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QRawFont>

#include <gtest/gtest.h>

namespace qv {
namespace {

const QString LigatureFamily = QStringLiteral("Fira Code");

QList<quint32> glyphsOf(const QString& text, bool ligatures, Range range = Range::invalid())
{
    QFont font(LigatureFamily);
    font.setPointSizeF(13);
    Attributes attributes { { FontAttributeName, font } };
    if (!ligatures)
        attributes.insert(LigatureAttributeName, 0);
    test::Network network(text);
    network.storage->setAttributes(attributes, { 0, text.size() });
    QList<quint32> glyphs;
    const QList<QGlyphRun> runs
        = network.layoutManager->glyphRunsForCharacterRange(range.isValid() ? range : Range(0, text.size()));
    for (const QGlyphRun& run : runs)
        glyphs += run.glyphIndexes();
    return glyphs;
}

// The font's own glyph for each character, as if no shaping took place.
QList<quint32> nominalGlyphs(const QString& text)
{
    QFont font(LigatureFamily);
    font.setPointSizeF(13);
    return QRawFont::fromFont(font).glyphIndexesForString(text);
}

class Ligatures : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!QFontDatabase::families().contains(LigatureFamily))
            GTEST_SKIP() << "The font \"Fira Code\" (Debian package fonts-firacode) is not installed";
    }
};

TEST_F(Ligatures, OffKeepsOneNominalGlyphPerCharacterAndOnLetsThemForm)
{
    for (const QString text : { QStringLiteral("a -> b"), QStringLiteral("x != y"), QStringLiteral("fi"),
             QStringLiteral("x->") /* at the end: no look-ahead */ }) {
        EXPECT_EQ(glyphsOf(text, false), nominalGlyphs(text)) << qPrintable(text);
        EXPECT_NE(glyphsOf(text, true), nominalGlyphs(text)) << qPrintable(text) << ": the font makes a ligature";
    }
}

TEST_F(Ligatures, CombiningMarksStillComposeWithLigaturesOff)
{
    const QString decomposed = QStringLiteral("x e\u0301 ->");
    const QList<quint32> off = glyphsOf(decomposed, false);
    const QList<quint32> on = glyphsOf(decomposed, true);
    // e and its accent compose as shaping makes them (one glyph here), the arrow stays two glyphs.
    EXPECT_EQ(glyphsOf(decomposed, false, { 2, 2 }), glyphsOf(decomposed, true, { 2, 2 }));
    EXPECT_EQ(off.mid(0, 2), nominalGlyphs(QStringLiteral("x ")));
    EXPECT_EQ(off.mid(off.size() - 2), nominalGlyphs(QStringLiteral("->")));
    EXPECT_NE(on.mid(on.size() - 2), nominalGlyphs(QStringLiteral("->")));
    // The precomposed letter is not ASCII and is shaped too.
    EXPECT_EQ(glyphsOf(QStringLiteral("\u00e9"), false), glyphsOf(QStringLiteral("\u00e9"), true));
}

// Ligatures are a paragraph's own: switched off in one, they still form in the next, and the other way.
TEST_F(Ligatures, EachParagraphFollowsItsOwnSetting)
{
    QFont font(LigatureFamily);
    font.setPointSizeF(13);
    const QString line = QStringLiteral("a -> b");
    test::Network network(line + u'\n' + line + u'\n' + line);
    const Attributes on { { FontAttributeName, font } };
    Attributes off = on;
    off.insert(LigatureAttributeName, 0);
    network.storage->setAttributes(off, { 0, 7 });
    network.storage->setAttributes(on, { 7, 7 });
    network.storage->setAttributes(off, { 14, 6 });
    const auto glyphs = [&network](Index start) {
        QList<quint32> glyphs;
        for (const QGlyphRun& run : network.layoutManager->glyphRunsForCharacterRange({ start, 6 }))
            glyphs += run.glyphIndexes();
        return glyphs;
    };
    EXPECT_EQ(glyphs(0), nominalGlyphs(line));
    EXPECT_NE(glyphs(7), nominalGlyphs(line));
    EXPECT_EQ(glyphs(14), nominalGlyphs(line));
}

} // namespace
} // namespace qv
