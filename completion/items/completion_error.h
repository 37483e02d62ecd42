#pragma once

#include <QList>
#include <QString>

#include <functional>

namespace qv {

// A button after a completion error's message; a button without a block beeps when clicked.
struct CompletionErrorAction {
    QString title;
    std::function<void()> block;
};

// A message a module shows in the completion panel instead of, or above, its candidates.
struct CompletionError {
    QString message;
    // The module's class name when the module leaves it empty.
    QString identifier;
    QList<CompletionErrorAction> actions;
    // May open the panel by itself when automatic completion finds no candidates.
    bool persistent = false;

    bool isPersistent() const { return persistent; }
};

} // namespace qv
