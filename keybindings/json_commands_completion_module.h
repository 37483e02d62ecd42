#pragma once

#include "platform/range.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class CommandRegistry;
class GrammarController;
class GrammarPattern;

// A completion offered by a module: the string inserted and shown, and its kind.
struct CommandCompletion {
    QString string;
    QString kind;
};

// What the completion system asks of a module (its dynamic completions and the help of an item).
class CommandCompletionModule {
public:
    virtual ~CommandCompletionModule() = default;
    // Items for the word in `range` of `text`, under the scope selector they apply to; nullopt when
    // nothing is offered there.
    struct Completions {
        QString scope;
        QList<CommandCompletion> items;
    };
    virtual std::optional<Completions> dynamicCompletions(const QString& text, Range range) const = 0;
    virtual bool shouldProvideDescriptionForCompletion(const CommandCompletion& completion) const = 0;
    virtual void descriptionForCompletion(
        const CommandCompletion& completion, const std::function<void(const QString& html)>& handler) const = 0;
};

// Completion of compound-command code (JSON command lists): every registered command name where a
// command word may stand (not where the previous command expects an argument), an HTML help text per
// word, and a grammar injection that scopes a string holding exactly a command name "support.function".
// Keeps no state; reads the registry, which may be done from the completion thread.
class JsonCommandsCompletionModule final : public CommandCompletionModule {
public:
    static inline const QString GrammarScopeName = QStringLiteral("source.json.comments.quorvel-json-commands");
    static inline const QString Scope = QStringLiteral("meta.structure.array.json !meta.structure string");

    explicit JsonCommandsCompletionModule(const CommandRegistry& registry)
        : m_registry(registry)
    {
    }

    std::optional<Completions> dynamicCompletions(const QString& text, Range range) const override;
    bool shouldProvideDescriptionForCompletion(const CommandCompletion& completion) const override;
    void descriptionForCompletion(
        const CommandCompletion& completion, const std::function<void(const QString& html)>& handler) const override;
    // The help text of a command word; empty when it has none.
    QString helpText(const QString& word) const;

    // The rule marking command names inside strings, for the injection into the grammar.
    static std::shared_ptr<GrammarPattern> commandNamesPattern(const QStringList& names);
    // Injects the rule for every command known now into strings of the compound-command grammar.
    void installGrammarInjection(GrammarController& grammars) const;

    // Whether the string at `range` of JSON text is an argument of the command before it: the array
    // elements before it are walked, each command word taking arguments skipping as many elements as it
    // has colons. Nullopt when the range is not inside a string element of an array.
    std::optional<bool> isArgumentPosition(const QString& text, Range range) const;

private:
    const CommandRegistry& m_registry;
};

} // namespace qv
