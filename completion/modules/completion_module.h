#pragma once

#include "completion/items/completion.h"
#include "completion/items/completion_entry.h"
#include "completion/items/completion_error.h"
#include "foundation/thread_safe_object.h"
#include "platform/range.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace qv {

class CompletionController;
class ScopesProtocol;

// What the controller keeps for one module during one completion range: the entries meant for it
// (static ones from the grammar support, dynamic ones appended by the gathering) and the module's own keys.
struct CompletionContextData {
    CompletionEntryList completions;
    QVariantMap values;
};
using CompletionContext = ThreadSafeObject<CompletionContextData>;
using CompletionContextPtr = std::shared_ptr<CompletionContext>;

// Out values of a module's target computation, seen by the modules after it.
struct CompletionTargetState {
    std::optional<QStringList> placeholders;
    std::optional<QStringList> itemPlaceholders;
    bool requiresTarget = false;
};

// A completion provider. Every method is optional: a module answers only what it needs; the default bodies
// answer "nothing" (nullopt, or no call at all where a capability says so). Methods marked "completion
// thread" run on the gathering thread, concurrently across modules but never twice at once for one module.
class CompletionModule {
public:
    virtual ~CompletionModule() = default;

    // The identifier the module was created under ("word", "css", ...).
    const QString& identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    // The class name, as the registry knows it ("WordCompletionModule").
    const QString& className() const { return m_className; }
    void setClassName(const QString& name) { m_className = name; }

    // The completion script a language names, handed to the "script" module.
    virtual void setScript(const QString& script) { }

    // Main thread, once per new completion range: entries merged into the module's context.
    virtual std::optional<QVariantMap> contextForCompletion(QObject* document) { return std::nullopt; }

    // Whether the module offers the document's words from its word index, which an editor then counts
    // ahead of the first request.
    virtual bool offersDocumentWords() const { return false; }
    // Whether the module gathers dynamic completions (and so opens and closes batches).
    virtual bool providesDynamicCompletions() const { return false; }
    // Completion thread: completion entries for the range of the scopes' text (for an included file the
    // range is {all bits set, 0}).
    virtual std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
    {
        return std::nullopt;
    }
    // Main thread, when a generation finishes: by default the failure of the module's tool, if any.
    virtual std::optional<CompletionError> completionError() { return toolFailure(); }
    // What went wrong with the outside tool the module ran in the last generation: one line naming the tool
    // and the cause ("python3 crashed (exit status 1)"). Any thread.
    std::optional<CompletionError> toolFailure() const;
    // Any thread: a generation starts (the job clears it), a tool failed.
    void clearToolFailure();
    void setToolFailure(const QString& tool, const QString& cause);
    // The name of the outside tool the module runs (or last ran), for a failure the gathering notes itself
    // (a tool that passed its time limit); the class name when the module names none. Any thread.
    QString toolName() const;
    void setToolName(const QString& name);
    // Completion thread: gather dynamic completions before the target is computed.
    virtual bool generateDynamicCompletionsBeforeTarget() { return false; }
    // Completion thread, right after this module computed the target: replaces the context's entries.
    virtual std::optional<CompletionEntryList> filteredDynamicCompletions(
        const CompletionEntryList& entries, const std::optional<QString>& target, CompletionContext& context)
    {
        return std::nullopt;
    }
    // Completion thread: absolute paths of files whose text is completed too.
    virtual std::optional<QStringList> includedFilePaths(
        const ScopesProtocol& scopes, const QString& filePath, Range completionRange)
    {
        return std::nullopt;
    }
    // Main thread and completion thread: the grammar scope name to parse an included file with.
    virtual std::optional<QString> grammarForIncludedFile(const QString& path) { return std::nullopt; }
    // Whether the module computes completion targets.
    virtual bool providesCompletionTarget() const { return false; }
    // Completion thread, modules in order: the target at the location, or nullopt.
    virtual std::optional<QString> completionTarget(Index location, const ScopesProtocol& scopes,
        CompletionController& controller, CompletionTargetState& state, CompletionContext& context)
    {
        return std::nullopt;
    }
    // Main thread after an insertion: an import statement to insert at `insertionRange`.
    virtual std::optional<QString> importStatementForCompletion(const Completion& completion,
        const ScopesProtocol& scopes, Range* insertionRange, Range completedRange, bool wasInserted)
    {
        return std::nullopt;
    }
    // Completion thread: key names whose equality makes two candidates duplicates.
    virtual std::optional<QStringList> keysForRemovalOfDuplicateCompletions() { return std::nullopt; }
    // Completion thread, asked of modules that gave keys: duplicates are removed only among dynamic ones.
    virtual std::optional<bool> onlyRemoveDynamicDuplicateCompletions() { return std::nullopt; }
    // Main thread: a template expanded for its replacement range (which it may change).
    virtual std::optional<QString> expandTemplate(const QString& text, Range* replacementRange, const QString& string)
    {
        return std::nullopt;
    }
    // Main thread, just before an insertion: may change what is inserted and where. False: not answered.
    virtual bool willInsertCompletion(const Completion& completion, QString* string, QString* insertion,
        Range* replacementRange, const ScopesProtocol& scopes, Index usedExtraChars)
    {
        return false;
    }
    // Main thread: whether to ask for a description, and the description (the handler may run later).
    virtual std::optional<bool> shouldProvideDescriptionForCompletion(const Completion&) { return std::nullopt; }
    virtual bool describeCompletion(const Completion&, const std::function<void(const QVariant&)>& handler)
    {
        return false;
    }
    // Completion thread, around the gathering of one job; the end also after a cancel or a failure.
    virtual void beginDynamicCompletionGrouping() { }
    virtual void endDynamicCompletionGrouping() { }
    // Completion thread: rewrites a loaded static entry (items still dictionaries) naming this module.
    // False: not answered.
    virtual bool processCompletionsAfterLoad(QVariantMap& entry) { return false; }

private:
    QString m_identifier;
    QString m_className;
    mutable std::mutex m_failureLock;
    std::optional<CompletionError> m_toolFailure;
    QString m_toolName;
};

using CompletionModulePtr = std::shared_ptr<CompletionModule>;

} // namespace qv
