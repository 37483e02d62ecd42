#pragma once

// What the completion benchmarks share: identifiers as code has them, a module that answers a fixed list,
// and a text view whose grammar names that module.
#include "completion/controller/completion_controller.h"
#include "completion/modules/completion_module.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <random>

namespace qv::bench {

// A verb and one to three words. Styled: words joined in camel case or with underscores and a number now
// and then; plain: words run together, each followed by a number.
inline QStringList completionIdentifiers(int count, unsigned seed, bool styled)
{
    static const char* const verbs[] = { "get", "set", "make", "find", "load", "save", "is", "has", "to", "on" };
    static const char* const words[] = { "user", "name", "value", "item", "list", "index", "path", "file", "text",
        "range", "count", "buffer", "window", "event", "state", "option", "result", "error", "token", "scope" };
    std::mt19937 random(seed);
    QStringList list;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        QString s = QString::fromLatin1(verbs[random() % std::size(verbs)]);
        const int parts = 1 + int(random() % 3);
        for (int p = 0; p < parts; ++p) {
            QString word = QString::fromLatin1(words[random() % std::size(words)]);
            if (styled) {
                if (random() % 2)
                    word[0] = word[0].toUpper();
                else
                    word.prepend(u'_');
            }
            s += word;
        }
        if (!styled)
            s += QString::number(i % 97);
        else if (random() % 4 == 0)
            s += QString::number(random() % 100);
        list.append(s);
    }
    return list;
}

class ListModule : public CompletionModule {
public:
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(
        Range, const ScopesProtocol&, const QString&, const std::optional<QString>&, CompletionContext&) override
    {
        return CompletionEntryList { CompletionEntry::withItems(items) };
    }
    CompletionList items;
};

// A plain text whose grammar completes with the module of the identifier only.
class ListDelegate : public CompletionControllerDelegate {
public:
    explicit ListDelegate(const QString& module)
        : m_module(module)
    {
    }
    const ScopesProtocol* liveScopesForCompletion() override { return &storage; }
    std::shared_ptr<const ScopesProtocol> scopesSnapshotForCompletion(Range, Index* offset) override
    {
        *offset = 0;
        return storage.immutableScopedTextStorageCopy();
    }
    CharacterSet completionCharset(Index) override { return CharacterSet::wordCharacterSet(); }
    QVariantMap grammarSupportForCompletion(Index) override
    {
        return { { QStringLiteral("completionModules"), QVariantList { m_module } } };
    }
    bool shouldCancelAndDeferCurrentCompletions() override { return false; }
    ScopedTextStorage storage;

private:
    QString m_module;
};

// Runs the event loop until the controller's list is whole: `expected` rows, or all that the merge of alike
// rows leaves once the controller has stopped generating for a while. False after a minute with nothing.
inline bool waitForWholeList(CompletionController& controller, qsizetype expected)
{
    QElapsedTimer waited;
    waited.start();
    while (controller.isGeneratingCompletions() || controller.completions().size() < expected) {
        if (waited.elapsed() > 2000 && !controller.isGeneratingCompletions() && !controller.completions().isEmpty())
            return true;
        if (waited.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace qv::bench
