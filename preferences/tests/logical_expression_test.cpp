/*
 * Checks the small expression language, the value transformers built on it and the hook that lets
 * a binding carry an expression. The first tests turn each result into a short tagged text, so a
 * failure, a nil result and the type of a number can be told apart in one comparison. The
 * transformer tests run an expression forwards and its reverse backwards. The last test joins
 * these in live bindings, where a change of mode reaches a view property through the expression
 * and a change of that property comes back through the reverse.
 */
#include "platform/binding.h"
#include "preferences/logical_expression.h"
#include "preferences/logical_expression_value_transformer.h"

#include <QCoreApplication>
#include <QObject>

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

// What an evaluation gives, as text: "fail", "nil", "i:<n>", "d:<x>" or "s:<text>".
QString evaluated(const char* text, const QVariant& value = QVariant())
{
    QVariantMap values;
    // An invalid value leaves "value" out of the map, which is how the table covers an unset
    // $value: !$value then gives 1.
    if (value.isValid())
        values.insert(QStringLiteral("value"), value);
    const std::optional<QVariant> result = LogicalExpression::evaluate(QString::fromUtf8(text), values);
    // An empty optional means failure, while an optional holding an invalid QVariant means nil.
    // The two must stay apart: "1 +" fails, but an empty text gives nil.
    if (!result)
        return QStringLiteral("fail");
    if (!result->isValid())
        return QStringLiteral("nil");
    switch (result->metaType().id()) {
    case QMetaType::Double:
        return QStringLiteral("d:") + QString::number(result->toDouble());
    case QMetaType::QString:
        return QStringLiteral("s:") + result->toString();
    // Other types print as integers, so a boolean true would read "i:1" as well.
    default:
        return QStringLiteral("i:") + QString::number(result->toLongLong());
    }
}

TEST(LogicalExpression, EvaluatesTheTable)
{
    // Some rows are easy to break in a parser change. Spaces count: with 7, "$value % 2" gives 1
    // but "$value%2" gives nil. "1 *" gives 1 while "1 +" fails, and !0 is accepted after * but
    // not after +. Integer division cuts towards zero, so 7 / 2 is 3 and -7 % 2 is -1.
    struct Case {
        const char* text;
        QVariant value;
        const char* expected;
    } const cases[] = {
        { "1 + 2 * 3", {}, "i:9" },
        { "$value > 1 && $value < 5", 3, "i:1" },
        { "$value > 1 && $value < 5", 7, "i:0" },
        { "2 > 1 ? 10 : 20", {}, "i:10" },
        { "0 ? 1 :2", {}, "i:2" },
        { "YES ?: 3", {}, "i:1" },
        { "NO ?: 3", {}, "i:3" },
        { "$value % 2", 7, "i:1" },
        { "$value%2", 7, "nil" },
        { "!$value", {}, "i:1" },
        { "!$value", 5, "i:0" },
        { "2 * !0", {}, "i:2" },
        { "1 + !0", {}, "fail" },
        { "~0", {}, "i:-1" },
        { "~1.5", {}, "fail" },
        { "0x10", {}, "i:16" },
        { "1.5 + 1", {}, "d:2.5" },
        { "2f * 2", {}, "d:4" },
        { "7 / 2", {}, "i:3" },
        { "-7 % 2", {}, "i:-1" },
        { "1 - -2", {}, "i:3" },
        { "1 << 4", {}, "i:16" },
        { "nil == 0", {}, "i:0" },
        { "nil + 1", {}, "i:1" },
        { "0.5 && 1", {}, "i:0" },
        { "1 *", {}, "i:1" },
        { "1 +", {}, "fail" },
        { "", {}, "nil" },
        { "\"abc\" == @\"abc\"", {}, "i:1" },
        { "\"abc\" > 1", {}, "fail" },
        { "\"a\\\"b\"", {}, "s:a\"b" },
        { "(1 + 2) * 3", {}, "i:9" },
        { "(1 + 2", {}, "fail" },
        { "\"open", {}, "fail" },
        { "0x", {}, "fail" },
        { "1 ? 2", {}, "fail" },
        { "foo", {}, "fail" },
        { "2 * -3", {}, "i:-6" },
        { "$value == -1", -1, "i:1" },
        { "[nil doSomething: 1, 2]", {}, "nil" },
        { "[NSApp terminate: nil]", {}, "fail" },
        { "[nil do: (1 +]", {}, "fail" },
        { "[nil #]", {}, "fail" },
        { "1 / 0", {}, "fail" },
        { "1 % 0", {}, "fail" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(evaluated(c.text, c.value), QString::fromLatin1(c.expected));
    }
}

TEST(LogicalExpression, SmallestIntegerByMinusOneDoesNotCrash)
{
    const qint64 smallest = std::numeric_limits<qint64>::min();
    // The true quotient, 2^63, is one more than a qint64 can hold, and C++ leaves that division
    // undefined. The expected answer is the dividend itself.
    EXPECT_EQ(evaluated("$value / -1", smallest), QStringLiteral("i:%1").arg(smallest));
    EXPECT_EQ(evaluated("$value % -1", smallest), "i:0");
    EXPECT_EQ(evaluated("$value * 2", smallest), "i:0"); // wraps
}

TEST(LogicalExpressionValueTransformer, SplitsReverseExpressionAndReportsFailures)
{
    // The text splits at ", reverse:", and the space after that colon stays in the reverse part.
    // Forwards, 2 == 2 gives 1; backwards, 1 picks 2 and 0 picks 0.
    ReversibleLogicalExpressionValueTransformer transformer(QStringLiteral("$value == 2, reverse: $value ? 2 : 0"));
    EXPECT_EQ(transformer.expression(), "$value == 2");
    EXPECT_EQ(transformer.reverseExpression(), " $value ? 2 : 0");
    EXPECT_EQ(transformer.transformedValue(2).toLongLong(), 1);
    EXPECT_EQ(transformer.reverseTransformedValue(1).toLongLong(), 2);
    EXPECT_EQ(transformer.reverseTransformedValue(0).toLongLong(), 0);

    // A bad expression is accepted here and reported on use, with its text in the message.
    LogicalExpressionValueTransformer broken(QStringLiteral("1 +"));
    try {
        broken.transformedValue(1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "LogicalExpressionValueTransformer: Could not parse logical expression: 1 +");
    }
}

// Q_OBJECT in a source file needs the generated moc output, hence the include at the end.
class Model : public QObject {
    Q_OBJECT
    Q_PROPERTY(int mode READ mode WRITE setMode NOTIFY modeChanged)
public:
    int mode() const { return m_mode; }
    void setMode(int mode)
    {
        // Signals only a real change, so a value that comes back unchanged through a two-way
        // binding ends here.
        if (mode != m_mode) {
            m_mode = mode;
            Q_EMIT modeChanged();
        }
    }
Q_SIGNALS:
    void modeChanged();

private:
    int m_mode = 0;
};

TEST(LogicalExpressionValueTransformer, BindingHookMakesTwoWayExpressionBindings)
{
    // Comes before the binds, because the hook is what splits a key path at its colon into path
    // and expression.
    LogicalExpressionValueTransformer::installBindingHook();
    Model model;
    QObject view;
    view.setProperty("checked", false);
    Bindings::bind(
        &view, QStringLiteral("checked"), &model, QStringLiteral("mode:$value == 2, reverse: $value ? 2 : 0"));
    EXPECT_EQ(Bindings::infoForBinding(&view, QStringLiteral("checked"))->keyPath, "mode");
    // The bind itself delivers a first value: mode is 0, and 0 == 2 gives 0.
    EXPECT_EQ(view.property("checked").toLongLong(), 0);
    model.setMode(2);
    EXPECT_EQ(view.property("checked").toLongLong(), 1);
    view.setProperty("checked", 0);
    EXPECT_EQ(model.mode(), 0);
    // The reverse expression turns 1 into 2, and the checks below rely on mode staying 2.
    view.setProperty("checked", 1);
    EXPECT_EQ(model.mode(), 2);

    // A key path without ":" binds as requested, without a transformer.
    QObject plain;
    Bindings::bind(&plain, QStringLiteral("text"), &model, QStringLiteral("mode"));
    EXPECT_EQ(Bindings::infoForBinding(&plain, QStringLiteral("text"))->transformer, nullptr);
    EXPECT_EQ(plain.property("text").toInt(), 2);

    // "$self.outlet1" on the application object: the receiver's outlet becomes the observed object.
    QObject field;
    field.setProperty("outlet1", QVariant::fromValue<QObject*>(&model));
    Bindings::bind(&field, QStringLiteral("enabled"), QCoreApplication::instance(),
        QStringLiteral("$self.outlet1:$object.mode == 2"));
    // The info names the model, not the application passed to bind. In the expression $object is
    // that model, so 2 == 2 gives 1.
    EXPECT_EQ(Bindings::infoForBinding(&field, QStringLiteral("enabled"))->source, &model);
    EXPECT_EQ(field.property("enabled").toLongLong(), 1);
}

} // namespace
} // namespace qv

#include "logical_expression_test.moc"
