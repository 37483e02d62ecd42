#pragma once

#include "find/finder/text_finder_shared_search.h"
#include "platform/user_defaults.h"

#include <QTemporaryDir>

namespace qv::test {

// A shared search of its own, over user defaults of its own, for as long as the scope lives: finders
// made meanwhile see no search of an earlier test.
struct SharedSearchScope {
    SharedSearchScope()
        : defaults(directory.filePath(QStringLiteral("defaults.plist")))
        , shared(std::make_unique<TextFinderSharedSearch>(defaults))
    {
        TextFinderSharedSearch::setShared(shared.get());
    }
    ~SharedSearchScope() { TextFinderSharedSearch::setShared(nullptr); }
    // A new shared search over the same defaults, as after a restart.
    void restart()
    {
        shared = std::make_unique<TextFinderSharedSearch>(defaults);
        TextFinderSharedSearch::setShared(shared.get());
    }

    QTemporaryDir directory;
    UserDefaults defaults;
    std::unique_ptr<TextFinderSharedSearch> shared;
};

} // namespace qv::test
