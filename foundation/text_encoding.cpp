#include "foundation/text_encoding.h"

#include <unicode/ucnv.h>

namespace qv {

std::optional<TextEncoding> TextEncoding::named(const QString& name)
{
    const QByteArray bytes = name.trimmed().toLatin1();
    if (bytes.isEmpty())
        return std::nullopt; // ICU would take an empty name for the system's encoding
    if (auto encoding = QStringConverter::encodingForName(bytes.constData());
        encoding && *encoding != QStringConverter::System)
        return TextEncoding(*encoding);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(bytes.constData(), &status);
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    TextEncoding result;
    result.m_icuName = ucnv_getName(converter, &status);
    ucnv_close(converter);
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
}

} // namespace qv
