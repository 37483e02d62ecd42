#pragma once

#include "app/tests/e2e/e2e_program.h"
#include "app/tests/e2e/without_completion_scripts.h"

#include "completion/editor/editor_completion.h"
#include "completion/hits/completion_hits.h"
#include "editor/view/editor.h"
#include "platform/user_defaults.h"

#include <QStringList>
#include <QTemporaryDir>

namespace qv::e2e {

// The end-to-end tests of completion: a real document opened with the caret at its end, and its
// editor's completion controller.
class CompletionE2ETest : public E2ETest {
protected:
    // The panel's own behaviour is tested without the outside completion scripts unless a test asks for them.
    static void useShippedCompletionScripts() { WithoutCompletionScripts::useShippedScripts(); }

    // Accepted candidates change the ranking of later tests: switching hits off and on forgets them.
    void TearDown() override
    {
        UserDefaults::standard().setBool(false, QStringLiteral("CodeCompletionHitsEnabled"));
        waitUntil([] { return !CompletionHits::shared().isEnabled(); });
        UserDefaults::standard().removeObjectForKey(QStringLiteral("CodeCompletionHitsEnabled"));
        waitUntil([] { return CompletionHits::shared().isEnabled(); });
        E2ETest::TearDown();
    }
    Editor& openAtEnd(const QString& name, const QByteArray& bytes)
    {
        Editor& opened = open(writeFile(name, bytes));
        opened.setSelectedRanges({ Range(QString::fromUtf8(bytes).size(), 0) });
        processEvents();
        return opened;
    }
    EditorCompletion* completion() const
    {
        auto* completion = dynamic_cast<EditorCompletion*>(&editor().completionController());
        EXPECT_TRUE(completion) << "the editor completes with the completion controller";
        return completion;
    }
    CompletionController& controller() const { return completion()->controller(); }
    bool generationEnded(int ms = 5000)
    {
        return waitUntil([&] { return !controller().isGeneratingCompletions(); }, ms);
    }
    static QStringList strings(const CompletionList& list)
    {
        QStringList result;
        for (const CompletionPtr& c : list)
            result.append(c->string);
        return result;
    }
    static CompletionPtr find(const CompletionList& list, const QString& string)
    {
        for (const CompletionPtr& c : list)
            if (c->string == string)
                return c;
        return nullptr;
    }

private:
    WithoutCompletionScripts m_noScripts;
};

} // namespace qv::e2e
