/*
 * Checks objects that describe their fields in a list and get a dictionary form, comparison,
 * hashing, copying and archiving from it. The small classes below return a static field list built
 * on first use, and the tests go from fields to dictionary or archive and back. A field at zero is
 * left out of the dictionary, and setting a dictionary resets the fields it does not name.
 */
#include "foundation/model_object.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cmath>

namespace qv {
namespace {

// The fields cover different value types, as each type has its own rule for zero and for
// conversion.
class Record : public ModelObjectWithIvarEquality {
public:
    const FieldList& fields() const override
    {
        static const FieldList list = withFields<Record>(
            noFields(), {field("_flag", &Record::flag), field("_count", &Record::count), field("_ratio", &Record::ratio),
                         field("_weight", &Record::weight), field("_title", &Record::title),
                         field("_range", &Record::range), field("_origin", &Record::origin),
                         field("_tags", &Record::tags), field("_small", &Record::small)});
        return list;
    }
    signed char flag = 0;
    int count = 0;
    double ratio = 0;
    float weight = 0;
    QString title;
    Range range;
    QPointF origin;
    QStringList tags;
    unsigned char small = 0;
};

// Dropping the underscore from "_x" would give the key "x", which the second field already has.
class Twin : public ModelObjectWithIvarEquality {
public:
    const FieldList& fields() const override
    {
        static const FieldList list = withFields<Twin>(noFields(), {field("_x", &Twin::a), field("x", &Twin::b)});
        return list;
    }
    int a = 0;
    int b = 0;
};

// The field list is the same as its base's, so only the class can make the two unequal.
class Other : public Record {
public:
    const FieldList& fields() const override { return Record::fields(); }
};

TEST(ModelObject, ZeroFieldsAreAbsentAndNegativeZeroIsPresent)
{
    Record r;
    EXPECT_TRUE(r.ivarsDictionaryRepresentation().isEmpty());
    // Negative zero equals zero in a plain comparison, so its sign has to be looked at for it to
    // be kept; the check below reads the sign bit for the same reason.
    r.ratio = -0.0;
    r.flag = 1;
    r.small = 2;
    const QVariantMap d = r.ivarsDictionaryRepresentation();
    // A QVariantMap sorts its keys, so this is alphabetical order and not the order of the field
    // list.
    EXPECT_EQ(d.keys(), (QStringList{QStringLiteral("flag"), QStringLiteral("ratio"), QStringLiteral("small")}));
    EXPECT_TRUE(std::signbit(d.value(QStringLiteral("ratio")).toDouble()));
    // A signed char field is written as a boolean, while the unsigned char one stays a number.
    EXPECT_EQ(d.value(QStringLiteral("flag")).metaType().id(), QMetaType::Bool);
    EXPECT_EQ(d.value(QStringLiteral("small")).toInt(), 2);

    r.title = QStringLiteral("x");
    r.count = 3;
    // The empty dictionary names no field, so the title and the count go back to their defaults
    // with the rest.
    r.setIvarsDictionaryRepresentation({});
    EXPECT_TRUE(r.isEqualByIvars(Record()));
}

TEST(ModelObject, StringsAreCoercedToNumbersAndWrongTypesDropped)
{
    Record r;
    // "42" and "2.5" can be read as numbers. 258 does not fit one byte and leaves 258 - 256 = 2.
    // Text for a point and a map for a string cannot be converted, so these fields hold their
    // defaults.
    r.setIvarsDictionaryRepresentation({{QStringLiteral("count"), QStringLiteral("42")},
                                        {QStringLiteral("weight"), QStringLiteral("2.5")},
                                        {QStringLiteral("small"), 258},
                                        {QStringLiteral("origin"), QStringLiteral("not a point")},
                                        {QStringLiteral("title"), QVariantMap{{QStringLiteral("k"), 1}}}});
    EXPECT_EQ(r.count, 42);
    EXPECT_FLOAT_EQ(r.weight, 2.5f);
    EXPECT_EQ(r.small, 2); // truncated to the field's width
    EXPECT_EQ(r.origin, QPointF());
    EXPECT_TRUE(r.title.isNull());
}

TEST(ModelObject, KeysDropOneUnderscoreUnlessTaken)
{
    EXPECT_EQ(Twin().dictionaryKeys(), (QStringList{QStringLiteral("_x"), QStringLiteral("x")}));
    EXPECT_EQ(Record().dictionaryKeys().first(), QStringLiteral("flag"));
}

TEST(ModelObject, EqualityNeedsTheSameClassAndHashesAgree)
{
    Record a;
    Record b;
    a.title = QStringLiteral("same");
    // The title is joined from two pieces, so it has a buffer of its own and only equal content
    // can make the objects and their hashes agree.
    b.title = QString(QStringLiteral("sa")) + QStringLiteral("me");
    a.range = b.range = Range(3, 4);
    EXPECT_TRUE(a.isEqualByIvars(b));
    EXPECT_EQ(a.hashByIvars(), b.hashByIvars());

    Other o;
    o.title = a.title;
    o.range = a.range;
    EXPECT_FALSE(a.isEqualByIvars(o));

    // 0.0 and -0.0 count as different here, although == calls them equal.
    b.ratio = -0.0;
    EXPECT_FALSE(a.isEqualByIvars(b));
    EXPECT_EQ(Twin().hashByIvars(), Twin().hashByIvars());
}

TEST(ModelObject, CopyIsIndependentAndArchiveRoundTrips)
{
    Record a;
    a.tags = {QStringLiteral("t")};
    a.origin = QPointF(1.5, -2);
    a.range = Range(7, 2);
    a.ratio = 0.25;
    Record copy = a;
    // Appending to the copy's list must leave the first object's list at one entry.
    copy.tags << QStringLiteral("u");
    EXPECT_EQ(a.tags.size(), 1);

    Record back;
    // The round trip has to succeed before the comparison means anything, so a failure ends the
    // test here. Unreadable data is reported by a false result.
    ASSERT_TRUE(back.unarchive(a.archive()));
    EXPECT_TRUE(back.isEqualByIvars(a));
    EXPECT_EQ(back.origin, QPointF(1.5, -2));
    EXPECT_FALSE(back.unarchive("garbage"));
    EXPECT_TRUE(a.descriptionByIvars().contains(QStringLiteral("range = {7, 2};")));
}

} // namespace
} // namespace qv
