#pragma once

#include "app/tests/e2e/e2e_program.h"
#include "app/tests/e2e/without_completion_scripts.h"

#include "completion/editor/editor_completion.h"
#include "completion/hits/completion_hits.h"
#include "completion/panel/completion_panel_window.h"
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

// The tests that drive the real completion panel: it shows and hides at once, without its fade, and a
// panel a test leaves open is closed after it.
class CompletionPanelE2ETest : public CompletionE2ETest {
protected:
    void SetUp() override { UserDefaults::standard().setBool(false, QStringLiteral("AnimateCompletionPanel")); }
    void TearDown() override
    {
        closePanel();
        UserDefaults::standard().removeObjectForKey(QStringLiteral("AnimateCompletionPanel"));
        CompletionE2ETest::TearDown();
    }
    static CompletionPanelWindow* panel() { return dynamic_cast<CompletionPanelWindow*>(&CompletionPanel::shared()); }
    void closePanel()
    {
        if (CompletionPanelWindow* p = panel(); p && p->isVisible())
            controller().setMode(CompletionModeIdle);
    }
    // The panel is on screen and its candidates are complete.
    bool panelShown(int ms = 15000)
    {
        return waitUntil([] { return panel()->isVisible() && panel()->QWidget::isVisible(); }, ms) && generationEnded(ms);
    }
    // The rows of the shown panel.
    static QStringList rows()
    {
        QStringList result;
        for (int row = 0; row < panel()->rowCount(); ++row)
            result.append(panel()->rowValue(row)->string);
        return result;
    }
    // Ctrl+Space from an idle controller: an automatic list opened by typing would be closed by the key. A
    // list typing started may still come while events are handled, on a busy machine long after the keys:
    // it is stopped right before the key, with no event handled in between.
    void pressCompletionKey()
    {
        controller().setMode(CompletionModeIdle);
        processEvents(50);
        controller().stopGeneratingCompletions();
        controller().setMode(CompletionModeIdle);
        press(QStringLiteral("Ctrl+Space"));
    }
    // Ctrl+Space, and the rows of the panel it shows (none when it shows none).
    QStringList requestRows(int ms = 15000)
    {
        pressCompletionKey();
        if (!panelShown(ms))
            return {};
        return rows();
    }
    // Ctrl+Space once a list opened by typing has settled, and the candidates the panel then shows.
    QStringList requestAfterTyping(int ms = 15000)
    {
        generationEnded(ms);
        processEvents(100);
        controller().setMode(CompletionModeIdle);
        processEvents(100);
        press(QStringLiteral("Ctrl+Space"));
        waitUntil([&] { return !controller().displayedCompletions().elements().isEmpty() && panel()->isVisible(); }, ms);
        if (!panelShown(ms))
            return {};
        return strings(controller().displayedCompletions().elements());
    }
    // Moves the panel's selection down to the row of `string`; whether it is selected then.
    bool selectRow(const QString& string)
    {
        const auto selected = [&] {
            const CompletionPtr completion = panel()->selectedCompletion();
            return completion && completion->string == string;
        };
        for (int row = 0; row < panel()->rowCount() && !selected(); ++row)
            press(QStringLiteral("Down"));
        return selected();
    }
};

} // namespace qv::e2e
