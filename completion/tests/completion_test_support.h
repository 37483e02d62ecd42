#pragma once

#include "completion/controller/completion_controller.h"
#include "completion/modules/completion_module_registry.h"
#include "completion/modules/word_completion_module.h"
#include "platform/background_thread.h"
#include "platform/user_defaults.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"
#include "testsupport/wait_until.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace qv::test {

// A text view with a plain text and no grammar.
class FakeCompletionDelegate : public CompletionControllerDelegate {
public:
    explicit FakeCompletionDelegate(const QString& text)
    {
        storage.replaceCharactersInRange(Range(0, 0), text);
    }
    void setText(const QString& text) { storage.replaceCharactersInRange(Range(0, storage.string().length()), text); }
    QString text() const { return storage.string().toQString(); }

    const ScopesProtocol* liveScopesForCompletion() override { return &storage; }
    std::shared_ptr<const ScopesProtocol> scopesSnapshotForCompletion(Range range, Index* offset) override
    {
        *offset = 0;
        return storage.immutableScopedTextStorageCopy();
    }
    CharacterSet completionCharset(Index) override { return CharacterSet::wordCharacterSet(); }
    QVariantMap grammarSupportForCompletion(Index) override { return grammarSupport; }
    bool shouldCancelAndDeferCurrentCompletions() override { return false; }
    std::optional<bool> shouldCompleteWithCompletionRange(Range) override { return veto; }
    std::optional<QString> filePathForCompletion() override { return filePath; }
    // Insertions replace the text as asked; import statements are recorded.
    void insertCompletionString(const QString& string, const std::optional<QString>& insertion, Range range, Index) override
    {
        storage.replaceCharactersInRange(range, string + insertion.value_or(QString()));
    }
    bool supportsImportStatements() const override { return true; }
    void insertImportStatement(const QString& statement, Range range) override
    {
        imports.append(statement);
        storage.replaceCharactersInRange(range, statement);
    }

    ScopedTextStorage storage;
    QStringList imports;
    QVariantMap grammarSupport;
    std::optional<bool> veto;
    std::optional<QString> filePath;
};

// A panel that shows nothing but behaves as the real one does with the controller's mode.
class FakeCompletionPanel : public CompletionPanel {
public:
    void completeWithArray(const CompletionList& completions, const QRectF&, const QFont&, Range, CompletionController& controller,
        QWidget*, bool, bool) override
    {
        shown = completions;
        visible = true;
        controller.setMode(CompletionModePanelShown);
    }
    void hideCompletionPanel(CompletionController& controller) override
    {
        visible = false;
        CompletionPanel::hideCompletionPanel(controller);
    }
    bool isVisible() const override { return visible; }
    CompletionPtr selectedCompletion() const override { return visible && !shown.isEmpty() ? shown.first() : nullptr; }

    CompletionList shown;
    bool visible = false;
};

// A module whose every answer is set by the test; its dynamic answer can take its time, like an outside tool.
class FakeModule : public CompletionModule {
public:
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(
        Range range, const ScopesProtocol& scopes, const QString&, const std::optional<QString>&, CompletionContext&) override
    {
        ++calls;
        if (range.location == Index(-1)) {
            QMutexLocker lock(&mutex);
            includedTexts.append(scopes.string().toQString());
        }
        if (throws)
            throw std::runtime_error("module failed");
        // Sleeps as a tool waits, and while held: a stopped generation ends the wait.
        const auto until = std::chrono::steady_clock::now() + delay;
        while ((held || std::chrono::steady_clock::now() < until) && !isCurrentThreadCancelled())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++answered;
        CompletionList items;
        for (const QString& word : words) {
            CompletionPtr item
                = Completion::withString(word + (numbered ? QString::number(scopes.string().length()) : QString()));
            item->dynamic = true;
            items.append(item);
        }
        return CompletionEntryList { CompletionEntry::withItems(items) };
    }
    std::optional<QStringList> includedFilePaths(const ScopesProtocol& scopes, const QString& path, Range) override
    {
        QMutexLocker lock(&mutex);
        includeQueries.append(path);
        return includes.value(path.isEmpty() ? QStringLiteral("<document>") : path);
    }
    bool providesCompletionTarget() const override { return requiresTarget; }
    std::optional<QString> completionTarget(
        Index, const ScopesProtocol&, CompletionController&, CompletionTargetState& state, CompletionContext&) override
    {
        state.requiresTarget = requiresTarget;
        return std::nullopt;
    }
    void beginDynamicCompletionGrouping() override { ++begun; }
    void endDynamicCompletionGrouping() override { ++ended; }

    QStringList words;
    // Each word followed by the length of the text asked about, which tells the jobs apart.
    bool numbered = false;
    bool throws = false;
    bool requiresTarget = false;
    std::chrono::milliseconds delay { 0 };
    // Keeps the dynamic answer back until the test lets it go, whatever the machine's speed.
    std::atomic<bool> held { false };
    std::atomic<int> answered { 0 };
    QHash<QString, QStringList> includes;
    std::atomic<int> calls { 0 };
    std::atomic<int> begun { 0 };
    std::atomic<int> ended { 0 };
    QMutex mutex;
    QStringList includedTexts;
    QStringList includeQueries;
};

// One delivery as the controller applied it.
struct AppliedList {
    qint64 elapsed;
    QStringList strings;
    bool unfinished;
    bool hasTemporary;
};

} // namespace qv::test

namespace qv::test {

// A module whose dynamic answer is a copy of a prepared list, one group for no target.
class ListModule : public CompletionModule {
public:
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(
        Range, const ScopesProtocol&, const QString&, const std::optional<QString>&, CompletionContext&) override
    {
        CompletionList copies;
        for (const CompletionPtr& item : items)
            copies.append(item->copy());
        return CompletionEntryList { CompletionEntry::withItems(copies) };
    }
    std::optional<CompletionError> completionError() override { return error; }

    CompletionList items;
    std::optional<CompletionError> error;
};

} // namespace qv::test
