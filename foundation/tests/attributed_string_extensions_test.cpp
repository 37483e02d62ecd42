/*
 * Checks appending, comparing and font conversion on attributed strings built from short runs. The
 * comparison tests give equal text different attributes, so that the length agreeing in both can
 * be told from the length agreeing in text alone, which comes back through an optional pointer.
 * The conversion test builds one text with a proportional, a fixed-pitch, an attachment and a
 * fontless run, converts it, then converts again with the same memo to show that repeated work is
 * skipped.
 */
#include "foundation/attributed_string_extensions.h"

#include "platform/text/text_attachment.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QFontDatabase>
#include <QFontInfo>

using namespace qv;

namespace {

// Each call builds an equal font, so runs made by separate calls count as having the same
// attributes.
Attributes bold()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setBold(true);
    return {{FontAttributeName, font}};
}

// Builds a text of two runs. The second takes the attributes given for it, so the boundary between
// the runs falls right after `a`.
AttributedStringValue joined(const QString& a, const Attributes& aAttributes, const QString& b,
                             const Attributes& bAttributes)
{
    return attributedStringByAppendingString(AttributedStringValue(a, aAttributes), b, bAttributes);
}

} // namespace

TEST(AttributedStringExtensions, AppendsWithInheritedAndExtraAttributes)
{
    const Attributes blue{{ForegroundColorAttributeName, QColor(Qt::blue)}};
    // An empty text has no last character to inherit from, so the new character carries the extra
    // attributes alone.
    const AttributedStringValue fromEmpty =
        attributedStringByAppendingStringExtraAttributes(AttributedStringValue(), QStringLiteral("x"), blue);
    EXPECT_EQ(fromEmpty.attributesAtIndex(0, nullptr), blue);

    Attributes redBold = bold();
    redBold.insert(ForegroundColorAttributeName, QColor(Qt::red));
    const AttributedStringValue text(QStringLiteral("ab"), redBold);
    const AttributedStringValue appended =
        attributedStringByAppendingStringExtraAttributes(text, QStringLiteral("cd"), blue);
    EXPECT_EQ(appended.qString(), QStringLiteral("abcd"));
    // The appended text inherits the bold font and red colour of the last character, then the
    // extra blue replaces the red. The characters already there stay red.
    Attributes expected = redBold;
    expected.insert(ForegroundColorAttributeName, QColor(Qt::blue));
    EXPECT_EQ(appended.attributesAtIndex(3, nullptr), expected);
    EXPECT_EQ(appended.attributesAtIndex(0, nullptr), redBold);
}

TEST(AttributedStringExtensions, CommonEndsNeedEqualCharactersAndAttributes)
{
    const AttributedStringValue a = joined(QStringLiteral("ab"), {}, QStringLiteral("cd"), bold());
    const AttributedStringValue b = joined(QStringLiteral("ab"), {}, QStringLiteral("ce"), bold());
    // Starts at -1, which is no possible length, so a result that was never written would be
    // noticed.
    Index textOnly = -1;
    EXPECT_EQ(lengthOfCommonPrefixWithAttributedString(a, b, {}, {0, 4}, {0, 4}, &textOnly), 3);
    EXPECT_EQ(textOnly, 3);

    const AttributedStringValue plain = joined(QStringLiteral("ab"), {}, QStringLiteral("cd"), {});
    const AttributedStringValue boldStart = joined(QStringLiteral("ab"), bold(), QStringLiteral("cd"), {});
    // The texts agree over all 4 units, but the very first one differs in font, so the length with
    // attributes is 0.
    EXPECT_EQ(lengthOfCommonPrefixWithAttributedString(plain, boldStart, {}, {0, 4}, {0, 4}, &textOnly), 0);
    EXPECT_EQ(textOnly, 4);
    // From the ends the plain "cd" agrees, the attributes of "ab" do not.
    EXPECT_EQ(lengthOfCommonSuffixWithAttributedString(plain, boldStart, {}, {0, 4}, {0, 4}, &textOnly), 2);
    EXPECT_EQ(textOnly, 4);

    const AttributedStringValue other(QStringLiteral("xbcd"));
    EXPECT_EQ(lengthOfCommonPrefixWithAttributedString(plain, other, {}, {0, 4}, {0, 4}), 0);
    // From the end "bcd" agrees and "a" against "x" stops the count at 3. The text-only pointer
    // may be left out.
    EXPECT_EQ(lengthOfCommonSuffixWithAttributedString(plain, other, {}, {0, 4}, {0, 4}), 3);
    // Sub-ranges of longer texts, compared over windows of units.
    const QString longText = QString(150, QLatin1Char('z'));
    const AttributedStringValue l1(QStringLiteral("<") + longText + QStringLiteral("1"));
    const AttributedStringValue l2(longText + QStringLiteral("2>"));
    // The range of l1 skips its "<", so both ranges hold 150 z's and then "1" against "2". Only
    // the last unit differs.
    EXPECT_EQ(lengthOfCommonPrefixWithAttributedString(l1, l2, {}, {1, 151}, {0, 151}), 150);
    EXPECT_THROW(lengthOfCommonPrefixWithAttributedString(l1, l2, {}, {1, 500}, {0, 151}), RangeException);
}

TEST(AttributedStringExtensions, ConvertsFontsAndScalesMetrics)
{
    QFont big = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    // 24 points against the editor's 12 gives a scale of one half, so each expected metric below
    // is half of what is set here.
    big.setPointSizeF(24);
    QFont fixedBig = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fixedBig.setPointSizeF(24);
    // If the platform substituted a proportional font, the check that code stays fixed-pitch would
    // mean nothing, so the test ends here.
    ASSERT_TRUE(QFontInfo(fixedBig).fixedPitch()) << "no fixed-pitch font on this machine";

    ParagraphStyle style;
    style.headIndent = 20;
    style.lineSpacing = 4;
    style.tabStops = {48, 96};
    // The text holds a shared pointer to this object, so the conversion's change to the bounds can
    // be read through the local pointer.
    const auto attachment = std::make_shared<TextAttachment>();
    attachment->setBounds({2, 4, 40, 20});

    AttributedStringValue text(QStringLiteral("prose "), {{FontAttributeName, big},
                                                          {ParagraphStyleAttributeName, QVariant::fromValue(style)}});
    text.appendAttributedString(AttributedStringValue(QStringLiteral("code "), {{FontAttributeName, fixedBig}}));
    text.appendAttributedString(AttributedStringValue(QString(QChar(AttachmentCharacter)),
                                                      {{FontAttributeName, big},
                                                       {AttachmentAttributeName, QVariant::fromValue(attachment)}}));
    text.appendAttributedString(AttributedStringValue(QStringLiteral("none")));

    QFont editorFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    editorFont.setPointSizeF(12);
    editorFont.setItalic(true);
    ConvertedFonts memo;
    convertToFont(text, editorFont, std::nullopt, &memo);

    const QFont prose = text.attributesAtIndex(0, nullptr).value(FontAttributeName).value<QFont>();
    EXPECT_EQ(prose.family(), editorFont.family());
    EXPECT_EQ(prose.pointSizeF(), 12);
    EXPECT_TRUE(prose.italic());
    const ParagraphStyle halved = text.attributesAtIndex(0, nullptr).value(ParagraphStyleAttributeName).value<ParagraphStyle>();
    EXPECT_EQ(halved.headIndent, 10);
    EXPECT_EQ(halved.lineSpacing, 2);
    EXPECT_EQ(halved.tabStops, (QList<double>{24, 48}));
    EXPECT_EQ(attachment->bounds(), QRectF(1, 2, 20, 10));

    // "prose " fills units 0 to 5, so unit 7 lies inside "code ". That run takes the new size but
    // keeps a fixed-pitch font instead of the editor's family.
    const QFont code = text.attributesAtIndex(7, nullptr).value(FontAttributeName).value<QFont>();
    EXPECT_TRUE(QFontInfo(code).fixedPitch());
    EXPECT_EQ(code.pointSizeF(), 12);

    // The last run had no font at all and receives the editor font.
    const QFont none = text.attributesAtIndex(text.length() - 1, nullptr).value(FontAttributeName).value<QFont>();
    EXPECT_EQ(none.family(), editorFont.family());
    EXPECT_EQ(none.pointSizeF(), 12);

    // The same fonts again: nothing is touched.
    text.addAttribute(FontAttributeName, big, {0, 1});
    convertToFont(text, editorFont, std::nullopt, &memo);
    // The 24-point font put back by hand survives, which shows that the second call with the same
    // memo left early. The attachment also keeps its halved bounds rather than being scaled again.
    EXPECT_EQ(text.attributesAtIndex(0, nullptr).value(FontAttributeName).value<QFont>().pointSizeF(), 24);
    EXPECT_EQ(attachment->bounds(), QRectF(1, 2, 20, 10));
}
