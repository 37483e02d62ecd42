#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <optional>

class QObject;

namespace qv {

class KeyBinding;
class KeyBindings;

// The result of a compound command and of each of its lists.
namespace CompoundCommandResult {
inline constexpr int Positive = 1; // ran (for a key: handled)
inline constexpr int Negative = 2; // a test failed or a command found no responder (try the next binding)
inline constexpr int ErrorResult = 3; // a control word lacked or misused its argument, or the run went astray
} // namespace CompoundCommandResult

// Runs one compound command for one responder: a list of command names with their arguments, nested
// lists, key steps (dictionaries from keys to lists, waiting for the next key press) and the control
// words (callCompoundCommand:, includeCompoundCommand:, callEnclosingCommandList:, break:, fail:, exit,
// negate:, and:, or:). A run is bounded: too many steps or lists nested too deep end it as an error, so
// a list that calls itself for ever cannot hang the program.
class CompoundCommandInterpreter {
public:
    static constexpr int MaxSteps = 100000;
    static constexpr int MaxDepth = 256;
    static constexpr int MaxListLength = 4096;

    // Waits for the next key press and answers its key strings; nothing when the wait ended without a
    // key press (a click, another first responder, the application left the front).
    using KeyStepSource = std::function<QStringList()>;

    CompoundCommandInterpreter(
        KeyBindings& manager, KeyBinding* binding, QObject* responder, bool dryRun, KeyStepSource keySource);

    int run(const QVariantList& list);

private:
    struct Saved {
        qsizetype position;
        bool negate, andList, orList, satisfied;
    };
    // Returns false when the list stack is too deep.
    bool enter(const QVariantList& list);
    // Leaves the current list with the current value; true when no list is left.
    bool leave();
    // Leaves every list with value before each leave; answers the last value.
    int leaveAll(int value);
    void setFlagsClear();
    // The compound command of a name: an entry of the binding's dictionaries, else a titled binding.
    std::optional<QVariantList> namedCompoundCommand(const QString& name) const;
    // Runs the element at the position; answers a result when the run ends.
    std::optional<int> keyStep(const QVariantMap& dictionary);
    std::optional<int> commandStep(const QString& name);

    KeyBindings& m_manager;
    KeyBinding* m_binding;
    QObject* m_responder;
    bool m_dryRun;
    KeyStepSource m_keySource;

    QList<QVariantList> m_lists;
    QList<Saved> m_saved;
    qsizetype m_position = -1;
    qsizetype m_skip = 0;
    int m_value = CompoundCommandResult::Negative;
    bool m_negate = false, m_and = false, m_or = false, m_satisfied = false;
    bool m_suppressStart = false;
};

} // namespace qv
