#pragma once

#include <QString>

namespace qv {

// What a document asks of the file browser in the sidebar of its window. The file browser implements
// it; main thread only.
class DocumentFileBrowser {
public:
    virtual ~DocumentFileBrowser() = default;

    // Whether the browser shows the contents of the folder.
    virtual bool listsContentsOfFolder(const QString& folder) const = 0;
    // The folder new files go to (the selected folder, else the root); empty when none.
    virtual QString directoryPathForNewFiles() const = 0;
    virtual void refresh() = 0;
};

} // namespace qv
