#pragma once

#include "find/finder/text_finder_client.h"

#include <QList>
#include <QString>

namespace qv::test {

// A finder client with one text and a selection that the finder may set; it counts the changes.
class SelectionClient : public TextFinderClient {
public:
    std::optional<QString> string() const override { return text; }
    std::optional<QList<Range>> selectedRanges() const override { return selection; }
    bool canSetSelectedRanges() const override { return true; }
    bool setSelectedRanges(const QList<Range>& ranges) override
    {
        selection = ranges;
        ++selectionChanges;
        return true;
    }

    QString text;
    QList<Range> selection { Range(0, 0) };
    int selectionChanges = 0;
};

} // namespace qv::test
