/*
 * Checks the readers and writers of PropertyList for the XML, binary and older text forms. Most
 * tests turn a value into bytes and back and compare; others feed hand-built or damaged bytes and
 * look at the error's code, position and text. parse() chooses a reader by the first bytes, while
 * toFileData() and writeFile() prefer XML and fall back to the binary form for text XML cannot
 * carry. The tests share allTypes() as the sample value, binaryPlist() and binaryDate() to
 * assemble binary input, and sameValue() where == is too loose or fails on NaN.
 */
#include "platform/property_list.h"
#include "testsupport/qt_printers.h"

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <random>

namespace qv {
namespace {

// QV_TEST_DATA_DIR has to be a macro that expands to a string literal, as it is joined with "/" at
// compile time.
QString dataFile(const char* name)
{
    return QStringLiteral(QV_TEST_DATA_DIR "/") + QLatin1String(name);
}

// Gives one value of every kind, picked so that a careless conversion shows: markup characters,
// text outside the basic plane, a carriage return and outer spaces that XML readers like to
// normalise, and empty containers. Tests for both written forms compare against a fresh copy of
// it.
QVariant allTypes()
{
    // -9007199254740993 is one past what a double holds exactly, so a detour through double would
    // change it. The largest quint64 does not fit a qint64. The byte data states its length of 4
    // because it starts with a zero byte, where a C string would end.
    return QVariantMap {
        { "string", QStringLiteral("a < b & \"c\"") },
        { "unicode", QString(QStringLiteral("caf\u00e9 \u2192 ") + QString::fromUcs4(U"\U0001F600", 1)) },
        { "empty", QString() },
        { "whitespace", QStringLiteral("  two\r\nlines\t ") },
        { "integer", qint64(-9007199254740993) },
        { "unsigned", quint64(std::numeric_limits<quint64>::max()) },
        { "real", 0.1 },
        { "infinity", std::numeric_limits<double>::infinity() },
        { "yes", true },
        { "no", false },
        { "date", QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), Qt::UTC) },
        { "data", QByteArray("\x00\x01\xfe\xff", 4) },
        { "array", QVariantList { qint64(1), QStringLiteral("two"), QVariantList {}, QVariantMap {} } },
        { "nested", QVariantMap { { "inner", QVariantMap { { "deep", QVariantList { QStringLiteral("x") } } } } } },
    };
}

TEST(PropertyList, EveryValueTypeRoundTripsThroughXml)
{
    const QVariant value = allTypes();
    auto xml = PropertyList::toXml(value);
    ASSERT_TRUE(xml) << xml.error();
    EXPECT_TRUE(xml->startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
    auto back = PropertyList::parse(*xml, QStringLiteral("memory"));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, value);

    // Each value comes back as the documented type, not merely as something that compares equal.
    const QVariantMap map = back->toMap();
    EXPECT_EQ(map["integer"].typeId(), QMetaType::LongLong);
    EXPECT_EQ(map["unsigned"].typeId(), QMetaType::ULongLong);
    EXPECT_EQ(map["real"].typeId(), QMetaType::Double);
    EXPECT_EQ(map["data"].typeId(), QMetaType::QByteArray);
    EXPECT_EQ(map["date"].toDateTime().timeSpec(), Qt::UTC);

    // An empty string stays a string: readers tell it from a missing value.
    auto empty = PropertyList::parse("<plist><dict><key>k</key><string></string></dict></plist>", "memory");
    ASSERT_TRUE(empty) << empty.error();
    // A null and an empty QString compare equal, so isNull() is needed to tell them apart.
    EXPECT_FALSE(empty->toMap().value("k").toString().isNull());
}

TEST(PropertyList, NotANumberRoundTrips)
{
    // NaN is unequal to itself, so the result is tested with isnan() and not compared.
    auto xml = PropertyList::toXml(std::numeric_limits<double>::quiet_NaN());
    ASSERT_TRUE(xml);
    auto back = PropertyList::parseXml(*xml, QString());
    ASSERT_TRUE(back);
    EXPECT_TRUE(std::isnan(back->toDouble()));
}

TEST(PropertyList, WritesFilesAtomicallyAndReadsThemBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.plist");
    ASSERT_TRUE(PropertyList::writeFile(allTypes(), path));
    auto back = PropertyList::readFile(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, allTypes());

    // A value without a property-list form fails and leaves the old file as it was.
    auto failed = PropertyList::writeFile(QVariantMap { { "bad", QVariant::fromValue(QPoint(1, 2)) } }, path);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, PropertyList::Unsupported);
    // The message gives the path to the offending value, starting at root and going on with the
    // dictionary key.
    EXPECT_TRUE(failed.error().message.contains("root.bad"));
    EXPECT_EQ(*PropertyList::readFile(path), allTypes());

    auto missing = PropertyList::readFile(dir.filePath("missing.plist"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, PropertyList::ReadFailed);
}

TEST(PropertyList, TextThatXmlCannotCarryIsWrittenInTheBinaryForm)
{
    // XML 1.0 allows no control characters below the space but tab, line feed and carriage return,
    // and half a surrogate pair has no UTF-8 form. The plain entry shows that one bad string moves
    // the whole value to the binary form.
    const QVariantMap value { { "colour", QStringLiteral("\x1b[31mred\x1b[0m") }, { "bell", QStringLiteral("a\x01b\x07") },
        { "half", QString(QChar(0xD83D)) }, { "plain", QStringLiteral("x") } };
    auto xml = PropertyList::toXml(value);
    ASSERT_FALSE(xml);
    EXPECT_EQ(xml.error().code, PropertyList::Unsupported);

    // Mend: such a value is written, in the binary form, and reads back the same.
    QTemporaryDir dir;
    const QString path = dir.filePath("out.plist");
    ASSERT_TRUE(PropertyList::writeFile(value, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("bplist00"));
    auto back = PropertyList::readFile(path);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, QVariant(value));
    // What XML carries stays XML.
    EXPECT_TRUE(PropertyList::toFileData(allTypes())->startsWith("<?xml"));

    EXPECT_FALSE(PropertyList::isPropertyListValue(QVariant::fromValue(QPoint())));
    EXPECT_TRUE(PropertyList::isPropertyListValue(allTypes()));
}

TEST(PropertyList, EveryValueTypeRoundTripsThroughBinary)
{
    // Beside every type: counts past the marker's nibble, more than 255 objects (two-byte references) and
    // objects past 64 KB (wider offsets).
    QVariantMap value = allTypes().toMap();
    // Even entries are strings of length i, odd ones are numbers: 2 gives "cc", 3 gives 3000009.
    // All 300 differ, so merging equal objects cannot bring the count back under 256, and strings
    // of 15 characters or more need a separate length.
    QVariantList many;
    for (int i = 0; i < 300; ++i)
        many.append(i % 2 ? QVariant(qint64(i) * 1000003) : QVariant(QString(i, QChar(u'a' + i % 26))));
    value.insert("many", many);
    // 70000 bytes push whatever follows them past 65535, the highest offset two bytes can hold.
    value.insert("large", QByteArray(70000, 'z'));
    // Negative numbers need the eight-byte form, as shorter integers in a binary property list are
    // read as unsigned.
    value.insert("negatives", QVariantList { qint64(-1), qint64(std::numeric_limits<qint64>::min()) });
    // 255 is the last value for one byte, 256 needs two, 65536 needs four and 1 << 32 needs eight.
    value.insert("widths", QVariantList { qint64(255), qint64(256), qint64(65536), qint64(1) << 32 });
    auto binary = PropertyList::toBinary(value);
    ASSERT_TRUE(binary) << binary.error();
    auto back = PropertyList::parseBinary(*binary, QStringLiteral("memory"));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, QVariant(value));
    const QVariantMap map = back->toMap();
    EXPECT_EQ(map["unsigned"].typeId(), QMetaType::ULongLong);
    EXPECT_EQ(map["integer"].typeId(), QMetaType::LongLong);
    EXPECT_EQ(map["date"].toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), Qt::UTC));

    auto refused = PropertyList::toBinary(QVariantMap { { "bad", QVariant::fromValue(QPoint(1, 2)) } });
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.contains("root.bad"));
}

TEST(PropertyList, ReadsBinaryWrittenByAnotherImplementation)
{
    // tests/data/make_binary_plist.py wrote this file with python's plistlib.
    auto value = PropertyList::readFile(dataFile("all_types.bplist"));
    ASSERT_TRUE(value) << value.error();
    const QVariantMap expected {
        { "string", QStringLiteral("plain") },
        { "unicode", QString(QStringLiteral("caf\u00e9 \u2192 ") + QString::fromUcs4(U"\U0001F600", 1)) },
        { "empty", QString() },
        { "small", qint64(7) },
        { "negative", qint64(-42) },
        { "large", qint64(1) << 40 },
        { "real", 2.5 },
        { "yes", true },
        { "no", false },
        { "date", QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), Qt::UTC) },
        { "data", QByteArray("\x00\x01\x02\xfe\xff", 5) },
        { "array", QVariantList { qint64(1), QStringLiteral("two"), QVariantList { 3.0 }, QVariantMap {} } },
        { "nested", QVariantMap { { "inner", QVariantMap { { "deep", QVariantList { QStringLiteral("x") } } } } } },
        { "emptyArray", QVariantList {} },
    };
    // == on QVariant lets equal numbers of different types match. The types themselves are checked
    // by the round-trip tests.
    EXPECT_EQ(*value, QVariant(expected));
}

TEST(PropertyList, ReadsTheOlderTextForm)
{
    // In a raw string the backslashes reach the parser untouched: \UF702 becomes the single
    // character 0xF702, and the octal \101 is 65, the letter A. The data in angle brackets may mix
    // upper and lower case and contain spaces, so <0fa3 7B> is three bytes.
    const QByteArray text = R"(// key bindings
{
    "^a" = "moveToBeginningOfLine:";
    "~\UF702" = ( "moveWordLeft:", ( nested, "quoted \"word\"\n" ) );
    bare_key.1 = { inner = <0fa3 7B>; empty = (); };   /* trailing */
    'single' = "tab\tand octal \101";
}
)";
    auto value = PropertyList::parse(text, QStringLiteral("bindings.dict"));
    ASSERT_TRUE(value) << value.error();
    const QVariantMap expected {
        { "^a", QStringLiteral("moveToBeginningOfLine:") },
        { QString(QStringLiteral("~") + QChar(0xF702)),
            QVariantList { QStringLiteral("moveWordLeft:"),
                QVariantList { QStringLiteral("nested"), QStringLiteral("quoted \"word\"\n") } } },
        { "bare_key.1", QVariantMap { { "inner", QByteArray("\x0f\xa3\x7b") }, { "empty", QVariantList {} } } },
        { "single", QStringLiteral("tab\tand octal A") },
    };
    EXPECT_EQ(*value, QVariant(expected));
}

TEST(PropertyList, ReadsATopLevelListOfEntriesAsADictionary)
{
    // There are no outer braces here. The comma after 2 adds no empty element, and bare 1 and 2
    // come back as strings, since the text form does not mark numbers.
    auto value = PropertyList::parse("a = b;\n\"c d\" = (1, 2,);\n", QString());
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, QVariant(QVariantMap { { "a", "b" }, { "c d", QVariantList { "1", "2" } } }));
}

TEST(PropertyList, MalformedInputGivesErrorsWithPositions)
{
    struct Case {
        const char* name;
        QByteArray data;
        const char* message;
    };
    // Messages are matched as substrings, with positions given as source:line:column. For the XML
    // cases the column is where the reader had got to: <integer>12x</integer> is 22 characters
    // long, hence 2:22. For text it is the offending character counted from 1: the > of <0a1> is
    // the fifth, and an unterminated string is reported at its opening quote. Binary errors give a
    // byte offset instead.
    const Case cases[] = {
        { "xml key without value", "<plist version=\"1.0\">\n<dict>\n  <key>a</key>\n</dict>\n</plist>\n",
            "src:4:7: <key>a</key> without a value" },
        { "xml bad integer", "<plist>\n<integer>12x</integer>\n</plist>", "src:2:22: bad integer \"12x\"" },
        { "xml unclosed tag", "<plist>\n<array>\n<string>a</string>\n</plist>", "src:4:" },
        { "xml unknown tag", "<plist><array><float>1</float></array></plist>", "unknown element <float>" },
        { "text missing semicolon", "{\n  a = b;\n  c = d\n}\n", "src:4:1: expected ';' after a dictionary value" },
        { "text unterminated string", "( a,\n \"open )", "src:2:2: unterminated string" },
        { "text odd data", "<0a1>", "src:1:5: odd number of hex digits" },
        { "text trailing garbage", "{ a = b; } }", "src:1:12: unexpected '}'" },
        { "binary truncated", QByteArray("bplist00\x08", 9), "src: byte 0: not a binary property list" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = PropertyList::parse(c.data, QStringLiteral("src"));
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().domain, PropertyList::ErrorDomain);
        EXPECT_EQ(value.error().code, PropertyList::Malformed);
        EXPECT_TRUE(value.error().message.contains(QLatin1String(c.message))) << value.error();
    }
}

// A binary property list assembled by hand: objects in order, one-byte offsets and references.
QByteArray binaryPlist(const QList<QByteArray>& objects, quint8 top = 0, quint64 countOverride = 0)
{
    QByteArray out("bplist00");
    QByteArray offsets;
    for (const QByteArray& object : objects) {
        // An offset takes one byte, so every object has to start below byte 256.
        offsets.append(char(out.size()));
        out.append(object);
    }
    const qint64 tableOffset = out.size();
    out.append(offsets);
    // The last 32 bytes describe the rest. Byte 6 is the width of an offset and byte 7 the width
    // of a reference, both 1 here; then come the object count, the top object and the position of
    // the offset table, eight bytes each. A single one-byte object lies at 8, its table at 9, and
    // the file is 42 bytes long.
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    // 0 stands for the true count; another value makes the trailer claim objects that are not
    // there.
    const quint64 count = countOverride ? countOverride : quint64(objects.size());
    for (int i = 0; i < 8; ++i) {
        // Numbers are stored with the highest byte first: i = 0 takes the top eight bits and i = 7
        // the lowest, so a count of 2 leaves seven zero bytes and a 2 in byte 15.
        trailer[8 + i] = char(count >> (56 - 8 * i));
        trailer[24 + i] = char(quint64(tableOffset) >> (56 - 8 * i));
    }
    // top fits one byte, so just the last byte of its field, 16 to 23, is set.
    trailer[23] = char(top);
    return out + trailer;
}

TEST(PropertyList, BinaryReaderRefusesHostileFiles)
{
    struct Case {
        const char* name;
        QByteArray data;
        const char* message;
    };
    // Each file has a well-formed frame and one bad claim inside. In A1 00 the array has one
    // element, reference 0, which is the array itself. The huge string states a length of 2^63 - 1
    // and the huge array a count of 2^31 - 1, so the bounds have to be checked without an
    // overflowing sum and before memory is reserved.
    const Case cases[] = {
        { "array containing itself", binaryPlist({ QByteArray("\xA1\x00", 2) }), "contains itself" },
        { "two arrays containing each other", binaryPlist({ QByteArray("\xA1\x01", 2), QByteArray("\xA1\x00", 2) }),
            "contains itself" },
        { "reference past the objects", binaryPlist({ QByteArray("\xA1\x05", 2) }), "out of range" },
        { "huge string length", binaryPlist({ QByteArray("\x5F\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10) }),
            "out of bounds" },
        { "huge array count", binaryPlist({ QByteArray("\xAF\x12\x7f\xff\xff\xff", 6) }), "out of bounds" },
        { "huge object count", binaryPlist({ QByteArray("\x09", 1) }, 0, quint64(1) << 60), "bad object count" },
        { "top object out of range", binaryPlist({ QByteArray("\x09", 1) }, 3), "top object 3 out of range" },
        { "dictionary with a number key", binaryPlist({ QByteArray("\xD1\x01\x01", 3), QByteArray("\x10\x01", 2) }),
            "key is not a string" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = PropertyList::parseBinary(c.data, QStringLiteral("evil"));
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().code, PropertyList::Malformed);
        // The error names the source and a byte offset, also when the fault lies in the trailer
        // and not in an object.
        EXPECT_TRUE(value.error().message.startsWith("evil: byte ")) << value.error();
        EXPECT_TRUE(value.error().message.contains(QLatin1String(c.message))) << value.error();
    }

    // Shared references are fine: the same array twice is read, not refused as a cycle.
    auto shared = PropertyList::parseBinary(
        binaryPlist({ QByteArray("\xA2\x01\x01", 3), QByteArray("\xA1\x02", 2), QByteArray("\x09", 1) }), QString());
    // Object 0 refers to object 1 twice, and object 1 holds object 2, which is true. A cycle check
    // that remembered every object seen, and not just those still open, would refuse the second
    // reference.
    ASSERT_TRUE(shared) << shared.error();
    EXPECT_EQ(*shared, QVariant(QVariantList { QVariantList { true }, QVariantList { true } }));
}

// A binary property list holding one date, `seconds` after 2001-01-01 UTC.
QByteArray binaryDate(double seconds)
{
    QByteArray object("\x33", 1);
    // The bits of the double are taken as they are and stored with the highest byte first, as the
    // binary form wants them.
    const auto bits = std::bit_cast<quint64>(seconds);
    for (int i = 0; i < 8; ++i)
        object.append(char(bits >> (56 - 8 * i)));
    return binaryPlist({ object });
}

TEST(PropertyList, DatesStayWithinWhatEveryFormCanHold)
{
    // All expected seconds are worked out from this epoch. The accepted range runs from the start
    // of year 1 to the last second of year 9999, and the cases sit on both ends and one second
    // beyond.
    const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime earliest(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
    const QDateTime latest(QDate(9999, 12, 31), QTime(23, 59, 59), QTimeZone::utc());
    const struct {
        const char* name;
        double seconds;
        QDateTime expected; // invalid: refused
    } binaryCases[] = {
        { "earliest", double(epoch.secsTo(earliest)), earliest },
        { "a second before", double(epoch.secsTo(earliest) - 1), {} },
        { "latest, with a fraction", double(epoch.secsTo(latest)) + 0.75, latest },
        { "a second after", double(epoch.secsTo(latest) + 1), {} },
        { "far away", 1e13, {} },
    };
    for (const auto& c : binaryCases) {
        SCOPED_TRACE(c.name);
        const auto read = PropertyList::parseBinary(binaryDate(c.seconds), QStringLiteral("dates"));
        if (!c.expected.isValid()) {
            ASSERT_FALSE(read);
            EXPECT_TRUE(read.error().message.contains(QLatin1String("date out of range"))) << read.error();
            continue;
        }
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->toDateTime(), c.expected);
        // What the binary reader takes, the writer writes and the XML reader gives back.
        const auto xml = PropertyList::toXml(*read);
        ASSERT_TRUE(xml) << xml.error();
        // valueOr() turns a failed parse into an invalid QVariant, so the failure shows as an
        // unequal value and not as access to a missing result.
        EXPECT_EQ(PropertyList::parse(*xml, QString()).valueOr(QVariant()), *read);
    }

    // QDate has no year 0, so the last day of year -1 is the day before the earliest date allowed.
    for (const QDateTime& outside : { QDateTime(QDate(10000, 1, 1), QTime(0, 0), QTimeZone::utc()),
             QDateTime(QDate(-1, 12, 31), QTime(23, 0), QTimeZone::utc()) }) {
        SCOPED_TRACE(outside.toString().toStdString());
        const auto xml = PropertyList::toXml(QVariantMap { { "when", outside } });
        ASSERT_FALSE(xml);
        EXPECT_EQ(xml.error().code, PropertyList::Unsupported);
    }
    // Another time zone and milliseconds: written as the UTC second, read back as such.
    const QDateTime zoned(QDate(2024, 2, 29), QTime(23, 30, 15, 250), QTimeZone(3600));
    const auto back = PropertyList::parse(*PropertyList::toXml(zoned), QString());
    ASSERT_TRUE(back) << back.error();
    // The zone is one hour ahead of UTC, so 23:30:15.250 becomes 22:30:15 and the 250 milliseconds
    // are dropped.
    EXPECT_EQ(back->toDateTime(), QDateTime(QDate(2024, 2, 29), QTime(22, 30, 15), QTimeZone::utc()));
}

// Equal values, NaN equal to itself.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    // Lists and maps are compared element by element with this same function, so that a NaN deep
    // inside also counts as equal.
    if (a.typeId() == QMetaType::QVariantList && b.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        // The sizes come first because std::equal reads as many elements of y as x has.
        return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), sameValue);
    }
    if (a.typeId() == QMetaType::QVariantMap && b.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        // Iterating a QVariantMap gives its values in key order, so once the keys are equal the
        // values line up in pairs.
        return x.keys() == y.keys() && std::equal(x.begin(), x.end(), y.begin(), sameValue);
    }
    // The type is compared as well, because == alone would let a number come back as another
    // numeric type.
    return a == b && a.typeId() == b.typeId();
}

TEST(PropertyList, WhatIsReadIsWrittenAndReadBackEqual)
{
    // Damaged copies of good files that still read: writing them either fails plainly or gives a file
    // that reads back as the same value.
    QFile binary(dataFile("all_types.bplist"));
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    // Three forms are covered, plus a file of 50 bytes that holds a single date. Eight of those
    // bytes are the date itself, so the damage hits it often and yields many unusual dates.
    const QByteArray samples[] = { binary.readAll(), *PropertyList::toXml(allTypes()), binaryDate(-3e10),
        R"({ a = ( b, "c\n", <0a0b> ); "d" = { e = f; }; })" };
    // The fixed seed repeats the same damage on every run, so a failure can be reproduced. The raw
    // output of std::mt19937 is the same on every platform, which is why it is reduced with % and
    // not passed through a distribution.
    std::mt19937 random(17);
    int written = 0;
    for (const QByteArray& sample : samples) {
        for (int round = 0; round < 3000; ++round) {
            QByteArray damaged = sample;
            // Overwrites one to three bytes and leaves the length as it was, so the copy cannot
            // become empty and the modulus stays above zero.
            for (int e = 1 + int(random() % 3); e > 0; --e)
                damaged[qsizetype(random() % quint32(damaged.size()))] = char(random());
            const auto value = PropertyList::parse(damaged, QStringLiteral("damaged"));
            if (!value)
                continue;
            const auto xml = PropertyList::toFileData(*value);
            if (!xml) {
                EXPECT_EQ(xml.error().code, PropertyList::Unsupported) << xml.error();
                continue;
            }
            ++written;
            // Despite its name, xml may hold the binary form, so it is read with parse(), which
            // detects the format, and not with parseXml().
            const auto again = PropertyList::parse(*xml, QStringLiteral("again"));
            ASSERT_TRUE(again) << again.error() << "\n" << xml->toStdString();
            ASSERT_TRUE(sameValue(*again, *value)) << xml->toStdString();
        }
    }
    // Rounds whose damage cannot be read are skipped, so without this count the test could pass
    // having compared nothing. At most 12000 rounds can count: 3000 for each of four samples.
    EXPECT_GT(written, 1000);
}

TEST(PropertyList, DeepNestingIsAnErrorNotACrash)
{
    // A reader that calls itself for every level without a limit would run out of stack at 100000
    // levels. Both inputs are well formed, so the depth alone is the reason to refuse them.
    const int depth = 100000;
    const QByteArray xml
        = "<plist>" + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth) + "</plist>";
    const QByteArray text = QByteArray("(").repeated(depth) + QByteArray(")").repeated(depth);
    for (const QByteArray& data : { xml, text }) {
        auto value = PropertyList::parse(data, QString());
        ASSERT_FALSE(value);
        EXPECT_TRUE(value.error().message.contains("nesting deeper than")) << value.error();
    }
}

TEST(PropertyList, DamagedCopiesOfGoodFilesNeverCrashTheReaders)
{
    QFile binary(dataFile("all_types.bplist"));
    ASSERT_TRUE(binary.open(QIODevice::ReadOnly));
    const QByteArray samples[] = {
        binary.readAll(),
        *PropertyList::toXml(allTypes()),
        R"({ a = ( b, "c\n", <0a0b> ); "d" = { e = f; }; })",
    };
    std::mt19937 random(20240229);
    for (const QByteArray& sample : samples) {
        for (int round = 0; round < 3000; ++round) {
            QByteArray damaged = sample;
            // One to four edits a round. Unlike the read-back test, this one also cuts copies
            // short and asks no more of the readers than a value or a Malformed error.
            const int edits = 1 + int(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const qsizetype at = qsizetype(random() % quint32(damaged.size()));
                // About one edit in eight truncates. at is below the current size and may be 0,
                // which empties the copy.
                if (random() % 8 == 0)
                    damaged.truncate(at);
                else if (!damaged.isEmpty())
                    damaged[at] = char(random());
                // An empty copy has to end the edits here, as the next one would take a remainder
                // by zero. It is still parsed below.
                if (damaged.isEmpty())
                    break;
            }
            auto value = PropertyList::parse(damaged, QStringLiteral("damaged"));
            if (!value)
                EXPECT_EQ(value.error().code, PropertyList::Malformed) << value.error();
        }
    }
}

TEST(PropertyList, DetectsTheFormatFromTheFirstBytes)
{
    using PropertyList::Format;
    EXPECT_EQ(PropertyList::detectFormat("bplist00..."), Format::Binary);
    // A byte order mark and leading spaces do not hide the XML declaration.
    EXPECT_EQ(PropertyList::detectFormat("\xEF\xBB\xBF  <?xml version=\"1.0\"?>"), Format::Xml);
    EXPECT_EQ(PropertyList::detectFormat("<dict/>"), Format::Xml);
    // Both this and <dict/> start with an angle bracket, and d is a hex digit too, so the first
    // character after the bracket is not enough to tell data from a tag.
    EXPECT_EQ(PropertyList::detectFormat("<0fa3>"), Format::OpenStep);
    EXPECT_EQ(PropertyList::detectFormat("{ a = b; }"), Format::OpenStep);
}

} // namespace
} // namespace qv
