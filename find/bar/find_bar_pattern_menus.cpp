// The pattern menus of the find bar's fields: ready-made pieces of regular expressions and replacement
// templates, and the user's own patterns, inserted at the caret.
#include "find/bar/find_bar_view_controller.h"

#include "controls/alert.h"
#include "controls/prompt_window.h"
#include "find/finder/text_finder.h"
#include "foundation/editable_string.h"
#include "foundation/onig_regexp.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QFontDatabase>
#include <QIcon>
#include <QPainter>
#include <QPixmap>


namespace qv {
namespace {

// Names the selection that insertPatternText() lets its EditableString track; setting and reading
// the range must use the same key.
const QString SelectedRangeKey = QStringLiteral("selectedRange");

// The square icon of a field's pattern button: the label alone, as large as fits.
QIcon buttonIcon(const QString& label, const QColor& color)
{
    // The pixmap has 32 by 32 device pixels at ratio 2, so the drawing below works in 16 by 16
    // logical units and the 11 pixel font covers 22 device pixels.
    const qreal scale = 2;
    QPixmap pixmap(QSize(int(16 * scale), int(16 * scale)));
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setBold(true);
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(color);
    painter.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, label);
    // Painting has to end before the icon takes its copy of the pixmap.
    painter.end();
    return QIcon(pixmap);
}

// Lets insertPatternText() check that escaping added nothing but backslashes: "a\.b" and "a.b"
// both come out as "a.b". The argument is taken by value because remove() edits in place.
QString withoutBackslashes(QString text)
{
    return text.remove(QLatin1Char('\\'));
}

QList<QVariantMap> userPatterns()
{
    QList<QVariantMap> patterns;
    for (const QVariant& value : UserDefaults::standard().arrayForKey(FindBarViewController::UserPatternsKey)) {
        const QVariantMap entry = value.toMap();
        // A value that is not a map, or a map without a "pattern" entry, gives a null string and
        // is skipped. A missing name is not checked and gives an empty title.
        if (!entry.value(QStringLiteral("pattern")).toString().isNull())
            patterns.append(entry);
    }
    return patterns;
}

} // namespace

// Builds one item for either menu. The pattern travels as a property of the item and is read back
// when the item is triggered; an empty one asks insertPatternText() to convert the field's text
// without inserting anything.
QAction* FindBarViewController::addPatternItem(
    QMenu* menu, const QString& title, const QString& pattern, const QString& badge, bool replace)
{
    // The badge stands in the column menus keep for keys, right of the title, where a long one fits.
    QString text = QString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
    // Qt shows what follows a tab character in the shortcut column. Ampersands are doubled in both
    // parts, or Qt would take them for mnemonic markers; the "title" property keeps the plain
    // text.
    if (!badge.isEmpty())
        text += QLatin1Char('\t') + QString(badge).replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* item = menu->addAction(text);
    item->setProperty("title", title);
    item->setProperty("pattern", pattern);
    item->setProperty("badge", badge);
    connect(item, &QAction::triggered, this, [this, item, replace] {
        replace ? insertRegexReplacePattern(item) : insertRegexFindPattern(item);
    });
    return item;
}

// Made anew for each popup, because the items depend on the matching type, the field's text and
// the stored patterns at that moment.
std::unique_ptr<QMenu> FindBarViewController::makeFindPatternMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("findPatternMenu"));
    const auto add = [&](const QString& title, const QString& pattern, const QString& badge = {}) {
        // Without a badge of its own an item shows its pattern there, so the user sees what will
        // be inserted.
        return addPatternItem(menu.get(), title, pattern, badge.isEmpty() ? pattern : badge, false);
    };
    add(QStringLiteral("Tab"), QStringLiteral("\\t"));
    add(QStringLiteral("Newline"), QStringLiteral("\\n"));
    menu->addSeparator();
    add(QStringLiteral("Any Characters"), QStringLiteral("(.+?)"));
    add(QStringLiteral("Any Word Characters"), QStringLiteral("(\\w+?)"));
    add(QStringLiteral("Any Non-Word Characters"), QStringLiteral("(\\W+?)"));
    add(QStringLiteral("Word Boundary"), QStringLiteral("\\b"));
    add(QStringLiteral("Whitespace"), QStringLiteral("[ \\t]+"));
    add(QStringLiteral("Whitespace And Newline"), QStringLiteral("\\s+"));
    add(QStringLiteral("Leading Whitespace"), QStringLiteral("^[ \\t]+"));
    add(QStringLiteral("Trailing Whitespace"), QStringLiteral("(?<!^)[ \\t]+$"));
    add(QStringLiteral("Digits"), QStringLiteral("\\d"));
    menu->addSeparator();
    const bool regex = m_textFinder && m_textFinder->finder().matchingType() == TextFinderMatchingType::RegularExpression;
    // Offered only where it has an effect: in regular expression mode insertPatternText() does not
    // escape the find field, and an empty field has nothing to convert.
    if (!regex && !m_findSearchField->text().isEmpty()) {
        add(QStringLiteral("Current Search As Regular Expression"), QString(), QStringLiteral("Regex"));
        menu->addSeparator();
    }
    const QList<QVariantMap> patterns = userPatterns();
    for (const QVariantMap& entry : patterns)
        add(entry.value(QStringLiteral("name")).toString(), entry.value(QStringLiteral("pattern")).toString(),
            QStringLiteral("User"));
    if (!patterns.isEmpty())
        menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Add Pattern...")), &QAction::triggered, this,
        &FindBarViewController::addUserPattern);
    if (!patterns.isEmpty())
        connect(menu->addAction(QStringLiteral("Clear Added Patterns...")), &QAction::triggered, this,
            &FindBarViewController::clearUserPatterns);
    return menu;
}

// Depends on the matching type and, in regular expression mode, on the groups of the current
// search, so it is made anew for each popup too.
std::unique_ptr<QMenu> FindBarViewController::makeReplacePatternMenu()
{
    auto menu = std::make_unique<QMenu>();
    menu->setObjectName(QStringLiteral("replacePatternMenu"));
    const auto add = [&](const QString& title, const QString& pattern, const QString& badge = {}) {
        return addPatternItem(menu.get(), title, pattern, badge.isEmpty() ? pattern : badge, true);
    };
    const bool regex = m_textFinder && m_textFinder->finder().matchingType() == TextFinderMatchingType::RegularExpression;
    if (!regex) {
        // Outside regular expressions the replacement is literal: only the real characters help.
        add(QStringLiteral("Tab"), QStringLiteral("\t"), QStringLiteral("⇥"));
        add(QStringLiteral("Newline"), QStringLiteral("\n"), QStringLiteral("↩︎"));
        return menu;
    }
    add(QStringLiteral("Tab"), QStringLiteral("\\t"));
    add(QStringLiteral("Newline"), QStringLiteral("\\n"));
    menu->addSeparator();
    add(QStringLiteral("Entire Match"), QStringLiteral("$0"));
    const QString search = m_textFinder ? m_textFinder->searchString() : QString();
    // A search that does not compile simply adds no group items. Numbering starts at 1 because $0,
    // the entire match, is already listed: "(a)(b)" adds $1 and $2.
    if (const OnigRegexpPtr compiled = OnigRegexp::compile(search)) {
        for (Index group = 1; group <= compiled->captureCount(); ++group)
            add(QStringLiteral("Capture Group %1").arg(group), QStringLiteral("$%1").arg(group));
        for (const QString& name : compiled->captureNames())
            add(QStringLiteral("Named Capture Group \"%1\"").arg(name), QStringLiteral("$") + name);
    }
    if (!m_replaceField->text().isEmpty()) {
        menu->addSeparator();
        // The empty pattern makes insertPatternText() escape the replacement already in the field,
        // so that it is inserted literally.
        add(QStringLiteral("Escaped Current Replacement"), QString(), QStringLiteral("Escaped"));
    }
    menu->addSeparator();
    add(QStringLiteral("Make Next Character Upper Case"), QStringLiteral("\\u"));
    add(QStringLiteral("Make Next Character Lower Case"), QStringLiteral("\\l"));
    add(QStringLiteral("Make Remaining Characters Upper Case"), QStringLiteral("\\U"));
    add(QStringLiteral("Make Remaining Characters Lower Case"), QStringLiteral("\\L"));
    return menu;
}

void FindBarViewController::popUpPatternMenu(FindBarFieldEditor* field, std::unique_ptr<QMenu> menu)
{
    // The focus must be in the field before the menu opens, or insertPatternText() would move the
    // caret to the end. This focus reason keeps the selection, where a Tab reason would select the
    // whole text.
    if (!field->hasFocus())
        field->setFocus(Qt::OtherFocusReason);
    // popup() returns at once, so a member has to keep the menu alive while it is open. The next
    // popup replaces it.
    m_patternMenu = std::move(menu);
    // Just under the caret.
    m_patternMenu->popup(field->mapToGlobal(field->caretRect().bottomLeft() + QPoint(0, 4)));
}

// Needs both fields to exist. Each call adds another pair of buttons, so call it once per pair of
// fields. The menus are built on the click, not here.
void FindBarViewController::installPatternButtons()
{
    const QColor color = m_findSearchField->palette().color(QPalette::PlaceholderText);
    QAction* find = m_findSearchField->addAction(buttonIcon(QStringLiteral(".*"), color), QLineEdit::LeadingPosition);
    find->setObjectName(QStringLiteral("findPatternButton"));
    find->setToolTip(QStringLiteral("Insert Pattern"));
    connect(find, &QAction::triggered, this, [this] { popUpPatternMenu(m_findSearchField, makeFindPatternMenu()); });
    QAction* replace = m_replaceField->addAction(buttonIcon(QStringLiteral("$"), color), QLineEdit::LeadingPosition);
    replace->setObjectName(QStringLiteral("replacePatternButton"));
    replace->setToolTip(QStringLiteral("Insert Pattern"));
    connect(replace, &QAction::triggered, this, &FindBarViewController::insertReplacePattern);
}

// The focused field decides which menu opens; the find field's is the one used when neither field
// has the focus.
void FindBarViewController::insertPattern()
{
    if (m_replaceField->hasFocus()) {
        insertReplacePattern();
        return;
    }
    popUpPatternMenu(m_findSearchField, makeFindPatternMenu());
}

void FindBarViewController::insertReplacePattern()
{
    popUpPatternMenu(m_replaceField, makeReplacePatternMenu());
}

void FindBarViewController::insertRegexFindPattern(QAction* item)
{
    if (item)
        insertPatternText(item->property("pattern").toString(), false);
}

void FindBarViewController::insertRegexReplacePattern(QAction* item)
{
    if (item)
        insertPatternText(item->property("pattern").toString(), true);
}

// Works on a copy of the field's text: escapes it if needed, puts the pattern in place of the
// tracked selection, then writes the result back and sets the caret. With a literal "a.b", the
// caret at 3 and the pattern "\d", escaping gives "a\.b" with the caret at 4, and the insertion
// gives "a\.b\d" with the caret at 6.
void FindBarViewController::insertPatternText(const QString& text, bool intoReplaceField)
{
    FindBarFieldEditor* field = intoReplaceField ? m_replaceField.data() : m_findSearchField.data();
    // A field without the focus has no caret the user is looking at, so the pattern is appended to
    // its text.
    if (!field->hasFocus()) {
        field->setFocus(Qt::OtherFocusReason);
        field->deselect();
        field->setCursorPosition(int(field->text().size()));
    }
    const Range selected = field->hasSelectedText()
        ? Range(field->selectionStart(), field->selectedText().size())
        : Range(field->cursorPosition(), 0);

    // An insertion before the selection or at its start shifts it, one at an empty selection moves it
    // behind the new text, and replacing the selection leaves the caret after what replaced it.
    EditableString copy(field->text());
    copy.setTrackedRange(selected, SelectedRangeKey, RangeMutation::Trim | RangeMutation::EmptyMovesAfterInsertion);
    const bool regex = m_textFinder && m_textFinder->finder().matchingType() == TextFinderMatchingType::RegularExpression;
    // The find field's literal text must keep its meaning once the type becomes regular
    // expression, so it is escaped on any insertion outside that mode. The replace field is
    // escaped only on request, which is what an empty text means there.
    const bool escape = intoReplaceField ? text.isEmpty() : !regex;
    if (escape) {
        const QString original = copy.string();
        const QString escaped = intoReplaceField ? OnigRegexp::escapedTemplateForString(original)
                                                 : OnigRegexp::escapedPatternForString(original);
        // Only backslashes are added, one edit each, so the selection stays on the same characters.
        if (withoutBackslashes(escaped) == withoutBackslashes(original)) {
            // Before each step the first `at` characters of the copy equal those of the escaped
            // text, so a mismatch means that a backslash is missing right here. For "a.b" the walk
            // inserts one at index 1 and then finds "." and "b" already matching. The length test
            // covers a character missing at the end.
            for (Index at = 0; at < Index(escaped.size()); ++at) {
                if (at >= copy.length() || copy.characterAt(at) != escaped.at(at).unicode())
                    copy.replaceCharactersInRange(Range(at, 0), QStringView(escaped).mid(at, 1));
            }
        }
        // Switched before the field is edited, so that the search started by the edit below
        // already reads the text as a regular expression.
        if (!intoReplaceField && m_textFinder)
            m_textFinder->setMatchingType(TextFinderMatchingType::RegularExpression);
    }
    // Replacing the range with an empty text would delete the selected characters, so the two
    // converting items skip this step.
    if (!text.isEmpty())
        copy.replaceCharactersInRange(copy.trackedRangeForKey(SelectedRangeKey), text);
    const Index caret = copy.trackedRangeForKey(SelectedRangeKey).end();

    // One edit of the field, which its undo takes back whole and the finder sees as typing.
    if (copy.string() != field->text()) {
        // Selecting everything first makes the insertion replace the whole text. When nothing
        // changed, the field gets no new undo step and the finder is not told.
        field->selectAll();
        field->insert(copy.string());
        if (m_textFinder)
            m_textFinder->fieldTextDidChange(field);
    }
    // The insertion above leaves the caret at the end of the field, so it is put back behind the
    // pattern. This also drops any selection.
    field->setCursorPosition(int(caret));
}

// Asks for the expression and then, from the first prompt's completion, for its name. Nothing is
// stored or inserted until both are given, so cancelling either prompt leaves everything as it
// was.
void FindBarViewController::addUserPattern()
{
    QWidget* window = m_findSearchField->window();
    // The prompt shows why a pattern is refused; it owns the label.
    auto* error = new QLabel;
    error->setObjectName(QStringLiteral("patternError"));
    error->setWordWrap(true);
    PromptOptions pattern;
    pattern.title = QStringLiteral("Enter A Regular Expression");
    pattern.placeholder = QStringLiteral("Regular Expression");
    pattern.goButtonText = QStringLiteral("Next");
    pattern.accessoryView = error;
    // The validator holds the label weakly because the prompt owns it and may delete it first.
    const QPointer<QLabel> errorLabel(error);
    pattern.validator = [errorLabel](const QString& text) {
        const Result<OnigRegexpPtr> compiled = OnigRegexp::compileWithError(text);
        // A pattern that compiles clears the message left by an earlier refusal.
        if (errorLabel)
            errorLabel->setText(compiled ? QString() : compiled.error().message);
        return bool(compiled);
    };
    // The prompts answer later, when the bar may be gone; both completion handlers check this
    // pointer before going on.
    const QPointer<FindBarViewController> self(this);
    pattern.completionHandler = [self, window](const std::optional<QString>& regex) {
        if (!regex || !self)
            return;
        PromptOptions name;
        name.title = QStringLiteral("Enter A Name For Your Pattern");
        name.placeholder = QStringLiteral("Name");
        name.goButtonText = QStringLiteral("Done");
        name.validator = [](const QString& text) { return !text.isEmpty(); };
        name.completionHandler = [self, regex](const std::optional<QString>& title) {
            if (!title || !self)
                return;
            UserDefaults& defaults = UserDefaults::standard();
            // Read only now, so that patterns stored while the prompts were open are kept. The new
            // entry goes last, and an equal name or pattern is not merged.
            QVariantList stored = defaults.arrayForKey(UserPatternsKey);
            stored.append(QVariantMap { { QStringLiteral("name"), *title }, { QStringLiteral("pattern"), *regex } });
            defaults.setObject(stored, UserPatternsKey);
            // The new pattern also goes into the find field at once, by the same rules as a menu
            // item: outside regular expression mode the existing text is escaped and the type
            // switches.
            self->insertPatternText(*regex, false);
        };
        PromptWindow::present(window, std::move(name));
    };
    PromptWindow::present(window, std::move(pattern));
}

void FindBarViewController::clearUserPatterns()
{
    // The handler captures nothing, so it can run after the controller is gone. It stores an empty
    // list, after which the find menu shows neither user items nor the command to clear them.
    Alert::quickMessage(QStringLiteral("Are you sure you want to clear the added patterns?"),
        m_findSearchField->window(), QStringLiteral("This action cannot be undone."), true, [](bool confirmed) {
            if (confirmed)
                UserDefaults::standard().setObject(QVariantList {}, UserPatternsKey);
        });
}

} // namespace qv
