#include "diagnostics/annotation_place.h"
#include "diagnostics/location_range.h"
#include "foundation/string_encoded_positions.h"
#include "foundation/utf8_string.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(LocationRange, LocationsBecomeRangesInsideTheText)
{
    // Lines start at 0, 9 and 20; the third line holds six characters.
    const QString text = QStringLiteral("line one\nline two!!\nabcdef\n");
    struct Case {
        const char* name;
        QVariantMap location;
        Range expected;
    };
    const Case cases[] = {
        { "line 3", { { "line", 3 } }, { 20, 0 } },
        { "column and length clamped to the line", { { "line", 3 }, { "column", 5 }, { "length", 4 } }, { 24, 2 } },
        { "line past the end", { { "line", 9 } }, { 27, 0 } },
        { "end column widens", { { "line", 2 }, { "column", 3 }, { "endColumn", 6 } }, { 11, 3 } },
        { "offset and length", { { "offset", 4 }, { "length", 3 } }, { 4, 3 } },
        { "ready range", { { "range", QVariant::fromValue(Range(1, 2)) } }, { 1, 2 } },
        { "range beyond the text", { { "range", QVariant::fromValue(Range(40, 2)) } }, { 27, 0 } },
        { "no line", {}, { 0, 0 } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(rangeFromLocation(row.location, text), row.expected);
    }
}

} // namespace
// The locations of one text are found from places kept between calls: every byte offset and every line
// of a text of characters of one to four bytes (pairs among them) lands where a walk from the text's start
// lands, also after another text was asked about in between.
TEST(LocationRange, KeptPlacesGiveWhatAWalkFromTheStartGives)
{
    QString text;
    const QString pieces[] = { QStringLiteral("ab"), QStringLiteral("\u00e9"), QStringLiteral("\u20ac"),
        QStringLiteral("\U0001D11E"), QStringLiteral("\n") };
    for (int i = 0; text.size() < 3000; ++i)
        text += pieces[(i * 7 + i / 5) % 5];
    const qsizetype bytes = text.toUtf8().size();
    for (qsizetype offset = 0; offset <= bytes + 4; offset += 3) {
        const QVariantMap location { { "offset", offset }, { "length", 5 }, { "byteOffsets", true } };
        ASSERT_EQ(rangeFromLocation(location, text), rangeOfByteRange(text, Range(offset, 5), TextEncoding::utf8()))
            << "byte " << offset;
        if (offset % 300 == 0)
            rangeFromLocation({ { "line", 2 } }, QStringLiteral("another\ntext\n"));
    }
    const QStringList lines = text.split(QLatin1Char('\n'));
    Index start = 0;
    for (qsizetype line = 0; line < lines.size(); ++line) {
        ASSERT_EQ(rangeFromLocation({ { "line", line + 1 } }, text), Range(start, 0)) << "line " << line + 1;
        start += lines.at(line).size() + 1;
    }
    forgetLocationPositions();
    EXPECT_EQ(rangeFromLocation({ { "line", 2 } }, text), Range(lines.at(0).size() + 1, 0));
}

// Locations that count bytes of UTF-8, as libclang's records do, are read in the text as its storage keeps
// it, without the copy of the whole text as UTF-16: every place, fix and gap is the one the copy gives, for
// bytes inside characters of two to four bytes and past the end too.
TEST(LocationRange, ByteLocationsReadInTheUtf8TextLandWhereACopyOfItLands)
{
    QString text;
    const QString pieces[] = { QStringLiteral("ab"), QStringLiteral("\u00e9"), QStringLiteral("\u20ac"),
        QStringLiteral("\U0001D11E"), QStringLiteral("\n") };
    for (int i = 0; text.size() < 600; ++i)
        text += pieces[(i * 7 + i / 5) % 5];
    const UTF8String utf8(text);
    const QVariantMap record { { "encoding", "UTF-8" } };
    const TextEncoding encoding = encodingOfRecord(record, TextEncoding::utf8());
    std::optional<LocationText> copy;
    const PlaceText fromCopy = [&]() -> LocationText& {
        if (!copy)
            copy.emplace(text);
        return *copy;
    };
    bool copied = false;
    const PlaceText refused = [&]() -> LocationText& {
        copied = true;
        return fromCopy();
    };
    for (qsizetype offset = 0; offset <= utf8.utf8Length() + 6; offset += 5) {
        for (const qsizetype length : { 0, 3, 9 }) {
            const QVariantMap location { { "offset", offset }, { "length", length }, { "byteOffsets", true },
                { "exclusionRanges", QVariantList { QVariant::fromValue(Range(1, 2)) } } };
            const QVariantList fixes { QVariantMap { { "location",
                                                         QVariantMap { { "offset", offset + 2 }, { "length", length },
                                                             { "byteOffsets", true } } },
                { "replacement", "x" } } };
            const AnnotationPlace expected
                = annotationPlace(location, fixes, record, "message", encoding, text.size(), fromCopy);
            const AnnotationPlace read
                = annotationPlace(location, fixes, record, "message", encoding, text.size(), refused, &utf8);
            SCOPED_TRACE(testing::Message() << "byte " << offset << ", length " << length);
            EXPECT_EQ(read.range, expected.range);
            EXPECT_EQ(read.exclusions, expected.exclusions);
            ASSERT_EQ(read.fixes.size(), expected.fixes.size());
            for (qsizetype i = 0; i < read.fixes.size(); ++i) {
                EXPECT_EQ(read.fixes.at(i).range, expected.fixes.at(i).range);
                EXPECT_EQ(read.fixes.at(i).informative, expected.fixes.at(i).informative);
            }
        }
    }
    EXPECT_FALSE(copied) << "the text was copied";

    // A caret line to search needs the text: it is copied then.
    const QVariantMap searched { { "encoding", "UTF-8" }, { "rangeSearchString", "^" } };
    const QVariantMap location { { "offset", 3 }, { "byteOffsets", true } };
    EXPECT_EQ(annotationPlace(location, {}, searched, "message", encoding, text.size(), refused, &utf8).range,
        annotationPlace(location, {}, searched, "message", encoding, text.size(), fromCopy).range);
    EXPECT_TRUE(copied);
}

} // namespace qv
