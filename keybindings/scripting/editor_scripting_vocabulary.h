#pragma once

#include "keybindings/command_registry.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace qv {

// The composed search, test and replace commands that editors offer compound commands: each name is
// made from six components (verb, subject, direction or position, predicate, two modifiers), and a
// call of a name becomes one call of the editor's composed search. The tables are built once, on first
// use, and never change afterwards. Main thread only.
class EditorScriptingVocabulary {
public:
    // Every component list, in the order they were made.
    static const QList<QStringList>& commandComponents();
    // The selector name of a component list; records the list under the name.
    static QString commandForComponents(const QStringList& components);
    // The names of every composed command (822).
    static const QSet<QString>& commands();
    // The component list of a composed name; empty for any other name.
    static QStringList componentsForCommand(const QString& name);
    // "@@:" and one "@" per argument.
    static QString typesForSelectorString(const QString& selector);

    // The command lists registered with the key-binding registry: the composed commands (takes
    // arguments, returns a result), the register and state commands without a result (takes
    // arguments) and those with one (takes arguments, returns a result).
    static const CommandProtocol& scriptingProtocol();
    static const CommandProtocol& extraMethodsNoResult();
    static const CommandProtocol& extraMethodsWithResult();
    // Registers the three lists; later calls register nothing.
    static void registerWith(CommandRegistry& registry);
};

} // namespace qv
