#pragma once

#include <QStringList>
#include <QWidget>

#include <optional>

namespace qv {

// The sidebar's project search as a document window uses it. Main thread only.
class SearchPane : public QWidget {
    Q_OBJECT
public:
    // The find actions of performTextFinderAction.
    static constexpr int ShowFindInterface = 1;
    static constexpr int NextMatch = 2;

    using QWidget::QWidget;

    // The places to search: one path becomes the custom place of the "where" choice, several a custom list.
    virtual void setSearchPaths(const QStringList& paths) = 0;
    // Selects the "where" choice with that tag and refreshes.
    virtual void setSearchLocation(int tag) = 0;
    // Selects the "what" choice with that tag.
    virtual void setSearchMode(int tag) = 0;
    // A contains-type search for the string; none empties it.
    virtual void setSearchString(const std::optional<QString>& string) = 0;
    virtual void performTextFinderAction(int action) = 0;
    // Unless a replace runs: stops searching and drops the results.
    virtual void reset() { }
};

} // namespace qv
