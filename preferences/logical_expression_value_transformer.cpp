/*
 * Evaluates the expression of a binding against a table of named values, and turns key paths that
 * carry such an expression into transformers. Once installed, the hook cuts a bind request's key
 * path at its first colon and stores source, path, options and target in a new transformer. A
 * later transformation builds its table from those stored values plus the value passed in, and
 * throws when the text gives no result.
 */
#include "preferences/logical_expression_value_transformer.h"

#include "platform/binding.h"
#include "platform/key_value_coding.h"
#include "preferences/logical_expression.h"

#include <QCoreApplication>

#include <mutex>
#include <stdexcept>

namespace qv {

namespace {
const QString ReverseMarker = QStringLiteral("reverse:");
}

LogicalExpressionValueTransformer::LogicalExpressionValueTransformer(const QString& expression)
    : m_expression(expression)
{
}

QVariantMap LogicalExpressionValueTransformer::valueTable(const QVariant& value) const
{
    // The two objects are held by QPointer, so one that has been destroyed reads as null and its
    // entry drops out of the table.
    QVariantMap values;
    if (m_selfObject)
        values.insert(QStringLiteral("self"), QVariant::fromValue<QObject*>(m_selfObject));
    if (value.isValid())
        values.insert(QStringLiteral("value"), value);
    if (m_object)
        values.insert(QStringLiteral("object"), QVariant::fromValue<QObject*>(m_object));
    if (!m_keyPath.isNull())
        values.insert(QStringLiteral("keyPath"), m_keyPath);
    return values;
}

QVariant LogicalExpressionValueTransformer::evaluateOrThrow(const QString& expression, const QVariantMap& values) const
{
    // An invalid QVariant inside the optional is a nil result and is returned; nullopt is what
    // throws.
    const std::optional<QVariant> result = LogicalExpression::evaluate(expression, values);
    if (!result)
        throw std::runtime_error(QStringLiteral("%1: Could not parse logical expression: %2")
                                     .arg(QLatin1String(className()), expression)
                                     .toStdString());
    return *result;
}

QVariant LogicalExpressionValueTransformer::transformedValue(const QVariant& value) const
{
    return evaluateOrThrow(m_expression, valueTable(value));
}

ReversibleLogicalExpressionValueTransformer::ReversibleLogicalExpressionValueTransformer(const QString& text)
    : LogicalExpressionValueTransformer(text)
{
    const qsizetype marker = text.indexOf(ReverseMarker);
    if (marker < 0)
        return;
    // In "$value == 2, reverse: $value ? 2 : 0" the marker is at 13; skipping the blank and then
    // the comma moves end to 11, which leaves "$value == 2".
    qsizetype end = marker;
    while (end > 0 && text[end - 1].isSpace())
        --end;
    while (end > 0 && text[end - 1] == u',')
        --end;
    m_expression = text.left(end);
    m_reverseExpression = text.mid(marker + ReverseMarker.size());
}

QVariant ReversibleLogicalExpressionValueTransformer::reverseTransformedValue(const QVariant& value) const
{
    // Here "value" is the value flowing back, while "oldValue" is read afresh from the observed
    // object on this call.
    QVariantMap values = valueTable(value);
    if (QObject* observed = object()) {
        const QVariant old = KeyValueCoding::valueForKeyPath(observed, keyPath());
        if (old.isValid())
            values.insert(QStringLiteral("oldValue"), old);
    }
    return evaluateOrThrow(m_reverseExpression, values);
}

void LogicalExpressionValueTransformer::installBindingHook()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Bindings::setBindHook([](BindingRequest& request) {
            // The first colon splits: "count:$value ? 2 : 0" gives the path "count" and leaves the
            // later colon in the expression.
            const qsizetype colon = request.keyPath.indexOf(u':');
            if (colon < 0)
                return;
            const QString expression = request.keyPath.mid(colon + 1);
            QString keyPath = request.keyPath.left(colon);
            std::shared_ptr<LogicalExpressionValueTransformer> transformer;
            if (expression.contains(ReverseMarker))
                transformer = std::make_shared<ReversibleLogicalExpressionValueTransformer>(expression);
            else
                transformer = std::make_shared<LogicalExpressionValueTransformer>(expression);
            // This must precede setObject() and setKeyPath(), so that "object" is the replaced
            // source. The cleared path is a null string, so valueTable() adds no "keyPath".
            if (request.source && request.source == QCoreApplication::instance()
                && keyPath.startsWith(QLatin1String("$self."))) {
                request.source = KeyValueCoding::objectFromVariant(
                    KeyValueCoding::valueForKey(QVariant::fromValue(request.target), keyPath.mid(6)));
                keyPath.clear();
            }
            transformer->setObject(request.source);
            transformer->setKeyPath(keyPath);
            // The transformer gets the options before the transformer name is taken out of the
            // request.
            transformer->setBindingOptions(request.options);
            transformer->setSelfObject(request.target);
            request.options.remove(Bindings::ValueTransformerNameOption);
            request.keyPath = keyPath;
            request.transformer = std::move(transformer);
        });
    });
}

} // namespace qv
