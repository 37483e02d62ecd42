// Automatic fixes: each line of "AutoFixDiagnostics" is a pattern searched (not anchored) in the text of
// a diagnostic's fix. With one fix that text is the message as the linter gave it (and its message ID,
// when it has one); with several fixes it is each fix's informative text. Lines the program writes are
// escaped literal texts, so a tool never decides what gets fixed automatically.
#include "controls/alert.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/annotations/editor_annotation_view.h"
#include "foundation/onig_regexp.h"
#include "foundation/string_lines.h"
#include "foundation/string_regex.h"
#include "platform/user_defaults.h"

#include <QWidget>

#include <algorithm>

namespace qv {

namespace {

UserDefaults* g_defaults = nullptr;

EditorAnnotation::QuestionHandler& questionHandler()
{
    static EditorAnnotation::QuestionHandler handler;
    return handler;
}

bool isTerminator(QChar c)
{
    return isLineTerminator(c.unicode());
}

QString trimmedLineTerminators(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTerminator(text.at(start)))
        ++start;
    while (end > start && isTerminator(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// A stored line matches a text when, trimmed, it is a pattern found in it. A blank line is no rule:
// as an empty pattern it would match every diagnostic.
bool lineMatches(const QString& line, const QStringList& texts)
{
    const QString pattern = line.trimmed();
    if (pattern.isEmpty())
        return false;
    const OnigRegexpPtr regexp = OnigRegexp::compile(pattern);
    if (!regexp)
        return false;
    return std::any_of(texts.begin(), texts.end(),
        [&](const QString& text) { return rangeOfRegex(text, RegexPattern(regexp)).isValid(); });
}

} // namespace

void EditorAnnotation::setDefaults(UserDefaults* defaults)
{
    g_defaults = defaults;
}

UserDefaults& EditorAnnotation::defaults()
{
    return g_defaults ? *g_defaults : UserDefaults::standard();
}

void EditorAnnotation::setQuestionHandler(QuestionHandler handler)
{
    questionHandler() = std::move(handler);
}

bool EditorAnnotation::ask(const Question& question)
{
    if (questionHandler())
        return questionHandler()(question);
    bool answer = false;
    QWidget* window = question.view && question.view->widget() ? question.view->widget()->window() : nullptr;
    Alert::quickMessage(question.message, question.suppressToken, question.okWhenSuppressed, false, window,
        question.informativeText, question.okTitle, question.cancelTitle, true, [&](bool yes) { answer = yes; });
    return answer;
}

EditorAnnotation::AutoFixSelection EditorAnnotation::autoFixSelection(const EditorAnnotationActionPtr& action) const
{
    const QList<EditorAnnotationActionPtr> fixes = this->fixes();
    const bool several = fixes.size() > 1;
    const QString stored = defaults().stringForKey(AutoFixDiagnosticsKey);
    const QList<Range> lines = getLinesWithRange(stored, { 0, stored.size() }, false);
    QString message = userInfoValue(OriginalMessageKey).toString();
    if (message.isEmpty())
        message = plainString();
    const QString messageID = userInfoValue(MessageIDKey).toString();

    AutoFixSelection selection;
    QList<EditorAnnotationActionPtr> candidates;
    EditorAnnotationActionPtr potential;
    EditorAnnotationActionPtr effective;
    qsizetype searchStart = 0;
    // In list order, so the fix chosen is the same on every run.
    for (const EditorAnnotationActionPtr& fix : fixes) {
        QStringList texts { several ? fix->plainInformativeString() : message };
        if (texts.first().isEmpty())
            continue;
        if (!several && !messageID.isEmpty())
            texts << messageID;
        candidates << fix;
        if (!potential)
            potential = fix;
        for (qsizetype i = searchStart; i < lines.size(); ++i) {
            const Range line = lines.at(i);
            if (!lineMatches(stored.mid(line.location, line.length), texts))
                continue;
            if (effective != fix)
                selection.defaultsStringRanges.clear();
            selection.defaultsStringRanges << line;
            effective = fix;
            searchStart = i;
        }
    }
    if (action) {
        selection.potential = candidates.contains(action) ? action : nullptr;
        selection.effective = effective == action ? action : nullptr;
    } else {
        selection.potential = candidates.size() == 1 ? candidates.first() : nullptr;
        selection.effective = effective;
    }
    return selection;
}

void EditorAnnotation::enableAutoFixAction(const EditorAnnotationActionPtr& fix)
{
    if (!fix)
        return;
    const AutoFixSelection selection = autoFixSelection();
    if (selection.effective == fix)
        return;
    if (selection.effective) {
        Question question;
        question.message = QStringLiteral("A different fix is already configured to apply automatically from this "
                                          "diagnostic message. Would you like to override it?");
        question.informativeText
            = QStringLiteral("The current fix configured to apply automatically is \"%1\". You "
                             "requested to override it with \"%2\".")
                  .arg(selection.effective->plainInformativeString(), fix->plainInformativeString());
        question.okTitle = QStringLiteral("Override");
        question.cancelTitle = QStringLiteral("Cancel");
        question.okWhenSuppressed = true;
        question.view = m_view;
        if (ask(question)) {
            disableEffectiveAutoFixAction();
            enableAutoFixAction(fix);
        }
        return;
    }
    const QString line = autoFixLineForAction(fix);
    if (line.isEmpty())
        return;
    UserDefaults& store = defaults();
    QString value = trimmedLineTerminators(store.stringForKey(AutoFixDiagnosticsKey));
    if (!value.isEmpty())
        value += u'\n';
    value += line;
    store.setObject(value, AutoFixDiagnosticsKey);
}

QString EditorAnnotation::autoFixLineForAction(const EditorAnnotationActionPtr& fix) const
{
    // The line is matched against the text the selection reads for this diagnostic: the message (or its
    // ID) with one fix, the fix's informative text with several.
    if (fixes().size() <= 1)
        return autoFixPattern();
    return OnigRegexp::escapedPatternForString(singleLineString(fix->plainInformativeString()));
}

QString EditorAnnotation::autoFixSubjectForAction(const EditorAnnotationActionPtr& fix) const
{
    if (fixes().size() > 1)
        return QStringLiteral("the fix \u201C%1\u201D").arg(singleLineString(fix->plainInformativeString()));
    const QString messageID = userInfoValue(MessageIDKey).toString();
    if (!messageID.isEmpty())
        return QStringLiteral("the ID \u201C%1\u201D").arg(singleLineString(messageID));
    const QString original = userInfoValue(OriginalMessageKey).toString();
    return QStringLiteral("the message \u201C%1\u201D").arg(singleLineString(original.isEmpty() ? plainString() : original));
}

void EditorAnnotation::disableEffectiveAutoFixAction()
{
    const AutoFixSelection selection = autoFixSelection();
    if (selection.defaultsStringRanges.isEmpty())
        return;
    UserDefaults& store = defaults();
    QString value = store.stringForKey(AutoFixDiagnosticsKey);
    for (auto it = selection.defaultsStringRanges.crbegin(); it != selection.defaultsStringRanges.crend(); ++it)
        value.remove(it->location, it->length);
    store.setObject(value, AutoFixDiagnosticsKey);
}

} // namespace qv
