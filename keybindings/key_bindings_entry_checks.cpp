// Entries of set files that cannot work: told once in the log, naming the file and the entry, and
// shown on their rows in the Keyboard pane, instead of loading and failing without a word.

#include "keybindings/key_bindings.h"
#include "keybindings/key_display_names.h"
#include "platform/log.h"

#include <QMenu>

namespace qv {

namespace {

// One step of a key: modifiers, each at most once, then exactly one key (one code point).
bool isSingleKey(const QString& step)
{
    if (step.isEmpty())
        return false;
    qsizetype i = 0;
    QString seen;
    for (; i < step.size() - 1; ++i) {
        const QChar c = step[i];
        if (!QStringLiteral("@~^$#").contains(c))
            break;
        if (seen.contains(c))
            return false;
        seen.append(c);
    }
    const QString key = step.mid(i);
    return key.size() == 1 || (key.size() == 2 && key[0].isHighSurrogate() && key[1].isLowSurrogate());
}

bool isWellFormedKey(const QString& keyEquivalent)
{
    QString rest = keyEquivalent;
    // A recorded key may start with a timing mark and hold alternatives.
    if (!rest.isEmpty() && (rest[0] == QChar(0xF801) || rest[0] == QChar(0xF802)))
        rest.remove(0, 1);
    for (const QString& alternative : rest.split(KeyDisplayNames::alternativesSeparator())) {
        for (const QString& step : alternative.split(QChar(KeyDisplayNames::SequenceSeparator))) {
            if (!isSingleKey(step))
                return false;
        }
    }
    return true;
}

QString entryName(const KeyBinding& binding, qsizetype index)
{
    QStringList parts;
    if (!binding.title().isEmpty())
        parts << QStringLiteral("\"%1\"").arg(binding.title());
    if (!binding.keyEquivalent().isEmpty())
        parts << QStringLiteral("key \"%1\"").arg(binding.keyEquivalent());
    if (!binding.command().isEmpty())
        parts << QStringLiteral("command \"%1\"").arg(binding.command());
    const QString number = QStringLiteral("entry %1").arg(index + 1);
    return parts.isEmpty() ? number : number + QStringLiteral(" (") + parts.join(QStringLiteral(", ")) + u')';
}

} // namespace

QString KeyBindings::problemOfBinding(const KeyBinding& binding, bool checkCommand)
{
    const int listType = binding.hasCompoundCommandArray() ? binding.compoundCommandArrayValue().typeId() : 0;
    if (listType && listType != QMetaType::QVariantList && listType != QMetaType::QStringList)
        return QStringLiteral("\"compoundCommandArray\" is not a list of commands");
    if (binding.hasCompoundCommandDictionary()
        && binding.compoundCommandDictionaryValue().typeId() != QMetaType::QVariantMap)
        return QStringLiteral("\"compoundCommandDictionary\" is not a dictionary");
    const QString key = binding.keyEquivalent();
    if (!key.isEmpty() && !isWellFormedKey(key))
        return QStringLiteral("the key \"%1\" is not a key").arg(key);
    const QString command = binding.command();
    if (command.isEmpty()) {
        // What an element that is no dictionary at all reads as.
        if (binding.title().isEmpty() && key.isEmpty() && !binding.hasCompoundCommandArray()
            && !binding.hasCompoundCommandDictionary())
            return QStringLiteral("the entry is empty or not a dictionary");
        return {};
    }
    if (!checkCommand || m_registry.optionsForCommand(m_registry.selectorForCommandName(command)) != 0
        || m_registry.optionsForCommand(command) != 0)
        return {};
    // A menu path is known when the main menu has its item; without a main menu it cannot be judged.
    if (QMenu* main = m_menuPaths.mainMenu()) {
        if (m_menuPaths.menuItemForPath(command, main))
            return {};
    } else if (command.contains(u'/')) {
        return {};
    }
    return QStringLiteral("the command \"%1\" is unknown").arg(command);
}

int KeyBindings::reportProblemsOfSet(const KeyBindingSet& set, const QString& file, bool checkCommands)
{
    int count = 0;
    const QList<KeyBindingPtr>& bindings = set.keyBindings();
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        const QString problem = problemOfBinding(*bindings[i], checkCommands);
        if (problem.isEmpty())
            continue;
        ++count;
        // Told once, whichever file the set is read from (an imported set is stored again as a copy).
        const QString entry = entryName(*bindings[i], i) + QStringLiteral(": ") + problem;
        if (m_reportedProblems.contains(set.title() + u'\n' + entry))
            continue;
        m_reportedProblems.insert(set.title() + u'\n' + entry);
        qCWarning(QuorvelLog).noquote() << QStringLiteral("Key binding set \"%1\" (%2), %3")
                                               .arg(set.title(), file.isEmpty() ? QStringLiteral("no file") : file, entry);
    }
    return count;
}

QList<KeyBindingPtr> KeyBindings::runnableBindingsForKey(const QString& key)
{
    QList<KeyBindingPtr> runnable = index().bindingsForKey(key);
    runnable.removeIf([this](const KeyBindingPtr& binding) {
        // The index's own "noop" overrides hold their keys on purpose.
        return binding->command() != BindingIndex::noopCommand() && !problemOfBinding(*binding).isEmpty();
    });
    return runnable;
}

} // namespace qv
