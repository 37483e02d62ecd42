#include "docs/lookup_template.h"

#include <QMetaType>
#include <QUrl>

namespace qv {

namespace {

QString encodedValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        // The characters a URL query allows as they are, less those that separate its parameters.
        static const QByteArray allowed = QByteArrayLiteral("!$'()*,-./:;?@_~");
        return QString::fromLatin1(QUrl::toPercentEncoding(value.toString(), allowed));
    }
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return value.toString();
}

} // namespace

QString fillLookupTemplate(const QString& urlTemplate, const QVariantMap& context)
{
    QString filled = urlTemplate;
    for (auto it = context.begin(); it != context.end(); ++it) {
        const int type = it.value().typeId();
        if (type == QMetaType::QVariantMap || type == QMetaType::QVariantHash || type == QMetaType::QVariantList)
            continue;
        filled.replace(QLatin1Char('{') + it.key() + QLatin1Char('}'), encodedValue(it.value()));
    }
    // What no context key filled goes.
    QString result;
    result.reserve(filled.size());
    for (qsizetype i = 0; i < filled.size(); ++i) {
        if (filled[i] == u'{') {
            const qsizetype close = filled.indexOf(u'}', i + 1);
            if (close >= 0) {
                i = close;
                continue;
            }
        }
        result += filled[i];
    }
    return result;
}

QVariantMap cleanedCompletionObject(const QVariantMap& completion)
{
    QVariantMap cleaned;
    for (auto it = completion.begin(); it != completion.end(); ++it) {
        if (it.key().startsWith(u'_') || it.value().typeId() != QMetaType::QString)
            continue;
        if (it.key() == QLatin1String("rank") || it.key() == QLatin1String("stringRangesInDisplay")
            || it.key() == QLatin1String("extraCompletionRangeLength"))
            continue;
        cleaned.insert(it.key(), it.value());
    }
    return cleaned;
}

} // namespace qv
