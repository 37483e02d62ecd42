// The editor's grammar (its three scopes keys) and its colours, theme and font size.
#include "editor/view/editable_range_underline.h"
#include "editor/view/editor.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/editor_view_manager.h"
#include "foundation/color_extensions.h"
#include "platform/action_registry.h"
#include "platform/text/layout_manager.h"
#include "preferences/color_controller.h"
#include "preferences/scopes_panel.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar/grammar_support_dictionary.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QAction>

#include <algorithm>

namespace qv {

namespace {

const QString PlainTextGrammar = QStringLiteral("text.plain");

// Gives the same priority to each attribute that a colouring key may set. The "syntax" key uses 1
// and "token" uses 2, and colorScopesForRange() sorts its keys by the foreground entry.
QHash<QString, int> colouringAttributes(int priority)
{
    return { { ForegroundColorAttributeName, priority }, { BackgroundColorAttributeName, priority },
        { UnderlineStyleAttributeName, priority }, { QStringLiteral("FontStyle"), priority } };
}

// Pairs a grammar with the selector that says where it applies. The selector is compiled against
// the "syntax" key, so it is matched on the scopes of the main grammar.
std::shared_ptr<ScopesDependency> dependency(const QString& grammarName, const QString& selector)
{
    auto d = std::make_shared<ScopesDependency>();
    d->grammarName = grammarName;
    d->selector = ScopeSelector::compile(selector, QStringLiteral("syntax"));
    return d;
}

// Initialising this constant runs the registrations once at program start; its value carries no
// information.
const bool colorScopeActionRegistered = [] {
    QV_REGISTER_ACTION(ActionRegistry::shared(), Editor, "showColorScope:", showColorScope);
    // The grammar menus' items carry the grammar's scope name as their data.
    const auto chooseGrammar = [](bool own) {
        return [own](QObject* receiver, QObject* sender) {
            const auto* item = qobject_cast<const QAction*>(sender);
            if (!item)
                return;
            auto* editor = static_cast<Editor*>(receiver);
            const QString grammar = item->data().toString();
            // The qualified call runs Editor's own version even if a subclass overrides the
            // method, while the plain call goes to the override. The registry is given both forms.
            own ? editor->Editor::syntaxMenuItemClicked(grammar) : editor->syntaxMenuItemClicked(grammar);
        };
    };
    ActionRegistry::shared().registerAction(
        &Editor::staticMetaObject, QStringLiteral("syntaxMenuItemClicked:"), chooseGrammar(false), chooseGrammar(true));
    return true;
}();

// The editor as the scopes panel sees it; a child of the editor, made when the editor first shows the
// panel. An open panel of its editor closes with it.
class EditorScopesPanelClient final : public QObject, public ScopesPanelEditor {
public:
    explicit EditorScopesPanelClient(Editor& editor)
        : QObject(&editor)
        , m_editor(editor)
    {
    }
    ~EditorScopesPanelClient() override { ColorController::shared().scopesPanelController().editorWillGoAway(this); }
    QWidget* widget() const override { return &m_editor; }
    QFont font() const override { return m_editor.font(); }
    // Without preferences, ligatures count as on.
    bool fontLigatures() const override { return !m_editor.preferences() || m_editor.preferences()->fontLigatures(); }
    QList<Range> selectedRanges() const override { return m_editor.selectedRanges(); }
    void setSelectedRanges(const QList<Range>& ranges) override { m_editor.setSelectedRanges(ranges); }

private:
    Editor& m_editor;
};

} // namespace

// Lists the named scopes that cover the whole range, one key after another. Sorting is done within
// each key, so the scopes of different keys are never mixed.
QList<ScopeDescriptor> Editor::colorScopesForRange(Range range) const
{
    QList<ScopeDescriptor> list;
    if (!m_textStorage)
        return list;
    // The keys that colour text: "syntax" first, then by the priority of their foreground colour, then by
    // name.
    struct Key {
        QString name;
        int priority;
    };
    QList<Key> keys;
    const QHash<QString, QHash<QString, int>> all = m_textStorage->scopesKeysAndAttributes();
    for (auto it = all.begin(); it != all.end(); ++it) {
        // Keys without a foreground priority are left out, such as "indentation", which is added
        // with no attributes.
        if (it.value().contains(ForegroundColorAttributeName))
            keys.append({ it.key(), it.value().value(ForegroundColorAttributeName) });
    }
    const QString syntax = QStringLiteral("syntax");
    std::sort(keys.begin(), keys.end(), [&syntax](const Key& a, const Key& b) {
        // Has to come before the priority test, so that "syntax" leads even if another key has a
        // lower number.
        if ((a.name == syntax) != (b.name == syntax))
            return a.name == syntax;
        return a.priority != b.priority ? a.priority < b.priority : a.name < b.name;
    });
    const ScopeName* unnamed = ScopeName::unnamedMatchName();
    for (const Key& key : std::as_const(keys)) {
        const ScopeSelector::Ptr any = ScopeSelector::compile(QStringLiteral("*"), key.name);
        // Both a selector that does not compile and one without a result end up as nullopt, and
        // the key is skipped.
        const std::optional<ScopeSelectorResult> result
            = any ? m_textStorage->applyScopeSelector(*any, range, m_textStorage->length()) : std::nullopt;
        if (!result)
            continue;
        QList<ScopeDescriptor> found;
        for (const ScopeDescriptor& scope : result->allObjects()) {
            const Range r = scope.range();
            // The scope must contain the range completely. For a range from 10 to 13, a scope from
            // 8 to 14 is kept and one from 11 to 16 is dropped. Equal scopes are listed once.
            if (scope.name() != unnamed && r.location <= range.location && range.end() <= r.end()
                && !found.contains(scope))
                found.append(scope);
        }
        // Earlier starts come first, and depth decides between scopes that start together, so an
        // enclosing scope precedes those nested in it.
        std::stable_sort(found.begin(), found.end(), [](const ScopeDescriptor& a, const ScopeDescriptor& b) {
            return a.range().location != b.range().location ? a.range().location < b.range().location
                                                            : a.depth() < b.depth();
        });
        list.append(found);
    }
    return list;
}

void Editor::showColorScope(QObject*)
{
    if (!m_textStorage)
        return;
    Range range = latestSelectedRange();
    // A caret shows the scopes of the character before it.
    if (range.length == 0 && range.location > 0)
        range = { range.location - 1, 1 };
    const QList<ScopeDescriptor> scopes = colorScopesForRange(range);
    // Scrolling comes first, because the rectangle asked for next depends on where the text then
    // stands.
    scrollRangeToVisible({ range.location, 0 });
    const QRect glyphRect = firstRectForCharacterRange({ range.location, 0 }, nullptr).toAlignedRect();
    EditorScopesPanelClient* client = nullptr;
    for (QObject* child : children()) {
        // The client class has no Q_OBJECT macro, so dynamic_cast is needed to recognise it. Each
        // failed cast sets the pointer to null, so after the loop null means that none was found.
        if ((client = dynamic_cast<EditorScopesPanelClient*>(child)))
            break;
    }
    if (!client)
        client = new EditorScopesPanelClient(*this);
    ColorController::shared().scopesPanelController().showScopesPanelWithScopes(scopes, {}, glyphRect, client);
}

void Editor::setGrammar(const QString& grammarName)
{
    // An empty name is turned into plain text before the comparison, so clearing the grammar of a
    // plain text editor does nothing.
    const QString name = grammarName.isEmpty() ? PlainTextGrammar : grammarName;
    if (name == m_grammar)
        return;
    m_grammar = name;
    addScopesForGrammarName(name);
    for (const auto& support : GrammarController::sharedInstance().grammarSupport()) {
        // Support that lists this grammar but is not loaded yet is loaded in the background, so it
        // may still be missing when this method returns.
        if (!support->isLoaded()
            && support->dictionary().value(QStringLiteral("grammars")).toStringList().contains(name))
            support->loadInBackground();
    }
    // Completions, tokenizers and the grammar support held so far belong to the previous grammar,
    // so they are dropped here.
    if (m_grammarSupport)
        m_grammarSupport->clear();
    if (m_completionController)
        m_completionController->clearCompletions();
    resetTokenizers();
    updateAccessibleName();
}

// Sets up three keys on the storage: "syntax" from the grammar itself, "indentation" from a list
// of dependent grammars, and "token". Does nothing without a storage.
void Editor::addScopesForGrammarName(const QString& grammarName)
{
    if (!m_textStorage)
        return;
    m_textStorage->addScopesForKey(QStringLiteral("syntax"), grammarName, colouringAttributes(1), 1, {});
    // The default indentation grammar is listed first, ahead of those that the loop adds for
    // particular scopes.
    QList<ScopesDependencyPtr> dependencies { dependency(
        QStringLiteral("indentation.default"), QStringLiteral("source|text|string|comment=source")) };
    for (const auto& support : GrammarController::sharedInstance().grammarSupport()) {
        const QVariantMap entry = support->dictionary();
        const QString indentationGrammar = entry.value(QStringLiteral("indentationGrammar")).toString();
        if (indentationGrammar.isEmpty())
            continue;
        const QString scope = entry.value(QStringLiteral("scope")).toString();
        const QString indentationScope = entry.value(QStringLiteral("indentationScope")).toString();
        // With scope "source.x" and indentation scope "meta.y" this gives
        // "(source.x)-(-(meta.y))"; without an indentation scope it is just "source.x". The
        // two-argument arg() fills both places in one pass, so a percent sign in the scope is not
        // taken for a placeholder.
        const QString selector
            = indentationScope.isEmpty() ? scope : QStringLiteral("(%1)-(-(%2))").arg(scope, indentationScope);
        dependencies.append(dependency(indentationGrammar, selector));
    }
    // This key has no grammar of its own and no attributes, so it does not colour text; it works
    // through its dependencies.
    m_textStorage->addScopesForKey(QStringLiteral("indentation"), std::nullopt, {}, 1, dependencies);
    m_textStorage->addScopesForKey(QStringLiteral("token"), std::nullopt, colouringAttributes(2), 2, {});
}

void Editor::syntaxMenuItemClicked(const QString& grammarName)
{
    if (grammarName == m_grammar)
        return;
    setGrammar(grammarName);
    // The grammar is already set at this point, so linting runs under the new one, and the old
    // annotations are removed before it starts.
    EditorLintController::shared().removeAddedAnnotationsForDocument(this);
    EditorLintController::shared().lintDocument(this);
}

// ---- Colours ----

void Editor::setBackgroundColor(QColor color)
{
    TextView::setBackgroundColor(color);
    // The scroll view draws the background; the find bar is a shade darker on a light one.
    setDrawsBackground(false);
    if (m_viewManager)
        m_viewManager->setBackgroundColor(color);
    else if (m_scrollView)
        m_scrollView->setBackgroundColor(color); // a scroll view of the owner's own, as the console's
    // A dark colour is used as it is; a light one gets 7 percent black laid over it, so white goes
    // from 1.0 to 0.93. The result is kept even when there is no text finder to receive it.
    m_findBarBackgroundColor = ColorExtensions::isDark(color)
        ? color
        : ColorExtensions::blendWithColorUsingOverCompositing(color, QColor::fromRgbF(0, 0, 0, 0.07f));
    if (m_textFinder)
        m_textFinder->setFindBarBackgroundColor(m_findBarBackgroundColor);
}

void Editor::setTextColor(QColor color)
{
    // Changes one entry in a copy of the typing attributes, so the others, such as the font, are
    // kept. The storage is told separately, since typing attributes concern only text yet to be
    // typed.
    Attributes typing = typingAttributes();
    typing.insert(ForegroundColorAttributeName, color);
    setTypingAttributes(typing);
    if (m_textStorage)
        m_textStorage->setForegroundColor(color);
}

void Editor::colorThemeChanged()
{
    if (m_tornDown || !m_textStorage)
        return;
    const EditorThemeColors colors = themeColors();
    setBackgroundColor(colors.background);
    setInsertionPointColor(colors.caret);
    setTextColor(colors.foreground);
    setSelectedTextAttributes({ { BackgroundColorAttributeName, colors.selection } });
    m_invisiblesColor = colors.invisibles;
    if (EditorLayoutManager* lm = editorLayoutManager())
        lm->setInvisiblesColor(m_invisiblesColor);
    // Scope attributes hold colours from the previous theme, so they are invalidated over the
    // whole text, not just the visible part.
    m_textStorage->invalidateAllScopesAttributesInRange({ 0, m_textStorage->length() });
    if (m_viewManager)
        m_viewManager->colorThemeChanged();
    update();
}

Attributes Editor::highlightedRangesTemporaryAttributes(
    const Attributes& attributes, Index, Range* effectiveRange) const
{
    // Outside the drawing of highlighted ranges, the attributes pass through unchanged and the
    // effective range is left untouched.
    if (!m_drawingHighlightedRanges || !m_textStorage)
        return attributes;
    return editableRangeUnderlineAttributes(
        attributes, effectiveRange, m_editableHighlightedRanges, [this](Index index) -> std::optional<QColor> {
            // The position may lie outside the text, for example at its very end, where there is
            // no character to take a colour from.
            if (index < 0 || index >= m_textStorage->length())
                return std::nullopt;
            const QVariant colour = m_textStorage->attribute(ForegroundColorAttributeName, index, nullptr);
            return colour.isValid() ? std::optional<QColor>(colour.value<QColor>()) : std::nullopt;
        });
}

void Editor::increaseFontSize(QObject*)
{
    // Starts from the preferences' font when there are preferences, and otherwise from the view's
    // current font.
    QFont f = m_preferences ? m_preferences->font() : font();
    f.setPointSizeF(f.pointSizeF() + 1);
    setFont(f);
}

void Editor::decreaseFontSize(QObject*)
{
    QFont f = m_preferences ? m_preferences->font() : font();
    // Tested before the change, because QFont needs a size above zero: 1.5 may go down to 0.5, but
    // 1 stays as it is.
    if (f.pointSizeF() - 1 <= 0)
        return; // no font of that size
    f.setPointSizeF(f.pointSizeF() - 1);
    setFont(f);
}

} // namespace qv
