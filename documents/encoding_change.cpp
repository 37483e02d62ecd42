#include "documents/encoding_change.h"

namespace qv {

namespace {

bool isNonEmpty(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

} // namespace

EncodingChange EncodingChange::make(const QString& text, const TextEncoding& current, const TextEncoding& chosen)
{
    EncodingChange change;
    // Bytes that are no text in the chosen encoding read as an empty text (which offers nothing to take
    // but still differs from the text).
    if (const std::optional<QByteArray> bytes = current.encode(text)) {
        const std::optional<QString> read = chosen.decode(*bytes);
        change.reinterpreted = read && chosen.canEncode(*read) ? *read : QString();
    }
    // A lossy conversion would put substitutes in place of what the encoding lacks: such a text
    // counts as not convertible.
    if (const std::optional<QByteArray> bytes = chosen.encode(text))
        change.converted = chosen.decode(*bytes);
    return change;
}

EncodingChange::Outcome EncodingChange::outcome(const QString& text) const
{
    if (!isNonEmpty(reinterpreted) && !isNonEmpty(converted))
        return Outcome::CannotApply;
    if ((!reinterpreted || *reinterpreted == text) && (!converted || *converted == text))
        return Outcome::SetEncoding;
    return Outcome::Ask;
}

QStringList EncodingChange::buttons() const
{
    QStringList buttons { isNonEmpty(converted) ? QStringLiteral("Convert") : QStringLiteral("Reinterpret"),
        QStringLiteral("Cancel") };
    if (isNonEmpty(converted) && isNonEmpty(reinterpreted))
        buttons.append(QStringLiteral("Reinterpret"));
    return buttons;
}

std::optional<QString> EncodingChange::textForButton(int index) const
{
    if (index == 0)
        return isNonEmpty(converted) ? converted : reinterpreted;
    if (index == 2 && isNonEmpty(converted) && isNonEmpty(reinterpreted))
        return reinterpreted;
    return std::nullopt;
}

} // namespace qv
