#pragma once

#include <QString>
#include <QVariantList>

namespace qv {

// Reads CheckStyle XML (a "file" element per checked file holding "error" elements) into diagnostic
// records in document order: file, message, messageID (the "source"), a one-based line and a column
// counted in Unicode scalar values, and the type by "severity" ("warning" 6, "info" 7, anything else 5).
// An "error" outside a "file" gives nothing. When the XML is broken, a configuration record follows the
// records read before the fault.
class CheckStyleParser {
public:
    QVariantList parseOutput(const QString& text);

    static inline const QString InvalidXMLMessage = QStringLiteral(
        "Quorvel: Invalid CheckStyle XML while parsing output from diagnostic. Check the diagnostics "
        "configuration and try again.");
};

} // namespace qv
