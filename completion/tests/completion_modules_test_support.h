#pragma once

#include "completion/items/completion_entry.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_scopes_parser.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_info.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace qv::test {

// Texts parsed with the grammars the program ships, as the completion thread sees them: a read-only
// snapshot with the "syntax" key.
class ShippedGrammarScopes : public ::testing::Test {
protected:
    void SetUp() override
    {
        ScopesParser::setShared(std::make_shared<GrammarScopesParser>(GrammarController::sharedInstance()));
    }
    void TearDown() override { ScopesParser::setShared(nullptr); }

    static std::shared_ptr<const ScopesProtocol> parsed(const QString& text, const QString& grammar)
    {
        EXPECT_TRUE(GrammarController::sharedInstance().grammarWithName(grammar, true, true)) << qPrintable(grammar);
        auto storage = std::make_unique<ScopedTextStorage>();
        storage->addScopesForKey(QStringLiteral("syntax"), grammar, {}, ScopesOption::LineHoles, {});
        storage->replaceCharactersInRange(Range(0, 0), text);
        storage->resolveHolesForKey(QStringLiteral("syntax"), Range(0, storage->string().length()));
        return std::make_shared<ImmutableScopedTextStorage>(std::move(storage));
    }
    // The range of the last occurrence of `word` in the text.
    static Range lastRangeOf(const QString& text, const QString& word)
    {
        return Range(text.lastIndexOf(word), word.size());
    }
    // The strings of every item of the entries, in order.
    static QStringList strings(const std::optional<CompletionEntryList>& entries)
    {
        QStringList result;
        if (!entries)
            return result;
        for (const CompletionEntryPtr& entry : *entries)
            for (const CompletionEntryGroup& group : entry->groups())
                for (const CompletionPtr& item : group.items)
                    result.append(item->string);
        return result;
    }
    static CompletionList items(const std::optional<CompletionEntryList>& entries)
    {
        CompletionList result;
        if (entries)
            for (const CompletionEntryPtr& entry : *entries)
                for (const CompletionEntryGroup& group : entry->groups())
                    result += group.items;
        return result;
    }
};

} // namespace qv::test
