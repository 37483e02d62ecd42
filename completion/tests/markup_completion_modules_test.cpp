/*
 * Runs the HTML, CSS and Lua completion modules directly, without a panel, over short texts parsed
 * with the named grammars, and checks what each gives for one caret position. Target queries go
 * through a helper that builds a fresh module, controller and state per call and keeps the
 * resulting flag for the test to inspect. Other tests call a module's method themselves and
 * compare the statement, description or candidates it returns. Tests that depend on a user default
 * set it first, and the fixture removes both keys afterwards, because the defaults are shared by
 * the whole process.
 */
#include "completion/controller/completion_controller.h"
#include "completion/modules/css_completion_module.h"
#include "completion/modules/html_completion_module.h"
#include "completion/modules/lua_completion_module.h"
#include "completion/tests/completion_modules_test_support.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_attributes.h"
#include "platform/user_defaults.h"

#include <QFont>

namespace qv::test {
namespace {

class MarkupModules : public ShippedGrammarScopes {
protected:
    void TearDown() override
    {
        UserDefaults::standard().removeObjectForKey(QStringLiteral("CloseBracketsEnabled"));
        UserDefaults::standard().removeObjectForKey(QStringLiteral("WordCompletionsEnabled"));
        ShippedGrammarScopes::TearDown();
    }
    // Asks a new Module for its target at `location`. The flag goes in as true, so a module that
    // clears it can be told from one that leaves it as it was.
    template <typename Module> std::optional<QString> targetAt(const QString& text, Index location, const char* grammar)
    {
        CompletionController controller;
        CompletionContext context;
        CompletionTargetState state;
        state.requiresTarget = true;
        const std::optional<QString> target
            = Module().completionTarget(location, *parsed(text, grammar), controller, state, context);
        requiresTarget = state.requiresTarget;
        return target;
    }
    // The flag as the last targetAt() call left it; each call overwrites it, so check it before
    // the next one.
    bool requiresTarget = false;
};

TEST_F(MarkupModules, TheHTMLTargetIsTheTagWhoseAttributesAreTyped)
{
    const QString text = "<p>text</p>\n<div class=\"a\" ti></div>";
    // The caret stands before "ti", past the blank after class="a", so it is among the attributes
    // of the div and not in its name.
    EXPECT_EQ(targetAt<HTMLCompletionModule>(text, text.indexOf("ti>"), "text.html.basic"), QStringLiteral("div"));
    EXPECT_EQ(targetAt<HTMLCompletionModule>(text, text.indexOf("ext"), "text.html.basic"), std::nullopt)
        << "between tags nothing is targeted";
    EXPECT_EQ(targetAt<HTMLCompletionModule>(text, 0, "text.html.basic"), std::nullopt);
    // Speaks for the call just above, at location 0, since the earlier values have been
    // overwritten.
    EXPECT_TRUE(requiresTarget) << "the flag is left alone";
}

TEST_F(MarkupModules, ACompletedTagNameGetsItsClosingTagUnlessItIsClosed)
{
    UserDefaults::standard().setBool(true, QStringLiteral("CloseBracketsEnabled"));
    // Rows give the text alone unless they switch something off; the other members keep their
    // default of true. The rows with a later closing tag draw the line: a blank or plain text
    // before it counts as already closed, while another element in between, as in
    // "<div>^<p></p></div>", still gets a closing tag.
    const struct {
        const char* text; // "div" is the completed tag name; "^" marks where the closing tag goes
        bool inserted = true;
        bool closeTag = true;
        bool expected = true;
    } cases[] = {
        { "<div class=\"x\">^\nmore" },
        { "<DIV>^" " more", true, true, true },
        { "<div>^<p></p></div>" },
        { "<div>^ </div>", true, true, false }, // already closed
        { "<div>^text</DiV>", true, true, false }, // case is ignored
        { "</div>^", true, true, false }, // a closing tag was typed
        { "<div\n>^", true, true, false }, // no ">" on the line
        { "<div <p>^", true, true, false }, // a tag before the ">"
        { "<div>^", false, true, false }, // not inserted from the panel
        { "<div>^", true, false, false }, // an item without "_closeTag"
    };
    for (const auto& c : cases) {
        QString text = QString::fromLatin1(c.text);
        // The marker goes before parsing, so `caret` is an offset into the text the module sees.
        // In the first row the caret is 15 and the tag name is Range(1, 3).
        const Index caret = text.indexOf(u'^');
        text.remove(caret, 1);
        // Found without regard to case, so that the "DIV" row works too; the completion then takes
        // the name exactly as the text spells it.
        const Index start = text.indexOf("div", 0, Qt::CaseInsensitive);
        Completion completion;
        completion.string = text.mid(start, 3);
        if (c.closeTag)
            completion.extraData.insert("_closeTag", 1);
        // A range no row can yield, as the texts are far shorter. Range(caret, 0) below can
        // therefore come only from the module.
        Range insertion(99, 9);
        const auto statement = HTMLCompletionModule().importStatementForCompletion(
            completion, *parsed(text, "text.html.basic"), &insertion, Range(start, 3), c.inserted);
        if (c.expected) {
            // An empty placeholder comes before the closing tag, and the tag keeps the case of the
            // completed name: "DIV" gives "<##></DIV>".
            EXPECT_EQ(statement, QStringLiteral("<##></") + completion.string + ">") << c.text;
            EXPECT_EQ(insertion, Range(caret, 0)) << c.text;
        } else {
            EXPECT_EQ(statement, std::nullopt) << c.text;
        }
    }
    // The item carries "_closeTag", was inserted and has no closing tag after it, so the default
    // is what holds the statement back.
    UserDefaults::standard().setBool(false, QStringLiteral("CloseBracketsEnabled"));
    Completion div;
    div.string = "div";
    div.extraData.insert("_closeTag", true);
    Range insertion;
    EXPECT_FALSE(HTMLCompletionModule().importStatementForCompletion(div, *parsed("<div>", "text.html.basic"), &insertion, Range(1, 3), true));
}

TEST_F(MarkupModules, CharacterEntitiesAreDescribedByTheirCharacter)
{
    // Both the "&" and the ";" are required: "amp;" and "&amp" are refused. A numeric entity is
    // decoded, so "&#x41;" is hexadecimal 41, which is "A".
    const struct {
        const char* string;
        std::optional<QString> description;
    } cases[] = {
        { "&amp;", "&" },
        { "&lt;", "<" },
        { "&#x41;", "A" },
        { "amp;", std::nullopt },
        { "&amp", std::nullopt },
    };
    HTMLCompletionModule module;
    for (const auto& c : cases) {
        Completion completion;
        completion.string = QString::fromLatin1(c.string);
        EXPECT_EQ(module.shouldProvideDescriptionForCompletion(completion), c.description.has_value()) << c.string;
        // `handed` is read straight after the call, so the module has to run the handler before
        // describeCompletion() returns. Where there is no description, the handler must not run
        // and the call returns false.
        std::optional<QVariant> handed;
        const bool answered = module.describeCompletion(completion, [&](const QVariant& d) { handed = d; });
        EXPECT_EQ(answered, c.description.has_value()) << c.string;
        if (!c.description) {
            EXPECT_FALSE(handed);
            continue;
        }
        ASSERT_TRUE(handed && handed->canConvert<AttributedStringValue>()) << c.string;
        const AttributedStringValue value = handed->value<AttributedStringValue>();
        EXPECT_EQ(value.qString(), *c.description);
        EXPECT_EQ(value.attribute(FontAttributeName, 0, nullptr).value<QFont>().pointSizeF(), 17.0);
    }
}

TEST_F(MarkupModules, TheCSSTargetIsThePropertyWhoseValueIsTyped)
{
    const QString text = "a { margin: 0; color: re }\nb {  }";
    // The caret is at the start of the value "re". The nearest property counts, so the answer is
    // "color" although "margin" comes earlier in the same rule.
    EXPECT_EQ(targetAt<CSSCompletionModule>(text, text.indexOf("re }"), "source.css"), QStringLiteral("color"));
    EXPECT_EQ(targetAt<CSSCompletionModule>(text, text.indexOf("margin"), "source.css"), std::nullopt)
        << "a property name is no value";
    EXPECT_EQ(targetAt<CSSCompletionModule>(text, 0, "source.css"), std::nullopt);
}

TEST_F(MarkupModules, CSSSelectorsOfferTheDocumentsIdsAndClassesButTheOneTyped)
{
    // The text ends in ".no", the selector being typed. The range passed below covers "no" without
    // its dot, and still ".no" must not be offered back.
    const QString text = "#main .note { color: red }\n.other, #main { }\n.no";
    const auto scopes = parsed(text, "source.css");
    CompletionContext context;
    CSSCompletionModule module;
    const auto answer = module.dynamicCompletions(Range(text.size() - 2, 2), *scopes, {}, std::nullopt, context);
    ASSERT_TRUE(answer);
    QStringList offered;
    for (const CompletionPtr& item : items(answer)) {
        offered.append(item->kind + u' ' + item->string);
        EXPECT_TRUE(item->dynamic);
    }
    EXPECT_EQ(offered, QStringList({ "ID #main", "ID #main", "CSS class .note", "CSS class .other" }))
        << "ids first, then classes; equal ones are merged later by the string key";
    EXPECT_EQ(answer->first()->scope(), CSSCompletionModule::Scope);
    EXPECT_EQ(module.keysForRemovalOfDuplicateCompletions(), QStringList({ "string" }));
}

TEST_F(MarkupModules, TheLuaTargetIsTheTableBeforeADotOrAnInstanceMethodAfterAColon)
{
    // Only the last name before the dot counts, so "a.b." gives "b". A blank around the dot loses
    // the target, as in "t . ", while one after a colon does no harm: "obj: " still gives
    // "instancemethod".
    const struct {
        const char* text;
        std::optional<QString> target;
    } cases[] = {
        { "string.", "string" },
        { "x = string.", "string" },
        { "a.b.", "b" },
        { "t . ", std::nullopt },
        { "obj:", "instancemethod" },
        { "obj: ", "instancemethod" },
        { "x = 1\n\n", std::nullopt },
        { "", std::nullopt },
        { "f(", std::nullopt },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(targetAt<LuaCompletionModule>(text, text.size(), "source.lua"), c.target) << c.text;
        // targetAt() passed the flag in as true, so the Lua module clears it on every row,
        // including those without a target.
        EXPECT_FALSE(requiresTarget) << c.text;
    }
}

TEST_F(MarkupModules, LuaOffersTheDocumentsWords)
{
    UserDefaults::standard().setBool(true, QStringLiteral("WordCompletionsEnabled"));
    // "comment" stands in a comment and "cou" is the word being typed, so neither is offered. The
    // three words left are expected in alphabetical order.
    const QString text = "local count = 1 -- comment\nprint(cou";
    CompletionContext context;
    LuaCompletionModule module;
    EXPECT_EQ(strings(module.dynamicCompletions(lastRangeOf(text, "cou"), *parsed(text, "source.lua"), {}, std::nullopt, context)),
        QStringList({ "count", "local", "print" }));
    EXPECT_EQ(module.keysForRemovalOfDuplicateCompletions(), QStringList({ "string" }));
}

} // namespace
} // namespace qv::test
