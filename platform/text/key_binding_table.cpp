/*
 * Builds one map from key notation to command selector on first use and looks key-down events up
 * in it. The general text keys go in first, then the editor commands, then the Meta keys; a later
 * insert replaces an earlier one of the same key, so that order would decide between duplicates.
 * The lookup compares whole strings, so an event's notation has to spell a key just as the table
 * does, modifiers included. The map is constant once built and is handed out by reference.
 */
#include "platform/text/key_binding_table.h"

#include "platform/event.h"

namespace qv {

namespace {

// Puts the modifiers in front of one key character. The entries of this table write modifiers in
// the order @ ~ ^ $, and a new entry must keep to it: a key spelled in another order would be a
// different string.
QString key(const char* modifiers, char16_t character)
{
    return QString::fromLatin1(modifiers) + QChar(character);
}

// Keys of the editing commands that desktop code editors share, beyond the plain text keys. A main-menu
// item may show one of these keys only for the same command (the Edit menu's line commands do).
void addEditorCommands(QMap<QString, QString>& t)
{
    using namespace FunctionKey;
    // The key character is part of each literal here; keys whose character is a FunctionKey
    // constant follow below through key().
    const struct {
        const char* key;
        const char* selector;
    } keys[] = {
        // Lines
        { "@/", "toggleCommentedSelection:" },
        { "@$d", "duplicateLine:" },
        { "@$k", "deleteLine:" },
        { "@]", "shiftRightSelection:" },
        { "@[", "shiftLeftSelection:" },
        { "@j", "goToLine:" },
        { "@l", "selectLine:" },
        { "@$l", "splitSelectionByLines:" },
        { "@$m", "balanceDelimiters:" },
        { "@ ", "complete:" },
        // The key the editor's context menu shows for Show Color Scopes.
        { "@^p", "showColorScope:" },
        // The kill ring: Ctrl+K cuts to the end of the line into it, Ctrl+Y yanks it back.
        { "@k", "deleteToEndOfLine:" },
        { "@y", "yank:" },
        { "@$y", "yankAndSelect:" },
    };
    for (const auto& entry : keys)
        t.insert(QString::fromUtf8(entry.key), QString::fromLatin1(entry.selector));

    // Alt with an arrow moves the line itself; with Command (Ctrl) or Shift added, the same arrow
    // selects a column instead.
    t.insert(key("~", UpArrow), QStringLiteral("moveLineUp:"));
    t.insert(key("~", DownArrow), QStringLiteral("moveLineDown:"));
    t.insert(key("@~", UpArrow), QStringLiteral("selectColumnUp:"));
    t.insert(key("@~", DownArrow), QStringLiteral("selectColumnDown:"));
    // Window managers commonly take Ctrl+Alt+Up and Down for switching desktops: Alt+Shift reaches the
    // program everywhere.
    t.insert(key("~$", UpArrow), QStringLiteral("selectColumnUp:"));
    t.insert(key("~$", DownArrow), QStringLiteral("selectColumnDown:"));
    // Alt steps by subword where Command (Ctrl) steps by word in the arrow table, and Shift
    // extends the selection in both.
    t.insert(key("~", LeftArrow), QStringLiteral("moveSubwordLeft:"));
    t.insert(key("~", RightArrow), QStringLiteral("moveSubwordRight:"));
    t.insert(key("~$", LeftArrow), QStringLiteral("moveSubwordLeftAndModifySelection:"));
    t.insert(key("~$", RightArrow), QStringLiteral("moveSubwordRightAndModifySelection:"));
    t.insert(key("@", u'\r'), QStringLiteral("insertNewlineBelow:"));
    // Shift widens the deletions that standardKeyBindings() gives to Command (Ctrl): from a word
    // to the rest of the line, backward or forward.
    t.insert(key("@$", Backspace), QStringLiteral("deleteToBeginningOfLine:"));
    t.insert(key("@$", Delete), QStringLiteral("deleteToEndOfLine:"));
}

// The Meta keys of the text system: the Emacs-style moves and edits that text views answer.
void addMetaKeys(QMap<QString, QString>& t)
{
    // The loop below puts "^" before each letter. Note that k runs to the paragraph's end here,
    // while "@k" above stops at the end of the line.
    const struct {
        char key;
        const char* selector;
    } keys[] = {
        { 'a', "moveToBeginningOfParagraph:" },
        { 'b', "moveBackward:" },
        { 'd', "deleteForward:" },
        { 'e', "moveToEndOfParagraph:" },
        { 'f', "moveForward:" },
        { 'h', "deleteBackward:" },
        { 'k', "deleteToEndOfParagraph:" },
        { 'l', "centerSelectionInVisibleArea:" },
        { 'n', "moveDown:" },
        { 'o', "insertNewlineIgnoringFieldEditor:" },
        { 'p', "moveUp:" },
        { 't', "transpose:" },
        { 'v', "pageDown:" },
        { 'y', "yank:" },
    };
    for (const auto& entry : keys)
        t.insert(QStringLiteral("^") + QChar::fromLatin1(entry.key), QString::fromLatin1(entry.selector));
    // With Shift the letter stays lower case and "$" alone stands for the shift, so "^A" would not
    // find this entry.
    t.insert(QStringLiteral("^$a"), QStringLiteral("moveToBeginningOfParagraphAndModifySelection:"));
    t.insert(QStringLiteral("^$b"), QStringLiteral("moveBackwardAndModifySelection:"));
    t.insert(QStringLiteral("^$e"), QStringLiteral("moveToEndOfParagraphAndModifySelection:"));
    t.insert(QStringLiteral("^$f"), QStringLiteral("moveForwardAndModifySelection:"));
    t.insert(QStringLiteral("^$n"), QStringLiteral("moveDownAndModifySelection:"));
    t.insert(QStringLiteral("^$p"), QStringLiteral("moveUpAndModifySelection:"));
    t.insert(QStringLiteral("^$v"), QStringLiteral("pageDownAndModifySelection:"));
    t.insert(QStringLiteral("~^t"), QStringLiteral("transposeWords:"));
    t.insert(QStringLiteral("^ "), QStringLiteral("setMark:"));
    t.insert(QStringLiteral("^w"), QStringLiteral("deleteToMark:"));
    t.insert(QStringLiteral("~u"), QStringLiteral("uppercaseWord:"));
    t.insert(QStringLiteral("~l"), QStringLiteral("lowercaseWord:"));
    t.insert(QStringLiteral("~c"), QStringLiteral("capitalizeWord:"));
    t.insert(key("^", FunctionKey::UpArrow), QStringLiteral("moveParagraphUp:"));
    t.insert(key("^", FunctionKey::DownArrow), QStringLiteral("moveParagraphDown:"));
    t.insert(key("^$", FunctionKey::UpArrow), QStringLiteral("moveParagraphUpAndModifySelection:"));
    t.insert(key("^$", FunctionKey::DownArrow), QStringLiteral("moveParagraphDownAndModifySelection:"));
}

} // namespace

const QMap<QString, QString>& standardKeyBindings()
{
    // Built by the lambda on the first call. C++ runs the initialisation of a local static once,
    // even with several threads, and later calls return the same map.
    static const QMap<QString, QString> table = [] {
        using namespace FunctionKey;
        QMap<QString, QString> t;
        const struct {
            char16_t character;
            const char* plain;
            const char* word; // with Command (Ctrl)
        } arrows[] = {
            { LeftArrow, "moveLeft:", "moveWordLeft:" },
            { RightArrow, "moveRight:", "moveWordRight:" },
            { UpArrow, "moveUp:", "moveToBeginningOfParagraph:" },
            { DownArrow, "moveDown:", "moveToEndOfParagraph:" },
        };
        // Each arrow gives four entries: plain, with Shift, with Command (Ctrl) and with both.
        for (const auto& arrow : arrows) {
            const QString plain = QString::fromLatin1(arrow.plain);
            const QString word = QString::fromLatin1(arrow.word);
            const QString modify = QStringLiteral("AndModifySelection:");
            t.insert(key("", arrow.character), plain);
            // chopped(1) takes the colon off before the suffix, which brings its own: "moveLeft:"
            // becomes "moveLeftAndModifySelection:".
            t.insert(key("$", arrow.character), plain.chopped(1) + modify);
            t.insert(key("@", arrow.character), word);
            t.insert(key("@$", arrow.character), word.chopped(1) + modify);
        }
        t.insert(key("", Home), QStringLiteral("moveToBeginningOfLine:"));
        t.insert(key("", End), QStringLiteral("moveToEndOfLine:"));
        t.insert(key("$", Home), QStringLiteral("moveToBeginningOfLineAndModifySelection:"));
        t.insert(key("$", End), QStringLiteral("moveToEndOfLineAndModifySelection:"));
        t.insert(key("@", Home), QStringLiteral("moveToBeginningOfDocument:"));
        t.insert(key("@", End), QStringLiteral("moveToEndOfDocument:"));
        t.insert(key("@$", Home), QStringLiteral("moveToBeginningOfDocumentAndModifySelection:"));
        t.insert(key("@$", End), QStringLiteral("moveToEndOfDocumentAndModifySelection:"));
        t.insert(key("", PageUp), QStringLiteral("pageUp:"));
        t.insert(key("", PageDown), QStringLiteral("pageDown:"));
        t.insert(key("$", PageUp), QStringLiteral("pageUpAndModifySelection:"));
        t.insert(key("$", PageDown), QStringLiteral("pageDownAndModifySelection:"));
        t.insert(key("", Backspace), QStringLiteral("deleteBackward:"));
        // Nothing falls back from a shifted key to the plain one, so Shift+Backspace needs an
        // entry of its own to delete as Backspace does.
        t.insert(key("$", Backspace), QStringLiteral("deleteBackward:"));
        t.insert(key("", Delete), QStringLiteral("deleteForward:"));
        t.insert(key("@", Backspace), QStringLiteral("deleteWordBackward:"));
        t.insert(key("@", Delete), QStringLiteral("deleteWordForward:"));
        t.insert(key("", u'\r'), QStringLiteral("insertNewline:"));
        t.insert(key("$", u'\r'), QStringLiteral("insertNewline:"));
        t.insert(key("", Enter), QStringLiteral("insertNewline:"));
        t.insert(key("", u'\t'), QStringLiteral("insertTab:"));
        // Entered with and without "$", so that the key is found whether or not the event's
        // notation still carries Shift.
        t.insert(key("$", Backtab), QStringLiteral("insertBacktab:"));
        t.insert(key("", Backtab), QStringLiteral("insertBacktab:"));
        t.insert(key("", Escape), QStringLiteral("cancelOperation:"));
        t.insert(QStringLiteral("@a"), QStringLiteral("selectAll:"));
        t.insert(QStringLiteral("@c"), QStringLiteral("copy:"));
        t.insert(QStringLiteral("@x"), QStringLiteral("cut:"));
        t.insert(QStringLiteral("@v"), QStringLiteral("paste:"));
        // A second set of clipboard keys beside "@x", "@c" and "@v".
        t.insert(key("$", Delete), QStringLiteral("cut:"));
        t.insert(key("@", Insert), QStringLiteral("copy:"));
        t.insert(key("$", Insert), QStringLiteral("paste:"));
        addEditorCommands(t);
        addMetaKeys(t);
        return t;
    }();
    return table;
}

// The result is empty both for an event that is not a key press and for a key without an entry;
// the caller cannot tell these apart from it.
QString standardSelectorForEvent(const Event& event)
{
    if (event.type() != EventType::KeyDown)
        return {};
    const auto& table = standardKeyBindings();
    const auto it = table.constFind(event.keyEquivalentString());
    return it == table.constEnd() ? QString() : *it;
}

} // namespace qv
