#pragma once

#include "debugger/debugger_variable.h"

#include <QJsonArray>

namespace qv {

// What merging a variables reply changed: with `structureChanged` the whole tree is to be shown anew;
// otherwise only the members of `changedParents` (records that were there before) are.
struct DebuggerVariablesChange {
    bool structureChanged = false;
    DebuggerVariables changedParents;
    bool changed() const { return structureChanged || !changedParents.isEmpty(); }
};

// Merges a reply into the tree `variables` holds (which becomes the reply's top level, unsorted). A record
// whose identifier was there before keeps its object: unchanged it is the old one with the new members,
// changed it is the old one with the new fields. Members below `activeDepth` that the debugger did not
// list (one member named "" or "...") become a "Loading..." placeholder.
DebuggerVariablesChange mergeDebuggerVariables(const QJsonArray& reply, DebuggerVariables& variables, quint64 activeDepth);

// Orders the top level: 0 by name, 1 in the debugger's order, anything else in its reverse. Stable;
// members keep the debugger's order.
void sortDebuggerVariables(DebuggerVariables& variables, int mode);

} // namespace qv
