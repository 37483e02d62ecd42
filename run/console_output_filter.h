#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace qv {

// The console's scope filters are unions of selectors: each member in parentheses, joined by commas
// ("(console.stdout),(console.stderr)"). A filter that is not wrapped in parentheses is one member.

// The selector that keeps the waiting debugger prompt and the command being typed visible.
inline const QString DebuggingFilterSelector
    = QStringLiteral("(console.prompt.debugger.active, console.command.typed.active)");

// "(" + members joined by "),(" + ")"; nullopt for no members.
std::optional<QString> combinedFilterScopeSelectors(const QStringList& selectors);
// The filter with the selector added as a member (unchanged when it already is one).
std::optional<QString> filterScopeSelectorAddingSelector(const std::optional<QString>& filter, const QString& selector);
// The filter without that member; nullopt when nothing is left.
std::optional<QString> filterScopeSelectorRemovingSelector(
    const std::optional<QString>& filter, const QString& selector);
// Whether the selector is a member: equal to the filter, or "(selector)" found at the start of the
// filter or not right after a "-" (which would exclude it). Only the first occurrence counts.
bool filterScopeSelectorContainsSelector(const QString& filter, const QString& selector);

// One item of the output menu, as the console reads it.
struct OutputMenuItem {
    QString title;
    QVariant representedObject; // invalid: all output (enabled) or a marker (disabled); a string: a
                                // selector; a number: a bit mask of member tags
    int tag = 0;
    bool enabled = true;
    bool separator = false;
    bool checked = false;
};

// Sets the checkmarks of the output menu for the current selector text and drops the items after a
// marker (a disabled item without represented object).
void updateOutputMenuItems(QList<OutputMenuItem>& items, const QString& currentSelector);
// The pop-up's title for the (already updated) items: the first checked "all" or combination item, else
// one or two checked selector items joined by " + ", else "Custom Output"; a final " Only" is dropped.
QString outputPopUpTitle(const QList<OutputMenuItem>& items);

} // namespace qv
