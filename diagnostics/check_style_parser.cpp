#include "diagnostics/check_style_parser.h"

#include <QVariantMap>
#include <QXmlStreamReader>

#include <optional>

namespace qv {

namespace {

// The value's leading digits; 0 when it has none.
qulonglong leadingNumber(QStringView value)
{
    // isDigit() also accepts digits of other scripts; the test against 128 keeps to ASCII. "12px"
    // gives 12, and a number too large for 64 bits gives 0.
    qsizetype digits = 0;
    while (digits < value.size() && value.at(digits).isDigit() && value.at(digits).unicode() < 128)
        ++digits;
    return value.first(digits).toULongLong();
}

} // namespace

QVariantList CheckStyleParser::parseOutput(const QString& text)
{
    QVariantList result;
    QXmlStreamReader reader(text.toUtf8());
    std::optional<QString> file;
    // atEnd() is also true once the reader has met a fault, so broken XML ends the loop and is
    // reported after it.
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            const QXmlStreamAttributes attributes = reader.attributes();
            if (reader.name() == QLatin1String("file")) {
                // A "file" without a name still counts as open, with an empty path.
                file = attributes.value(QLatin1String("name")).toString();
            } else if (reader.name() == QLatin1String("error") && file) {
                const QStringView severity = attributes.value(QLatin1String("severity"));
                // A missing line or column attribute reads as an empty value and is stored as 0.
                QVariantMap record { { QStringLiteral("file"), *file },
                    { QStringLiteral("message"), attributes.value(QLatin1String("message")).toString() },
                    { QStringLiteral("location"),
                        QVariantMap { { QStringLiteral("line"), leadingNumber(attributes.value(QLatin1String("line"))) },
                            { QStringLiteral("column"), leadingNumber(attributes.value(QLatin1String("column"))) },
                            { QStringLiteral("unicodeOffsets"), true } } },
                    { QStringLiteral("type"),
                        severity == QLatin1String("warning") ? 6
                            : severity == QLatin1String("info") ? 7
                                                                : 5 } };
                const QString source = attributes.value(QLatin1String("source")).toString();
                if (!source.isEmpty())
                    record.insert(QStringLiteral("messageID"), source);
                result.append(record);
            }
        } else if (reader.isEndElement() && reader.name() == QLatin1String("file")) {
            file.reset();
        }
    }
    if (reader.hasError())
        result.append(QVariantMap { { QStringLiteral("message"), InvalidXMLMessage }, { QStringLiteral("type"), 8 } });
    return result;
}

} // namespace qv
