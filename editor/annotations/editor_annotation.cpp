/*
 * Builds the annotations placed on editor text and derives from them what is drawn, compared and
 * matched. The factory sets type, persistence and exclusivity together; colours and icons are then
 * worked out from the type on request. A stored range can lag behind the text, because an owning
 * set may still owe it a move, so range(), fixes() and description() settle that debt before
 * reading. Changing the range, persistence, removal mark or actions through the setters and
 * addAction() settles first, writes, then tells the owner. The underlined range is computed from
 * the settled range and a given text, and cached.
 */
#include "editor/annotations/editor_annotation.h"

#include "editor/annotations/editor_annotation_state.h"

#include "controls/symbol_kind_image.h"
#include "foundation/color_extensions.h"
#include "foundation/onig_regexp.h"
#include "foundation/string_lines.h"
#include "platform/text/text_string.h"

#include <QStringList>

namespace qv {

namespace {

int typeNumber(EditorAnnotationType type)
{
    return int(type);
}


// Two absent strings are equal, while an absent one differs from a present but empty one. The
// early return on differing presence is what makes dereferencing b safe below.
bool attributedEqual(const std::optional<AttributedStringValue>& a, const std::optional<AttributedStringValue>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || a->isEqualToAttributedString(*b);
}

QString rangeText(Range range)
{
    // An invalid range has no usable location, so a new annotation prints as {NotFound, 0}.
    return range.isValid() ? QStringLiteral("{%1, %2}").arg(range.location).arg(range.length)
                           : QStringLiteral("{NotFound, %1}").arg(range.length);
}

} // namespace

bool EditorAnnotationAction::isFunctionallyEqualToAnnotationAction(const EditorAnnotationAction& other) const
{
    if (this == &other)
        return true;
    // Two std::function values cannot be compared, so actions whose blocks do different things
    // still count as equal if the rest matches. Images are compared by content, not by identity.
    return type == other.type && attributedEqual(title, other.title)
        && attributedEqual(informativeString, other.informativeString) && image == other.image
        && replacement == other.replacement && range == other.range && visibility == other.visibility
        && bool(block) == bool(other.block);
}

EditorAnnotationPtr EditorAnnotation::annotationWithString(const QString& string, EditorAnnotationType type)
{
    return annotationWithString(AttributedStringValue(string), type);
}

EditorAnnotationPtr EditorAnnotation::annotationWithString(
    const AttributedStringValue& string, EditorAnnotationType type)
{
    // The constructor is private, so std::make_shared cannot reach it and the object is created
    // with new.
    EditorAnnotationPtr annotation(new EditorAnnotation);
    annotation->m_string = string;
    annotation->m_type = type == EditorAnnotationType::Unspecified ? EditorAnnotationType::Notice : type;
    // Persistence and exclusivity follow from the type only at this point. A later setType()
    // changes neither, so a caller that turns a Notice into a Paused annotation has to set both
    // itself.
    switch (annotation->m_type) {
    case EditorAnnotationType::RuntimeError:
    case EditorAnnotationType::RuntimeWarning:
        annotation->m_persistence = EditorAnnotationPersistence::RemovedByAnyEdit;
        break;
    case EditorAnnotationType::DebuggerRuntimeError:
    case EditorAnnotationType::Paused:
        annotation->m_exclusive = true;
        annotation->m_persistence = EditorAnnotationPersistence::NeverRemoved;
        break;
    default:
        break;
    }
    return annotation;
}

QColor EditorAnnotation::baseColorForType(EditorAnnotationType type)
{
    switch (type) {
    case EditorAnnotationType::DebuggerRuntimeError:
    case EditorAnnotationType::RuntimeError:
        return QColor::fromRgbF(1.0, 0.0, 0.5, 1.0);
    case EditorAnnotationType::RuntimeWarning:
        return QColor::fromRgbF(0.824f, 0.325f, 0.0, 1.0);
    case EditorAnnotationType::Error:
        return QColor::fromRgbF(1.0, 0.0, 0.0, 1.0);
    case EditorAnnotationType::Warning:
        return QColor::fromRgbF(1.0, 0.95f, 0.0, 1.0);
    // Paused, Notice and Configuration share this grey; the scroll marker replaces it for Paused.
    default:
        return QColor::fromRgbF(0.5, 0.5, 0.5, 1.0);
    }
}

QColor EditorAnnotation::underlineColor() const
{
    // The invalid colour means "draw no underline", so callers have to test for it before
    // painting.
    if (!canHighlightRange())
        return {};
    return ColorExtensions::colorWithLuminance(baseColor(), 0.7);
}

QColor EditorAnnotation::scrollMarkerColor() const
{
    // The two types that cannot be underlined are handled before the fallback, since
    // underlineColor() would give an invalid colour for them and they would have no marker.
    if (m_type == EditorAnnotationType::Paused)
        return QColor::fromRgbF(0.7f, 0.3f, 1.0, 1.0);
    if (m_type == EditorAnnotationType::DebuggerRuntimeError)
        return baseColor();
    return underlineColor();
}

bool EditorAnnotation::canHighlightRange() const
{
    return m_type != EditorAnnotationType::DebuggerRuntimeError && m_type != EditorAnnotationType::Paused;
}

QString EditorAnnotation::imageKind() const
{
    switch (m_type) {
    case EditorAnnotationType::DebuggerRuntimeError:
    case EditorAnnotationType::RuntimeError:
        return QStringLiteral("runtime_error");
    case EditorAnnotationType::Paused:
        return QStringLiteral("paused");
    case EditorAnnotationType::RuntimeWarning:
        return QStringLiteral("runtime_warning");
    case EditorAnnotationType::Error:
        return QStringLiteral("error");
    case EditorAnnotationType::Warning:
        return QStringLiteral("warning");
    case EditorAnnotationType::Configuration:
        return QStringLiteral("configuration");
    default:
        return QStringLiteral("notice");
    }
}

std::shared_ptr<const SymbolKindImage> EditorAnnotation::image() const
{
    constexpr int style = SymbolKindImage::Badge;
    // The runtime types pass their base colour explicitly, while the others leave colouring to the
    // symbol kind. The two error types share both kind and colour, so they ask for the same icon.
    switch (m_type) {
    case EditorAnnotationType::DebuggerRuntimeError:
    case EditorAnnotationType::RuntimeError:
    case EditorAnnotationType::RuntimeWarning:
        return SymbolKindImage::imageForKind(imageKind(), style, baseColor(), baseColor());
    default:
        return SymbolKindImage::imageForKind(imageKind(), style);
    }
}

void EditorAnnotation::setRange(Range range)
{
    settle(); // the actions take any move still owed before the range is replaced
    m_range = range;
    // The cached underline was computed from the old range, so it is dropped together with the
    // text it belonged to.
    m_attributeRange = Range::invalid();
    m_attributeRangeString = nullptr;
    if (m_owner)
        m_owner->annotationChanged(this);
}

void EditorAnnotation::setPersistence(EditorAnnotationPersistence persistence)
{
    // A move still owed is applied before the persistence changes, and the owner hears of it only
    // once the new value is stored.
    settle();
    m_persistence = persistence;
    if (m_owner)
        m_owner->annotationChanged(this);
}

void EditorAnnotation::setMarkedForRemoval(bool marked)
{
    settle();
    m_markedForRemoval = marked;
    if (m_owner)
        m_owner->annotationChanged(this);
}

void EditorAnnotation::settleWithOwner() const
{
    // Dereferences the owner unchecked; settle() is the way in, as it tests for null first.
    m_owner->settle(this);
}

Range EditorAnnotation::attributeRangeWithString(const TextString& text)
{
    // The cache is keyed by the text object. An edit that reaches the annotation sets its range again and
    // one after it moves it, both of which drop the cache; an edit wholly after it changes no text the
    // result reads.
    if (m_attributeRange.isValid() && m_attributeRangeString == &text)
        return m_attributeRange;
    const Index length = text.length();
    // Clips to the text. With length 10, {8, 5} becomes {8, 2}, and an invalid range or one
    // starting past the end becomes {10, 0}. The length is compared with the space left, which
    // avoids an overflow in location + length.
    Range clipped = range();
    if (!clipped.isValid() || clipped.location > length)
        clipped = { length, 0 };
    else if (clipped.length > length - clipped.location)
        clipped.length = length - clipped.location;
    const Index L = clipped.location;
    const Index N = clipped.length;
    // The line is looked up from the start of the range alone, so an annotation that spans several
    // lines belongs to its first.
    const Range line = text.lineRangeForRange({ L, 0 });
    const Index E = line.end();
    Range result;
    // The range runs past its first line. In "ab\ncd", {0, 5} has E = 3 and P = 2, giving {0, 2}.
    // If it starts on the terminator itself, as {2, 3} does, nothing precedes P and the terminator
    // is taken, {2, 1}.
    if (E < L + N) {
        if (E == 0) {
            result = { 0, 0 };
        } else {
            const Index P = E - 1;
            result = L < P ? Range { L, P - L } : Range { P, 1 };
        }
    } else if (N == 0) {
        // An empty range is widened to one character so that there is something to underline. On
        // an empty last line there is none, so it stays empty. At the end of "abc", L = 3 equals E
        // and the character before is used, {2, 1}; elsewhere the character at L is used.
        if (L == line.location && line.length == 0)
            result = { L, 0 };
        else if (L != line.location && L == E)
            result = { L - 1, 1 };
        else
            result = { L, 1 };
    } else {
        // The range ends within its first line or exactly at its end. In the second case a
        // terminator it covers stays included: {0, 3} in "ab\ncd" is returned unchanged.
        result = clipped;
    }
    m_attributeRange = result;
    m_attributeRangeString = &text;
    return result;
}

EditorAnnotationActionPtr EditorAnnotation::addAction(EditorAnnotationActionType type, const QString& title,
    const QString& informativeString, const QImage& image, const std::optional<QString>& replacement, Range range,
    qint64 visibility, std::function<void()> block)
{
    auto action = std::make_shared<EditorAnnotationAction>();
    action->type = type;
    // Null and empty differ here: a null string leaves the field unset, while an empty one creates
    // a present, empty title. The comparison of actions tells the two apart.
    if (!title.isNull())
        action->title = AttributedStringValue(title);
    if (!informativeString.isNull())
        action->informativeString = AttributedStringValue(informativeString);
    action->image = image;
    action->replacement = replacement;
    action->range = range;
    action->visibility = visibility;
    action->block = std::move(block);
    addAction(action);
    return action;
}

void EditorAnnotation::addAction(EditorAnnotationActionPtr action)
{
    // Null is refused here because the loops over m_actions dereference each entry without a
    // check.
    if (!action)
        return;
    settle(); // the new action's range is in today's text
    m_actions.append(std::move(action));
    if (m_owner)
        m_owner->annotationChanged(this);
}

void EditorAnnotation::removeAction(const EditorAnnotationActionPtr& action)
{
    // Matches by pointer, so an action that is merely functionally equal stays in the list.
    m_actions.removeOne(action);
}

QList<EditorAnnotationActionPtr> EditorAnnotation::fixes() const
{
    // The loop reads m_actions directly, so the ranges of the returned fixes have to be brought up
    // to date first.
    settle();
    QList<EditorAnnotationActionPtr> fixes;
    for (const EditorAnnotationActionPtr& action : m_actions) {
        if (action->type == EditorAnnotationActionType::Fix)
            fixes.append(action);
    }
    return fixes;
}

QString EditorAnnotation::messagePattern() const
{
    const QString messageID = userInfoValue(MessageIDKey).toString();
    if (!messageID.isEmpty())
        return singleLineString(OnigRegexp::escapedPatternForString(messageID));
    const QVariant pattern = userInfoValue(MessagePatternKey);
    // The producer's pattern is already a regular expression and is not escaped, unlike the
    // literal message ID and message text.
    if (pattern.isValid() && !pattern.toString().isEmpty())
        return singleLineString(pattern.toString());
    return singleLineString(OnigRegexp::escapedPatternForString(plainString()));
}

QString EditorAnnotation::autoFixPattern() const
{
    const QString messageID = userInfoValue(MessageIDKey).toString();
    if (!messageID.isEmpty())
        return OnigRegexp::escapedPatternForString(singleLineString(messageID));
    // A missing key gives an invalid QVariant, whose string is empty, so missing and empty both
    // fall back to the message shown.
    const QString original = userInfoValue(OriginalMessageKey).toString();
    return OnigRegexp::escapedPatternForString(singleLineString(original.isEmpty() ? plainString() : original));
}

bool EditorAnnotation::isFunctionallyEqualToAnnotation(const EditorAnnotation& other) const
{
    if (this == &other)
        return true;
    // range() comes first because it settles both annotations; the action ranges compared below
    // are read directly and rely on that.
    if (range() != other.range() || m_type != other.m_type || m_persistence != other.m_persistence
        || m_exclusive != other.m_exclusive || !m_string.isEqualToAttributedString(other.m_string)
        || m_identifier != other.m_identifier || m_userInfo != other.m_userInfo
        || m_exclusionRanges != other.m_exclusionRanges || m_actions.size() != other.m_actions.size())
        return false;
    // The images derive from the types, which are equal here.
    for (qsizetype i = 0; i < m_actions.size(); ++i) {
        // Actions are compared by position, so the same actions in another order make the
        // annotations unequal. The size check above keeps the index valid in both lists.
        if (!m_actions.at(i)->isFunctionallyEqualToAnnotationAction(*other.m_actions.at(i)))
            return false;
    }
    return true;
}

QString EditorAnnotation::description() const
{
    // Needed because m_range and the action ranges are read directly below.
    settle();
    QStringList actions;
    for (const EditorAnnotationActionPtr& action : m_actions)
        actions << QStringLiteral("{type = %1; title = \"%2\"; range = \"%3\"}")
                       .arg(int(action->type))
                       .arg(action->plainTitle(), rangeText(action->range));
    QStringList info;
    if (m_userInfo) {
        for (auto it = m_userInfo->constBegin(); it != m_userInfo->constEnd(); ++it)
            info << QStringLiteral("%1 = \"%2\"").arg(it.key(), it.value().toString());
    }
    // Absent user info prints as <null>, while a present but empty map prints as {}. QVariantMap
    // iterates in key order, so equal maps list their entries in the same order.
    return QStringLiteral("<EditorAnnotation> {\n    actions = (%1);\n    range = \"%2\";\n    string = \"%3\";\n"
                          "    type = %4;\n    userInfo = %5;\n}")
        .arg(actions.join(QStringLiteral(", ")), rangeText(m_range), plainString())
        .arg(typeNumber(m_type))
        .arg(m_userInfo ? QStringLiteral("{%1}").arg(info.join(QStringLiteral("; "))) : QStringLiteral("<null>"));
}

} // namespace qv
