#pragma once

#include <QString>

namespace qv {

// What the items of a file tree ask of the browser that shows them while they list their folders.
class FileTreeContext {
public:
    virtual ~FileTreeContext() = default;

    // The filter text; empty when not filtering.
    virtual QString filter() const = 0;
    // Whether the folder is expanded, or about to be expanded by a state being restored.
    virtual bool isItemExpandedForPath(const QString& path) const = 0;
};

} // namespace qv
