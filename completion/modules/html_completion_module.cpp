/*
 * Works out the tag around the caret as the completion target, adds a closing tag after an
 * inserted tag name, and shows character entities as the character they stand for. The place for
 * the closing tag is found in the document's text and handed back through insertionRange, with the
 * text to insert as the result. No state is kept between calls.
 */
#include "completion/modules/html_completion_module.h"

#include "foundation/html_character_references.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_attributes.h"
#include "platform/user_defaults.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QFontDatabase>

namespace qv {

std::optional<QString> HTMLCompletionModule::completionTarget(Index location, const ScopesProtocol& scopes,
    CompletionController& controller, CompletionTargetState& state, CompletionContext& context)
{
    if (location == NotFound || location > scopes.string().length())
        return std::nullopt;
    // The character before the caret is looked at, because a caret right after the text typed so
    // far may already lie beyond the tag's scope.
    const Range probe = location > 0 ? Range(location - 1, 1) : Range(0, 0);
    const auto tags = scopes.applyScopeSelector(*ScopeSelector::compile(QStringLiteral("meta.tag"), QStringLiteral("syntax")), probe);
    if (!tags || tags->isEmpty())
        return std::nullopt;
    const std::vector<ScopeDescriptor> found = tags->allObjects();
    const Range tag = found.empty() ? Range::invalid() : found.front().range();
    if (!tag.isValid() || tag.length == 0 || tag.end() > scopes.string().length())
        return std::nullopt;
    const auto names
        = scopes.applyScopeSelector(*ScopeSelector::compile(QStringLiteral("entity.name.tag"), QStringLiteral("syntax")), tag);
    const Range name = names ? names->firstRange() : Range::invalid();
    if (!name.isValid() || name.length == 0)
        return std::nullopt;
    return scopes.string().substringWithRange(name).trimmed();
}

std::optional<QString> HTMLCompletionModule::importStatementForCompletion(const Completion& completion,
    const ScopesProtocol& scopes, Range* insertionRange, Range completedRange, bool wasInserted)
{
    // A closing tag is added only after an actual insertion, with bracket closing switched on, and
    // for candidates marked with _closeTag.
    if (!wasInserted || !insertionRange || !UserDefaults::standard().boolForKey(QStringLiteral("CloseBracketsEnabled"))
        || !completion.extraData.value(QStringLiteral("_closeTag")).toBool())
        return std::nullopt;
    const TextString& string = scopes.string();
    const Index length = string.length();
    const Index end = completedRange.end();
    if (completedRange.location == NotFound || end >= length)
        return std::nullopt;
    // The name being completed belongs to a closing tag, which needs none of its own.
    if (completedRange.location >= 2 && string.substringWithRange(Range(completedRange.location - 2, 2)) == QLatin1String("</"))
        return std::nullopt;
    // The ">" that ends the opening tag, on the same line and with no other tag before it.
    Index contentsEnd = 0;
    string.getLineStart(nullptr, nullptr, &contentsEnd, Range(end, 0));
    const QString rest = string.substringWithRange(Range(end, std::max<Index>(0, contentsEnd - end)));
    const qsizetype closing = rest.indexOf(u'>');
    // A "<" before the ">" means that the ">" ends some other tag.
    if (closing < 0 || rest.left(closing).contains(u'<'))
        return std::nullopt;
    // For "<div>" with div completed at 1 to 4, the ">" is at offset 0 of the rest, so the closing
    // tag goes in at 5.
    const Index afterTag = end + closing + 1;
    const QString closeTag = QStringLiteral("</") + completion.string + u'>';
    const QString after = string.substringWithRange(Range(afterTag, length - afterTag));
    const qsizetype existing = after.indexOf(closeTag, 0, Qt::CaseInsensitive);
    if (existing >= 0) {
        const QStringView between = QStringView(after).left(existing);
        // The tag counts as closed if just plain text stands before the next matching closing tag;
        // case is ignored, so </DIV> closes div.
        if (!between.contains(u'<') && !between.contains(u'>'))
            return std::nullopt;
    }
    *insertionRange = Range(afterTag, 0);
    return QStringLiteral("<##>") + closeTag;
}

bool HTMLCompletionModule::isCharacterEntity(const QString& string)
{
    return string.startsWith(u'&') && string.endsWith(u';');
}

std::optional<bool> HTMLCompletionModule::shouldProvideDescriptionForCompletion(const Completion& completion)
{
    return isCharacterEntity(completion.string);
}

bool HTMLCompletionModule::describeCompletion(
    const Completion& completion, const std::function<void(const QVariant&)>& handler)
{
    if (!isCharacterEntity(completion.string))
        return false;
    QString character = completion.string;
    // The entity is decoded in place, so this works on a copy and leaves the completion's own
    // string alone.
    unescapeFromHTML(character);
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(17.0);
    handler(QVariant::fromValue(AttributedStringValue(character, { { FontAttributeName, QVariant::fromValue(font) } })));
    return true;
}

} // namespace qv
