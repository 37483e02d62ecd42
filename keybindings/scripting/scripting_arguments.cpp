/*
 * Turns the loosely typed arguments of scripting commands into names, text and 64-bit integers.
 * Unsuitable values give an empty or zero result instead of an error: stringName refuses anything
 * but a string, while description and integerValue convert what they can. The functions keep no
 * state between calls.
 */
#include "keybindings/scripting/scripting_arguments.h"

#include "platform/property_list.h"

#include <cmath>
#include <limits>

namespace qv::scripting {

std::optional<QString> stringName(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

QString description(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return {};
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    if (PropertyList::isNumber(value)) {
        const double d = value.toDouble();
        // 17 significant digits let a double be read back unchanged, so 0.1 comes out as
        // 0.10000000000000001.
        if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
            return QString::number(d, 'g', 17);
        return value.toString();
    }
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return value.toString();
}

QString anyName(const QVariant& value)
{
    return description(value);
}

bool hasIntegerValue(const QVariant& value)
{
    return PropertyList::isNumber(value) || value.typeId() == QMetaType::QString;
}

qint64 integerValue(const QVariant& value)
{
    constexpr qint64 Max = std::numeric_limits<qint64>::max();
    constexpr qint64 Min = std::numeric_limits<qint64>::min();
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? 1 : 0;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        const double d = std::trunc(value.toDouble());
        if (std::isnan(d))
            return 0;
        // The constant is 2^63, just past the signed range; casting it or anything larger would be
        // undefined, so both ends are cut off before the cast.
        if (d >= 9.2233720368547758e18)
            return Max;
        if (d <= -9.2233720368547758e18)
            return Min;
        return qint64(d);
    }
    if (value.typeId() == QMetaType::ULongLong || value.typeId() == QMetaType::ULong) {
        const quint64 u = value.toULongLong();
        return u > quint64(Max) ? Max : qint64(u);
    }
    if (PropertyList::isNumber(value))
        return value.toLongLong();
    if (value.typeId() != QMetaType::QString)
        return 0;
    const QString s = value.toString();
    qsizetype i = 0;
    while (i < s.size() && s.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < s.size() && (s.at(i) == u'+' || s.at(i) == u'-'))
        negative = s.at(i++) == u'-';
    quint64 magnitude = 0;
    bool overflow = false;
    for (; i < s.size() && s.at(i) >= u'0' && s.at(i) <= u'9'; ++i) {
        const unsigned digit = s.at(i).unicode() - u'0';
        // The magnitude may reach 2^63, one more than Max, so that the digits of Min still fit.
        // Testing before the multiplication keeps the product from wrapping.
        if (magnitude > (quint64(Max) + 1 - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    // A magnitude of exactly 2^63 also takes the Min branch, because it has no positive signed
    // form to negate.
    if (negative)
        return overflow || magnitude > quint64(Max) ? Min : -qint64(magnitude);
    return overflow || magnitude > quint64(Max) ? Max : qint64(magnitude);
}

} // namespace qv::scripting
