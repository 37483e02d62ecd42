/*
 * Reads and writes one language's settings as a key-to-variant map, with typed getters that check
 * the stored type before converting. A value of the wrong type therefore reads like a missing key.
 * The UUID check at the end is independent of the map.
 */
#include "languages/language_definition.h"

#include "platform/property_list.h"

namespace qv {

void LanguageDefinition::setValue(const QString& key, const QVariant& value)
{
    if (value.isValid())
        m_values.insert(key, value);
    else
        m_values.remove(key);
}

QString LanguageDefinition::stringValue(const QString& key) const
{
    const QVariant value = m_values.value(key);
    // Without the type check, toString would turn a stored number 4 into "4"; here it reads as
    // empty.
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

bool LanguageDefinition::boolValue(const QString& key) const
{
    const QVariant value = m_values.value(key);
    return PropertyList::isNumber(value) ? value.toBool() : false;
}

qint64 LanguageDefinition::integerValue(const QString& key) const
{
    const QVariant value = m_values.value(key);
    return PropertyList::isNumber(value) ? value.toLongLong() : 0;
}

QStringList LanguageDefinition::fileExtensions() const
{
    QStringList extensions;
    for (const QVariant& item : arrayValue(LanguageKey::FileExtensions)) {
        if (item.typeId() == QMetaType::QString && !item.toString().isEmpty())
            extensions << item.toString();
    }
    return extensions;
}

bool isCanonicalUUID(const QString& text)
{
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const bool hex = (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        // Dashes must stand at exactly these four offsets: 8, then 8+1+4 = 13, 18 and 23, leaving
        // 32 hexadecimal digits.
        if (dash ? c != u'-' : !hex)
            return false;
    }
    return true;
}

} // namespace qv
