#pragma once

#include <QString>

namespace qv {

class DocumentController;
class WindowController;
class WindowRegistry;

// Opens the file as a shown document. With a window, a file not yet open becomes a tab of that window
// (one open elsewhere comes forward there); without one, the registry places it. Errors are shown.
void openDocumentInWindow(
    DocumentController& documents, WindowRegistry& registry, WindowController* window, const QString& path);

} // namespace qv
