/*
 * Turns breakpoints and diagnostics settings into property-list bytes for a file's extended
 * attributes and back, and reads such attributes. Reading takes two steps: readAttribute fetches
 * the bytes within the size limit, then a decoder makes text, breakpoints or settings of them. The
 * two property-list decoders give nothing when the bytes do not parse or the top-level type is
 * wrong, which keeps a damaged value apart from an empty one.
 */
#include "documents/detail/document_attribute_values.h"

#include "documents/document.h"
#include "foundation/text_encoding.h"
#include "platform/extended_attributes.h"
#include "platform/property_list.h"

#include <QVariantList>
#include <QVariantMap>

namespace qv::detail {

namespace {
const QString LineKey = QStringLiteral("line");
const QString TemporaryKey = QStringLiteral("temporary");
const QString DisabledKey = QStringLiteral("disabled");
const QString IgnoredKey = QStringLiteral("ignored");
} // namespace

std::optional<QByteArray> readAttribute(const QString& name, const QString& path)
{
    auto value = extendedAttribute(name, path);
    // A value of exactly MaximumAttributeSize bytes still passes; one byte more counts as missing.
    if (!value || value->size() > Document::MaximumAttributeSize)
        return std::nullopt;
    return *value;
}

std::optional<QString> textOfAttribute(const QByteArray& value)
{
    return TextEncoding::utf8().decode(value);
}

std::optional<QString> readTextAttribute(const QString& name, const QString& path)
{
    auto value = readAttribute(name, path);
    return value ? textOfAttribute(*value) : std::nullopt;
}

QByteArray attributeValueOfBreakpoints(const QList<DocumentEditorInterface::Breakpoint>& breakpoints)
{
    QVariantList list;
    // The flag goes out as the integer 0 or 1; the reader takes any non-zero number as true.
    for (const auto& breakpoint : breakpoints)
        list.append(QVariantMap { { LineKey, breakpoint.line }, { TemporaryKey, qint64(breakpoint.temporary) } });
    return PropertyList::toXml(list).valueOr(QByteArray());
}

std::optional<QList<DocumentEditorInterface::Breakpoint>> breakpointsFromAttribute(const QByteArray& value)
{
    auto parsed = PropertyList::parse(value);
    if (!parsed || parsed->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    QList<DocumentEditorInterface::Breakpoint> breakpoints;
    for (const QVariant& entry : parsed->toList()) {
        const QVariantMap fields = entry.toMap();
        bool ok = false;
        const qint64 line = fields.value(LineKey).toLongLong(&ok);
        if (!ok || line <= 0)
            continue;
        breakpoints.append({ line, fields.value(TemporaryKey).toLongLong() != 0 });
    }
    return breakpoints;
}

std::optional<QByteArray> attributeValueOfDiagnostics(const DiagnosticsSettings& settings)
{
    QVariantMap map;
    // A key is written only for a set value, so unset and set-but-empty stay different after a
    // round trip.
    if (settings.disabled)
        map.insert(DisabledKey, *settings.disabled);
    if (settings.ignored)
        map.insert(IgnoredKey, *settings.ignored);
    auto bytes = PropertyList::toXml(map);
    return bytes ? std::optional(*bytes) : std::nullopt;
}

std::optional<DiagnosticsSettings> diagnosticsFromAttribute(const QByteArray& value)
{
    auto parsed = PropertyList::parse(value);
    if (!parsed || parsed->typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = parsed->toMap();
    DiagnosticsSettings settings;
    if (map.contains(IgnoredKey))
        settings.ignored = map.value(IgnoredKey).toString();
    if (map.contains(DisabledKey))
        settings.disabled = map.value(DisabledKey).toStringList();
    return settings;
}

} // namespace qv::detail
