#pragma once

#include "documents/document_editor_interface.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace qv::detail {

// The value of a file's attribute; nothing when it is missing, unreadable or above the size limit.
std::optional<QByteArray> readAttribute(const QString& name, const QString& path);
// The value as UTF-8 text; nothing also when it is not valid UTF-8.
std::optional<QString> readTextAttribute(const QString& name, const QString& path);
std::optional<QString> textOfAttribute(const QByteArray& value);

// Breakpoints are stored as a property list: an array of {line, temporary} dictionaries.
QByteArray attributeValueOfBreakpoints(const QList<DocumentEditorInterface::Breakpoint>& breakpoints);
std::optional<QList<DocumentEditorInterface::Breakpoint>> breakpointsFromAttribute(const QByteArray& value);

// Diagnostics settings are stored as a property list: a dictionary with "disabled" (linter uuids) and
// "ignored" (message patterns, one per line), each only when set.
struct DiagnosticsSettings {
    std::optional<QString> ignored;
    std::optional<QStringList> disabled;
};
// Nothing when the value cannot be formed.
std::optional<QByteArray> attributeValueOfDiagnostics(const DiagnosticsSettings& settings);
std::optional<DiagnosticsSettings> diagnosticsFromAttribute(const QByteArray& value);

} // namespace qv::detail
