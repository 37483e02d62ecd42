#include "platform/property_list.h"

#include <QDateTime>
#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

QString dataFile(const char* name)
{
    return QStringLiteral(QV_TEST_DATA_DIR "/") + QLatin1String(name);
}

QVariant allTypes()
{
    return QVariantMap{
        {"string", QStringLiteral("a < b & \"c\"")},
        {"unicode", QString(QStringLiteral("caf\u00e9 \u2192 ") + QString::fromUcs4(U"\U0001F600", 1))},
        {"empty", QString()},
        {"integer", qint64(-9007199254740993)},
        {"unsigned", quint64(std::numeric_limits<quint64>::max())},
        {"real", 0.1},
        {"infinity", std::numeric_limits<double>::infinity()},
        {"yes", true},
        {"no", false},
        {"date", QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), Qt::UTC)},
        {"data", QByteArray("\x00\x01\xfe\xff", 4)},
        {"array", QVariantList{qint64(1), QStringLiteral("two"), QVariantList{}, QVariantMap{}}},
        {"nested", QVariantMap{{"inner", QVariantMap{{"deep", QVariantList{QStringLiteral("x")}}}}}},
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
}

TEST(PropertyList, NotANumberRoundTrips)
{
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
    auto failed = PropertyList::writeFile(QVariantMap{{"bad", QVariant::fromValue(QPoint(1, 2))}}, path);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, PropertyList::Unsupported);
    EXPECT_TRUE(failed.error().message.contains("root.bad"));
    EXPECT_EQ(*PropertyList::readFile(path), allTypes());

    auto missing = PropertyList::readFile(dir.filePath("missing.plist"));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, PropertyList::ReadFailed);
}

TEST(PropertyList, RefusesTextThatXmlCannotCarry)
{
    auto xml = PropertyList::toXml(QVariantMap{{"k", QStringLiteral("bell\x07")}});
    ASSERT_FALSE(xml);
    EXPECT_EQ(xml.error().code, PropertyList::Unsupported);
    EXPECT_FALSE(PropertyList::isPropertyListValue(QVariant::fromValue(QPoint())));
    EXPECT_TRUE(PropertyList::isPropertyListValue(allTypes()));
}

TEST(PropertyList, ReadsBinaryWrittenByAnotherImplementation)
{
    // tests/data/make_binary_plist.py wrote this file with python's plistlib.
    auto value = PropertyList::readFile(dataFile("all_types.bplist"));
    ASSERT_TRUE(value) << value.error();
    const QVariantMap expected{
        {"string", QStringLiteral("plain")},
        {"unicode", QString(QStringLiteral("caf\u00e9 \u2192 ") + QString::fromUcs4(U"\U0001F600", 1))},
        {"empty", QString()},
        {"small", qint64(7)},
        {"negative", qint64(-42)},
        {"large", qint64(1) << 40},
        {"real", 2.5},
        {"yes", true},
        {"no", false},
        {"date", QDateTime(QDate(2024, 2, 29), QTime(13, 45, 30), Qt::UTC)},
        {"data", QByteArray("\x00\x01\x02\xfe\xff", 5)},
        {"array", QVariantList{qint64(1), QStringLiteral("two"), QVariantList{3.0}, QVariantMap{}}},
        {"nested", QVariantMap{{"inner", QVariantMap{{"deep", QVariantList{QStringLiteral("x")}}}}}},
        {"emptyArray", QVariantList{}},
    };
    EXPECT_EQ(*value, QVariant(expected));
}

TEST(PropertyList, ReadsTheOlderTextForm)
{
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
    const QVariantMap expected{
        {"^a", QStringLiteral("moveToBeginningOfLine:")},
        {QString(QStringLiteral("~") + QChar(0xF702)),
         QVariantList{QStringLiteral("moveWordLeft:"),
                      QVariantList{QStringLiteral("nested"), QStringLiteral("quoted \"word\"\n")}}},
        {"bare_key.1", QVariantMap{{"inner", QByteArray("\x0f\xa3\x7b")}, {"empty", QVariantList{}}}},
        {"single", QStringLiteral("tab\tand octal A")},
    };
    EXPECT_EQ(*value, QVariant(expected));
}

TEST(PropertyList, ReadsATopLevelListOfEntriesAsADictionary)
{
    auto value = PropertyList::parse("a = b;\n\"c d\" = (1, 2,);\n", QString());
    ASSERT_TRUE(value) << value.error();
    EXPECT_EQ(*value, QVariant(QVariantMap{{"a", "b"}, {"c d", QVariantList{"1", "2"}}}));
}

TEST(PropertyList, MalformedInputGivesErrorsWithPositions)
{
    struct Case {
        const char* name;
        QByteArray data;
        const char* message;
    };
    const Case cases[] = {
        {"xml key without value", "<plist version=\"1.0\">\n<dict>\n  <key>a</key>\n</dict>\n</plist>\n",
         "src:4:7: <key>a</key> without a value"},
        {"xml bad integer", "<plist>\n<integer>12x</integer>\n</plist>", "src:2:22: bad integer \"12x\""},
        {"xml unclosed tag", "<plist>\n<array>\n<string>a</string>\n</plist>", "src:4:"},
        {"xml unknown tag", "<plist><array><float>1</float></array></plist>", "unknown element <float>"},
        {"text missing semicolon", "{\n  a = b;\n  c = d\n}\n", "src:4:1: expected ';' after a dictionary value"},
        {"text unterminated string", "( a,\n \"open )", "src:2:2: unterminated string"},
        {"text odd data", "<0a1>", "src:1:5: odd number of hex digits"},
        {"text trailing garbage", "{ a = b; } }", "src:1:12: unexpected '}'"},
        {"binary truncated", QByteArray("bplist00\x08", 9), "src: byte 0: not a binary property list"},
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
        offsets.append(char(out.size()));
        out.append(object);
    }
    const qint64 tableOffset = out.size();
    out.append(offsets);
    QByteArray trailer(32, '\0');
    trailer[6] = 1;
    trailer[7] = 1;
    const quint64 count = countOverride ? countOverride : quint64(objects.size());
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char(count >> (56 - 8 * i));
        trailer[24 + i] = char(quint64(tableOffset) >> (56 - 8 * i));
    }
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
    const Case cases[] = {
        {"array containing itself", binaryPlist({QByteArray("\xA1\x00", 2)}), "contains itself"},
        {"two arrays containing each other", binaryPlist({QByteArray("\xA1\x01", 2), QByteArray("\xA1\x00", 2)}),
         "contains itself"},
        {"reference past the objects", binaryPlist({QByteArray("\xA1\x05", 2)}), "out of range"},
        {"huge string length", binaryPlist({QByteArray("\x5F\x13\x7f\xff\xff\xff\xff\xff\xff\xff", 10)}),
         "out of bounds"},
        {"huge array count", binaryPlist({QByteArray("\xAF\x12\x7f\xff\xff\xff", 6)}), "out of bounds"},
        {"huge object count", binaryPlist({QByteArray("\x09", 1)}, 0, quint64(1) << 60), "bad object count"},
        {"top object out of range", binaryPlist({QByteArray("\x09", 1)}, 3), "top object 3 out of range"},
        {"dictionary with a number key", binaryPlist({QByteArray("\xD1\x01\x01", 3), QByteArray("\x10\x01", 2)}),
         "key is not a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto value = PropertyList::parseBinary(c.data, QStringLiteral("evil"));
        ASSERT_FALSE(value);
        EXPECT_EQ(value.error().code, PropertyList::Malformed);
        EXPECT_TRUE(value.error().message.startsWith("evil: byte ")) << value.error();
        EXPECT_TRUE(value.error().message.contains(QLatin1String(c.message))) << value.error();
    }

    // Shared references are fine: the same array twice is read, not refused as a cycle.
    auto shared = PropertyList::parseBinary(
        binaryPlist({QByteArray("\xA2\x01\x01", 3), QByteArray("\xA1\x02", 2), QByteArray("\x09", 1)}), QString());
    ASSERT_TRUE(shared) << shared.error();
    EXPECT_EQ(*shared, QVariant(QVariantList{QVariantList{true}, QVariantList{true}}));
}

TEST(PropertyList, DeepNestingIsAnErrorNotACrash)
{
    const int depth = 100000;
    const QByteArray xml = "<plist>" + QByteArray("<array>").repeated(depth) + QByteArray("</array>").repeated(depth)
        + "</plist>";
    const QByteArray text = QByteArray("(").repeated(depth) + QByteArray(")").repeated(depth);
    for (const QByteArray& data : {xml, text}) {
        auto value = PropertyList::parse(data, QString());
        ASSERT_FALSE(value);
        EXPECT_TRUE(value.error().message.contains("nesting deeper than")) << value.error();
    }
}

TEST(PropertyList, DetectsTheFormatFromTheFirstBytes)
{
    using PropertyList::Format;
    EXPECT_EQ(PropertyList::detectFormat("bplist00..."), Format::Binary);
    EXPECT_EQ(PropertyList::detectFormat("\xEF\xBB\xBF  <?xml version=\"1.0\"?>"), Format::Xml);
    EXPECT_EQ(PropertyList::detectFormat("<dict/>"), Format::Xml);
    EXPECT_EQ(PropertyList::detectFormat("<0fa3>"), Format::OpenStep);
    EXPECT_EQ(PropertyList::detectFormat("{ a = b; }"), Format::OpenStep);
}

} // namespace
} // namespace qv
