#pragma once

#include "editor/view/editor.h"
#include "keybindings/compound_command_interpreter.h"
#include "keybindings/key_bindings.h"
#include "keybindings/scripting/editor_scripting.h"
#include "keybindings/scripting/named_texts.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace qv::testing {

// An editor with the scripting installed in a manager of its own, and ways to call scripting commands
// and run compound commands in it.
class ScriptingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = std::make_unique<KeyBindings>(KeyBindings::Folders { bundled.path(), user.path() });
        EditorScripting::install(*manager);
        editor = std::make_unique<Editor>(QRectF(0, 0, 800, 400));
        editor->preferences()->setPreference(QStringLiteral("compoundCommandsEnabled"), true, true);
        NamedTexts::shared().clear();
        EditorScripting::setTypedKeySource({});
        EditorScripting::setDebugAlert({});
    }
    void TearDown() override
    {
        EditorScripting::setTypedKeySource({});
        EditorScripting::setDebugAlert({});
        NamedTexts::shared().clear();
    }

    void start(const QString& text, const QList<Range>& selection)
    {
        editor->ensureEditorEventGrouping();
        editor->setString(text);
        editor->setSelectedRanges(selection);
        editor->endEditorEventGrouping();
    }
    EditorScripting& scripting() { return EditorScripting::forEditor(*editor); }
    QVariant call(const QString& selector, const QVariantList& arguments = {})
    {
        return scripting().perform(selector, arguments);
    }
    // Runs a bound command list as a key press would: once per selection, with the key sent on normally
    // (recorded in `sentNormally`, which types "k") where a later selection fails.
    int press(const QVariantList& list)
    {
        editor->ensureEditorEventGrouping();
        auto perform = [&] { return CompoundCommandInterpreter(*manager, nullptr, editor.get(), false, {}).run(list); };
        auto sendNormally = [&] {
            ++sentNormally;
            editor->performTextChangeInRange(editor->selectedRanges().value(0), QStringLiteral("k"));
        };
        const int result = scripting().keyBindingsOverrideCommands(list, perform, sendNormally).value_or(0);
        scripting().keyBindingsDidHandleKeyEvent(result == 1 ? 1 : 2);
        editor->endEditorEventGrouping();
        return result;
    }
    int textChangeCount(Index from = 0) const
    {
        int count = 0;
        const auto& items = editor->history().history();
        for (std::size_t k = std::size_t(from); k < items.size(); ++k)
            count += items[k]->changesText();
        return count;
    }

    QTemporaryDir bundled;
    QTemporaryDir user;
    std::unique_ptr<KeyBindings> manager;
    std::unique_ptr<Editor> editor;
    int sentNormally = 0;
};

} // namespace qv::testing
