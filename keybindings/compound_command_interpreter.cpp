/*
 * Runs a compound command as a small stack machine: m_lists holds the open lists, and m_position,
 * m_value and the flags belong to the innermost one. run steps through its elements; entering a
 * nested list saves the parent's position and flags, and leaving it restores them and decides
 * whether the parent goes on. A step that answers nothing lets the run continue, while a value
 * ends it. Ordinary commands go to the manager's trySelector, whose result is read as a test, a
 * further command or a list.
 */
#include "keybindings/compound_command_interpreter.h"

#include "keybindings/command_table.h"
#include "keybindings/key_bindings.h"
#include "platform/property_list.h"

#include <QObject>

namespace qv {

namespace {

using namespace CompoundCommandResult;

KeyBindingsCustomResponder* customResponder(QObject* responder)
{
    return customResponderFor(responder);
}

bool isList(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

bool isDictionary(const QVariant& value)
{
    return value.typeId() == QMetaType::QVariantMap;
}

using PropertyList::isNumber;

// A count argument: a number or a string holding a whole number; anything else is 0.
qsizetype countArgument(const QVariant& value)
{
    if (isNumber(value))
        return qsizetype(value.toLongLong());
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const qlonglong n = value.toString().trimmed().toLongLong(&ok);
        return ok ? qsizetype(n) : 0;
    }
    return 0;
}

} // namespace

CompoundCommandInterpreter::CompoundCommandInterpreter(
    KeyBindings& manager, KeyBinding* binding, QObject* responder, bool dryRun, KeyStepSource keySource)
    : m_manager(manager)
    , m_binding(binding)
    , m_responder(responder)
    , m_dryRun(dryRun)
    , m_keySource(std::move(keySource))
{
}

void CompoundCommandInterpreter::setFlagsClear()
{
    m_negate = m_and = m_or = m_satisfied = false;
}

bool CompoundCommandInterpreter::enter(const QVariantList& list)
{
    // An empty list is not opened, so m_skip stays and the loop steps over the arguments.
    if (list.isEmpty())
        return true;
    if (m_lists.size() >= MaxDepth)
        return false;
    // The parent is put on the last argument of its command, so it resumes after it: in
    // ["negate:", ["a"], "b"] position 0 becomes 1 and "b" comes next.
    m_position += m_skip;
    m_saved.append({ m_position, m_negate, m_and, m_or, m_satisfied });
    m_lists.append(list);
    m_skip = 0;
    m_position = -1;
    setFlagsClear();
    return true;
}

// A plain list lets its parent go on whatever its value; negate:, and: and or: lists do so just
// when their test holds. Otherwise the loop leaves the parent too, as Negative. In ["negate:",
// ["a"], "b"], an "a" that answers 1 makes the outcome false, so "b" is not run and the run
// answers 2. The outermost list is reported but stays in m_lists.
bool CompoundCommandInterpreter::leave()
{
    for (;;) {
        const int value = m_value;
        if (auto* custom = customResponder(m_responder))
            custom->keyBindingsDidExecuteCommandList(m_lists.last(), value);
        if (m_lists.size() == 1)
            return true;
        m_value = Positive;
        m_skip = 0;
        const bool positive = value == Positive;
        bool outcome = positive;
        bool parentContinues = true;
        if (m_negate) {
            outcome = !positive;
            parentContinues = outcome;
        } else if (m_and) {
            parentContinues = positive;
        } else if (m_or) {
            outcome = m_satisfied;
            parentContinues = outcome;
        }
        const Saved saved = m_saved.takeLast();
        m_lists.removeLast();
        m_position = saved.position;
        m_negate = saved.negate;
        m_and = saved.andList;
        m_or = saved.orList;
        m_satisfied = saved.satisfied;
        // The flags are the parent's again from here, so a nested list that succeeds counts as a
        // hit for an or: list around it.
        if (m_or && outcome)
            m_satisfied = true;
        if (parentContinues)
            return false;
        m_value = Negative;
    }
}

int CompoundCommandInterpreter::leaveAll(int value)
{
    for (;;) {
        // leave changes m_value for the parent, so the value is set again each round.
        m_value = value;
        if (leave())
            return m_value;
    }
}

int CompoundCommandInterpreter::run(const QVariantList& list)
{
    m_lists = { list };
    m_saved.clear();
    m_position = -1;
    m_skip = 0;
    // An empty command keeps this value and so answers 2.
    m_value = Negative;
    setFlagsClear();
    m_suppressStart = false;

    for (int steps = 0;; ++steps) {
        if (steps >= MaxSteps)
            return ErrorResult;
        ++m_position;
        if (m_position == 0 && !m_suppressStart) {
            if (auto* custom = customResponder(m_responder))
                custom->keyBindingsWillExecuteCommandList(m_lists.last());
        }
        m_suppressStart = false;
        const QVariantList& current = m_lists.last();
        if (m_position >= current.size()) {
            // Failed tests in an or: list were turned Positive to keep it going, so the failure
            // shows here, at its end.
            if (m_or && !m_satisfied)
                m_value = Negative;
            if (leave())
                return m_value;
            continue;
        }
        if (m_skip > 0) {
            --m_skip;
            continue;
        }
        // A copy, since a step can grow m_lists or replace the current list.
        const QVariant element = current.at(m_position);
        std::optional<int> ended;
        if (isList(element)) {
            if (!enter(element.toList()))
                return ErrorResult;
        } else if (isDictionary(element) && !element.toMap().isEmpty()) {
            ended = keyStep(element.toMap());
        } else if (element.typeId() == QMetaType::QString) {
            ended = commandStep(element.toString());
        }
        if (ended)
            return *ended;
    }
}

std::optional<int> CompoundCommandInterpreter::keyStep(const QVariantMap& dictionary)
{
    const QStringList keys = m_keySource ? m_keySource() : QStringList();
    QVariant taken;
    auto take = [&](const QVariant& value) {
        if (isList(value) || isDictionary(value)) {
            taken = value;
            return true;
        }
        return false;
    };
    if (!keys.isEmpty()) {
        bool found = false;
        for (const QString& key : keys) {
            if ((found = take(dictionary.value(key))))
                break;
        }
        if (!found)
            take(dictionary.value(QStringLiteral("any")));
    }
    // No key, or a key without a usable entry, ends the whole run as handled. The comma drops
    // leaveAll's answer, which inside a negate: list would be 2.
    if (!taken.isValid())
        return leaveAll(Positive), Positive;
    // A dictionary under a key becomes a list of one, so it is run as the next key step.
    const QVariantList list = isDictionary(taken) ? QVariantList { taken } : taken.toList();
    if (!enter(list))
        return ErrorResult;
    return std::nullopt;
}

std::optional<QVariantList> CompoundCommandInterpreter::namedCompoundCommand(const QString& name) const
{
    auto asList = [](const QVariant& value) -> std::optional<QVariantList> {
        if (isList(value))
            return value.toList();
        if (isDictionary(value))
            return QVariantList { value };
        return std::nullopt;
    };
    // The nearest binding that has the name decides, even when its entry is neither list nor
    // dictionary; the search then ends with nothing.
    for (const KeyBinding* binding = m_binding; binding; binding = binding->parentCompoundBinding()) {
        if (!binding->hasCompoundCommandDictionary())
            continue;
        const QVariantMap dictionary = binding->compoundCommandDictionary();
        if (dictionary.contains(name))
            return asList(dictionary.value(name));
    }
    std::optional<QVariantList> found;
    // The active set comes second, so its match replaces one from the global set.
    for (const KeyBindingSet* set : { m_manager.globalSet(), m_manager.activeSet() }) {
        if (!set)
            continue;
        std::optional<QVariantList> inSet;
        for (const KeyBindingPtr& binding : set->keyBindings()) {
            if (binding->title() != name)
                continue;
            if (binding->hasCompoundCommandArray()) {
                inSet = binding->compoundCommandArray();
            } else if (binding->hasCompoundCommandDictionary()) {
                inSet = QVariantList { binding->compoundCommandDictionary() };
                break;
            }
        }
        if (inSet)
            found = inSet;
    }
    return found;
}

std::optional<int> CompoundCommandInterpreter::commandStep(const QString& name)
{
    const CommandRegistry& registry = m_manager.registry();
    const QString selector = registry.selectorForCommandName(name);
    const unsigned options = registry.optionsForCommand(selector);
    QVariantList arguments;
    if (options & CommandOption::TakesArguments) {
        // One argument per colon; fewer are passed when the list ends early. m_skip makes run step
        // over them.
        const qsizetype count = selector.count(u':');
        m_skip = count;
        arguments = m_lists.last().mid(m_position + 1, count);
    }
    const QVariant first = arguments.value(0);

    if (selector == QStringLiteral("callCompoundCommand:") || selector == QStringLiteral("includeCompoundCommand:")) {
        if (arguments.isEmpty())
            return ErrorResult;
        const std::optional<QVariantList> found = namedCompoundCommand(first.toString());
        if (!found)
            return ErrorResult;
        // A called list is nested, so a failed test in it ends just that list and the caller goes
        // on. An included one becomes part of the current list and ends it.
        if (selector.startsWith(u'c'))
            return enter(*found) ? std::nullopt : std::optional<int>(ErrorResult);
        // The word and its name give way to the found elements. At position 3, elements 0 to 2 are
        // kept and the rest resumes at 5; the step back to 2 makes the loop read the first new
        // element at 3.
        QVariantList spliced = m_lists.last().mid(0, m_position);
        spliced += *found;
        spliced += m_lists.last().mid(m_position + 2);
        if (spliced.size() > MaxListLength)
            return ErrorResult;
        m_lists.last() = spliced;
        --m_position;
        m_skip = 0;
        // An include at position 0 is followed by position 0 again, which would announce the list
        // a second time.
        m_suppressStart = true;
        return std::nullopt;
    }

    if (selector == QStringLiteral("callEnclosingCommandList:") || selector == QStringLiteral("break:")
        || selector == QStringLiteral("fail:")) {
        const qsizetype n = countArgument(first);
        // 0 and 1 both mean the current list, 2 the one around it.
        qsizetype m = n > 0 ? n - 1 : n;
        if (selector.startsWith(u'c')) {
            const qsizetype count = m_lists.size();
            // Negative counts run from the outside: with three lists open, -1 gives m = 2 and so
            // index 0, the outermost.
            if (m < 0)
                m = std::max<qsizetype>(0, count + m);
            if (m >= count)
                m = count - 1;
            const QVariantList enclosing = m_lists.at(count - 1 - m);
            return enter(enclosing) ? std::nullopt : std::optional<int>(ErrorResult);
        }
        if (m < 0)
            return std::nullopt;
        const int value = selector == QStringLiteral("break:") ? Positive : Negative;
        for (qsizetype i = 0; i <= m; ++i) {
            m_value = value;
            if (leave())
                return m_value;
        }
        return std::nullopt;
    }

    if (selector == QStringLiteral("exit")) {
        m_value = Positive;
        while (!leave()) { }
        return m_value;
    }

    if (selector == QStringLiteral("negate:") || selector == QStringLiteral("and:")
        || selector == QStringLiteral("or:")) {
        if (!isList(first))
            return ErrorResult;
        const QVariantList list = first.toList();
        if (!enter(list))
            return ErrorResult;
        // An empty list was not entered, and the flags would then fall on the current list.
        if (!list.isEmpty()) {
            m_negate = selector == QStringLiteral("negate:");
            m_and = selector == QStringLiteral("and:");
            m_or = selector == QStringLiteral("or:");
        }
        return std::nullopt;
    }

    QVariant result;
    bool* stop = m_manager.overrideStop();
    // A command that trySelector refuses ends the whole run as Negative, even inside a negate: or
    // or: list.
    if (!m_manager.trySelector(selector, m_responder, m_dryRun, arguments, &result))
        return leaveAll(Negative), Negative;
    if (*stop) {
        leaveAll(Positive);
        *stop = false;
        return Positive;
    }
    // Such a command does not count as a hit in an or: list.
    if (!(options & CommandOption::ReturnsResult) && !result.isValid()) {
        m_value = Positive;
        return std::nullopt;
    }
    if (result.typeId() == QMetaType::QString) {
        m_value = Positive;
        return enter({ result }) ? std::nullopt : std::optional<int>(ErrorResult);
    }
    if (isList(result)) {
        m_value = Positive;
        return enter(result.toList()) ? std::nullopt : std::optional<int>(ErrorResult);
    }
    m_value
        = (!result.isValid() || result.isNull() || (isNumber(result) && result.toDouble() == 0)) ? Negative : Positive;
    // A failure must not end an or: list, since a later test may hold; a hit does not end it
    // either, so the rest still runs.
    if (m_or) {
        if (m_value == Negative)
            m_value = Positive;
        else
            m_satisfied = true;
    }
    if (m_value == Negative && leave())
        return m_value;
    return std::nullopt;
}

} // namespace qv
