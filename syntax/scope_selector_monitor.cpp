/*
 * Turns a selector's answer over a range into runs of plain values, so that two evaluations can be
 * compared without their scope descriptors.
 */
#include "syntax/scope_selector_monitor.h"

#include "syntax/scope_name.h"

#include <QStringList>

namespace qv {

ScopeSelectorMonitor::Values ScopeSelectorMonitor::valuesForResult(
    const ScopeSelectorResult& result, Range range, bool matchOnly)
{
    Values values;
    result.enumerateObjectsInRange(
        range, [&](const QList<ScopeDescriptor>& objects, const auto&, Range run, Range, bool&) {
            // An empty run covers no text that could hold a value.
            if (run.length == 0)
                return;
            if (matchOnly) {
                values.setValue(QVariant(objects.isEmpty() ? 0 : 1), run);
                return;
            }
            QStringList names;
            names.reserve(objects.size());
            for (const ScopeDescriptor& descriptor : objects)
                names.append(descriptor.name()->text());
            // A run without matches gets an empty list, the counterpart of the 0 above.
            values.setValue(QVariant(names), run);
        });
    return values;
}

} // namespace qv
