/*
 * Turns key equivalent strings, in which modifier characters precede a key and steps may follow
 * one another, into readable text and Qt key sequences. There are two separate paths. displayName
 * rewrites each step in place into glyphs such as ⌘ and ⇧, while shortcutText and keySequence
 * first parse a step into a Stroke and then use desktop names and Qt keys.
 * recorderTitleDisplayName sits on top, dealing with empty titles, timing marks and alternatives
 * before handing over to one of the two. The tables are constant and no state is kept between
 * calls.
 */
#include "keybindings/key_display_names.h"

#include "platform/event.h"

#include <QStringList>

#include <array>

namespace qv {

namespace {

using FunctionKey::DownArrow;
using FunctionKey::End;
using FunctionKey::Home;
using FunctionKey::LeftArrow;
using FunctionKey::PageDown;
using FunctionKey::PageUp;
using FunctionKey::RightArrow;
using FunctionKey::UpArrow;
constexpr char16_t FirstFunctionKey = FunctionKey::F1;
constexpr char16_t LastFunctionKey = FunctionKey::F1 + 34; // F35
// A timing mark is no part of the key: recorderTitleDisplayName strips one from the front, and
// parseStroke skips them among the modifiers.
constexpr char16_t TimingMarkA = 0xF801;
constexpr char16_t TimingMarkB = 0xF802;
// AnyKey to SelectionChange are four consecutive codes, and PseudoKeys is indexed by the distance
// from AnyKey, so its order and length must match this range.
constexpr char16_t AnyKey = 0xF803;
constexpr char16_t SelectionChange = 0xF806;

// The named keys U+F728 to U+F747 in code order; empty entries are shown through "fn" and an arrow.
const std::array<const char*, 32> NamedKeys
    = { "Delete", "", "Begin", "", "", "", "Print Screen", "Scroll Lock", "Pause", "Sys Req", "Break", "Reset", "Stop",
          "Menu", "User", "System", "Print", "Clear Line", "Clear Display", "Insert Line", "Delete Line", "Insert Char",
          "Delete Char", "Prev", "Next", "Select", "Execute", "Undo", "Redo", "Find", "Help", "Mode Switch" };

// U+0000 to U+001F; the ones with a glyph of their own are empty.
const std::array<const char*, 32> ControlCharacters = { "Null", "Start of Heading", "Start of Text", "End of Text",
    "End of Transmission", "Enquiry", "Ack", "Bell", "", "", "", "Vertical Tab", "Form Feed", "", "Shift Out",
    "Shift In", "Data Link Escape", "Device Control 1", "Device Control 2", "Device Control 3", "Device Control 4",
    "Negative Ack", "Synchronous Idle", "End of Transmission Block", "Cancel", "End of Medium", "Substitute", "",
    "File Separator", "Group Separator", "Record Separator", "Unit Separator" };

const std::array<const char*, 4> PseudoKeys = { "Any Key", "Click", "Double Click", "Selection Change" };

// Replaces one occurrence at most and leaves the text alone when there is none.
void replaceFirst(QString& text, const QString& what, const QString& by)
{
    const qsizetype at = text.indexOf(what);
    if (at >= 0)
        text.replace(at, what.size(), by);
}

void replaceFirst(QString& text, char16_t what, const QString& by)
{
    replaceFirst(text, QString(QChar(what)), by);
}

// Moves the first modifier character to the front as a glyph, unless it is the key itself.
bool moveModifier(QString& text, char16_t modifier, const QString& glyph)
{
    // A modifier character in last place is the key. In "@@" the first one is moved and the second
    // stays, giving "⌘@".
    const qsizetype at = text.indexOf(QChar(modifier));
    if (at < 0 || at == text.size() - 1)
        return false;
    text.remove(at, 1);
    text.prepend(glyph);
    return true;
}

// Works on one step by successive replacement, so the order matters: modifiers and letter case
// come first, and names made of letters are put in afterwards. Otherwise the letters of a name
// such as "Space" would be taken for a shifted key. For example, "@$a" becomes "⌘$a", then "⇧⌘a",
// then "⇧⌘A".
QString nameOfStep(const QString& step)
{
    QString text = step;
    bool fn = false;
    // Home, End, PageUp and PageDown are shown as fn with an arrow, so Home ends up as "fn◀". The
    // loop stops at the first one found.
    for (qsizetype i = 0; i < text.size() && !fn; ++i) {
        switch (text[i].unicode()) {
        case Home:
            text[i] = QChar(LeftArrow), fn = true;
            break;
        case End:
            text[i] = QChar(RightArrow), fn = true;
            break;
        case PageUp:
            text[i] = QChar(UpArrow), fn = true;
            break;
        case PageDown:
            text[i] = QChar(DownArrow), fn = true;
            break;
        default:
            break;
        }
    }
    // Each glyph is put in front of the earlier ones, so this call order yields ⌃⌥⇧⌘ whatever
    // order the step had.
    moveModifier(text, u'@', QStringLiteral("⌘"));
    if (!moveModifier(text, u'$', QStringLiteral("⇧"))) {
        // An upper-case letter implies Shift: "@A" becomes "⇧⌘A". This has to be decided before
        // the loop below raises lower-case letters, or "@a" would show Shift as well.
        if (std::any_of(text.begin(), text.end(), [](QChar c) { return c.isUpper(); }))
            text.prepend(QStringLiteral("⇧"));
    }
    moveModifier(text, u'~', QStringLiteral("⌥"));
    moveModifier(text, u'^', QStringLiteral("⌃"));
    for (QChar& c : text) {
        if (c.isLower()) {
            c = c.toUpper();
            break;
        }
    }
    // Added after the capitalization, which would otherwise turn it into "Fn".
    if (fn)
        text.prepend(QStringLiteral("fn"));
    // A "#" before the key marks the keypad, so "#5" becomes "NumPad-5", while a lone "#" is the
    // key itself. Arrows drop the mark without a prefix, and that includes Home and its kin, which
    // are arrows by now.
    const qsizetype hash = text.indexOf(u'#');
    if (hash >= 0 && hash != text.size() - 1) {
        const bool arrow = std::any_of(
            text.begin(), text.end(), [](QChar c) { return c.unicode() >= UpArrow && c.unicode() <= RightArrow; });
        text.replace(hash, 1, arrow ? QString() : QStringLiteral("NumPad-"));
    }

    replaceFirst(text, u' ', QStringLiteral("Space"));
    replaceFirst(text, u'\x1B', QStringLiteral("⎋"));
    // Delete and backspace characters share one glyph, as do return and newline on the next line;
    // the second of each pair is tried only when the first is absent.
    replaceFirst(text, text.contains(QChar(u'\x7F')) ? u'\x7F' : u'\x08', QStringLiteral("⌫"));
    replaceFirst(text, text.contains(QChar(u'\r')) ? u'\r' : u'\n', QStringLiteral("↩\uFE0E"));
    replaceFirst(text, u'\t', QStringLiteral("⇥"));
    replaceFirst(text, UpArrow, QStringLiteral("▲"));
    replaceFirst(text, DownArrow, QStringLiteral("▼"));
    replaceFirst(text, LeftArrow, QStringLiteral("◀\uFE0E"));
    replaceFirst(text, RightArrow, QStringLiteral("▶\uFE0E"));
    for (char16_t key = FirstFunctionKey; key <= LastFunctionKey; ++key)
        replaceFirst(text, key, QStringLiteral("F%1").arg(key - FirstFunctionKey + 1));
    // Empty entries are skipped because the first loop has already turned their keys into arrows.
    for (std::size_t i = 0; i < NamedKeys.size(); ++i) {
        if (*NamedKeys[i])
            replaceFirst(text, char16_t(0xF728 + i), QString::fromLatin1(NamedKeys[i]));
    }
    // The empty entries are the control characters that received a glyph above.
    for (std::size_t i = 0; i < ControlCharacters.size(); ++i) {
        if (*ControlCharacters[i])
            replaceFirst(text, char16_t(i), QString::fromLatin1(ControlCharacters[i]));
    }
    for (std::size_t i = 0; i < PseudoKeys.size(); ++i)
        replaceFirst(text, char16_t(AnyKey + i), QString::fromLatin1(PseudoKeys[i]));
    return text;
}

// A step taken apart by parseStroke. The flags follow the marks in the string, not the desktop's
// names: command is shown as Ctrl and control as Meta.
struct Stroke {
    bool command = false, option = false, control = false, shift = false, keypad = false;
    QString key;
};

// Expects a step that is not empty; both callers see to that.
Stroke parseStroke(const QString& step)
{
    Stroke stroke;
    qsizetype i = 0;
    // Stops before the last character, so a modifier character at the end is the key: "@~" is
    // command with the key "~".
    for (; i < step.size() - 1; ++i) {
        const char16_t c = step[i].unicode();
        if (c == u'@')
            stroke.command = true;
        else if (c == u'~')
            stroke.option = true;
        else if (c == u'^')
            stroke.control = true;
        else if (c == u'$')
            stroke.shift = true;
        else if (c == u'#')
            stroke.keypad = true;
        else if (c == TimingMarkA || c == TimingMarkB)
            continue;
        else
            break;
    }
    // Whatever follows the modifiers is the key, possibly more than one code unit. A single
    // upper-case letter sets shift even without "$", so "A" and "$a" give the same shortcut text.
    stroke.key = step.mid(i);
    if (stroke.key.size() == 1 && stroke.key[0].isUpper())
        stroke.shift = true;
    return stroke;
}

// Keys the desktop names by a word, with their Qt keys.
struct NamedKey {
    char16_t character;
    int qtKey;
    const char* text;
};
// Searched before the other tables, so its words win. Several characters may share a Qt key, as
// return and newline do, but "\x03" is the separate Enter key.
const NamedKey DesktopKeys[] = { { u' ', Qt::Key_Space, "Space" }, { u'\x1B', Qt::Key_Escape, "Esc" },
    { u'\x7F', Qt::Key_Backspace, "Backspace" }, { u'\x08', Qt::Key_Backspace, "Backspace" },
    { u'\r', Qt::Key_Return, "Return" }, { u'\n', Qt::Key_Return, "Return" }, { u'\x03', Qt::Key_Enter, "Enter" },
    { u'\t', Qt::Key_Tab, "Tab" }, { u'\x19', Qt::Key_Backtab, "Backtab" }, { UpArrow, Qt::Key_Up, "Up" },
    { DownArrow, Qt::Key_Down, "Down" }, { LeftArrow, Qt::Key_Left, "Left" }, { RightArrow, Qt::Key_Right, "Right" },
    { Home, Qt::Key_Home, "Home" }, { End, Qt::Key_End, "End" }, { PageUp, Qt::Key_PageUp, "PgUp" },
    { PageDown, Qt::Key_PageDown, "PgDown" }, { 0xF727, Qt::Key_Insert, "Ins" }, { 0xF728, Qt::Key_Delete, "Del" } };

// The result points into the constant table and is null for a character it does not hold.
const NamedKey* desktopKey(char16_t c)
{
    for (const NamedKey& key : DesktopKeys) {
        if (key.character == c)
            return &key;
    }
    return nullptr;
}

// The desktop word for a key, tried from the most specific table to the plain character. A key
// that is not exactly one code unit, such as a surrogate pair, is returned unchanged.
QString textOfKey(const QString& key)
{
    if (key.size() != 1)
        return key;
    const char16_t c = key[0].unicode();
    if (const NamedKey* named = desktopKey(c))
        return QString::fromLatin1(named->text);
    if (c >= FirstFunctionKey && c <= LastFunctionKey)
        return QStringLiteral("F%1").arg(c - FirstFunctionKey + 1);
    if (c >= AnyKey && c <= SelectionChange)
        return QString::fromLatin1(PseudoKeys[c - AnyKey]);
    // Starts above 0xF728 because DesktopKeys has already answered for that code. The upper bound
    // gives index 31, the last of the 32 entries.
    if (c > 0xF728 && c <= 0xF747 && *NamedKeys[c - 0xF728])
        return QString::fromLatin1(NamedKeys[c - 0xF728]);
    if (c < 0x20 && *ControlCharacters[c])
        return QString::fromLatin1(ControlCharacters[c]);
    // A key code no table names still gets a readable name rather than a box.
    if (c >= 0xE000 && c <= 0xF8FF)
        return QStringLiteral("U+%1").arg(unsigned(c), 4, 16, QChar(u'0')).toUpper();
    return key.toUpper();
}

// Zero means that Qt has no key to offer here, and keySequence then returns an empty sequence.
int qtKeyOf(const QString& key)
{
    if (key.size() != 1)
        return 0;
    const char16_t c = key[0].unicode();
    if (const NamedKey* named = desktopKey(c))
        return named->qtKey;
    // Qt numbers F1 to F35 consecutively, so the distance from F1 carries over.
    if (c >= FirstFunctionKey && c <= LastFunctionKey)
        return Qt::Key_F1 + (c - FirstFunctionKey);
    // Control characters and function codes that no branch above has matched, the pseudo keys
    // among them, are not characters that Qt could use as a key.
    if (c < 0x20 || (c >= 0xF700 && c <= 0xF8FF))
        return 0;
    // Qt's letter keys have the codes of the capitals: "a" gives 0x41, which is Qt::Key_A.
    return QChar(c).toUpper().unicode();
}

} // namespace

// A sequence is split and each step named by a second call, which finds no separator and goes to
// nameOfStep. The names are joined by blanks.
QString KeyDisplayNames::displayName(const QString& keyEquivalent)
{
    if (keyEquivalent.isEmpty())
        return {};
    const QStringList steps = keyEquivalent.split(QChar(SequenceSeparator));
    if (steps.size() > 1) {
        QStringList names;
        for (const QString& step : steps)
            names.append(displayName(step));
        return names.join(u' ');
    }
    return nameOfStep(keyEquivalent);
}

// Text for a recorder field. isMeta may be null; otherwise it is always written, and is true only
// when the placeholder is returned in place of a key.
QString KeyDisplayNames::recorderTitleDisplayName(const QString& title, const QString& placeholder, bool* isMeta)
{
    if (isMeta)
        *isMeta = false;
    QString text = title;
    if (!text.isEmpty() && (text[0] == QChar(TimingMarkA) || text[0] == QChar(TimingMarkB)))
        text.remove(0, 1);
    // Tested after the timing mark is removed, so a title holding nothing but a mark also shows
    // the placeholder.
    if (text.isEmpty()) {
        if (isMeta)
            *isMeta = true;
        return placeholder;
    }
    if (text.contains(alternativesSeparator())) {
        const QStringList parts = text.split(alternativesSeparator());
        // Any Key stands for the whole list when it is an alternative by itself and no other
        // alternative holds a pseudo key. Any Key with "a" reads "Any Key"; Any Key with Click
        // counts two and reads "Multiple".
        if (parts.contains(QString(QChar(AnyKey)))) {
            const auto withPseudoKey = std::count_if(parts.begin(), parts.end(), [](const QString& part) {
                return std::any_of(part.begin(), part.end(),
                    [](QChar c) { return c.unicode() >= AnyKey && c.unicode() <= SelectionChange; });
            });
            if (withPseudoKey == 1)
                return displayName(QString(QChar(AnyKey)));
        }
        return QStringLiteral("Multiple");
    }
    return shortcutText(text);
}

// Modifiers appear in a fixed order whatever their order in the string: "@$a" and "$@a" both give
// "Ctrl+Shift+A". Steps are joined by a comma, and empty ones are left out.
QString KeyDisplayNames::shortcutText(const QString& keyEquivalent)
{
    QStringList names;
    for (const QString& step : keyEquivalent.split(QChar(SequenceSeparator), Qt::SkipEmptyParts)) {
        const Stroke stroke = parseStroke(step);
        QStringList parts;
        if (stroke.command)
            parts << QStringLiteral("Ctrl");
        if (stroke.option)
            parts << QStringLiteral("Alt");
        if (stroke.shift)
            parts << QStringLiteral("Shift");
        if (stroke.control)
            parts << QStringLiteral("Meta");
        // The keypad mark belongs to the key and so follows the modifiers: "@#5" gives
        // "Ctrl+Num+5".
        parts << (stroke.keypad ? QStringLiteral("Num+") : QString()) + textOfKey(stroke.key);
        names.append(parts.join(u'+'));
    }
    return names.join(QStringLiteral(", "));
}

// Covers the first step of a sequence only. The result is empty when that step is empty or its key
// has no Qt counterpart, so callers must expect a binding without a key sequence.
QKeySequence KeyDisplayNames::keySequence(const QString& keyEquivalent)
{
    const QString first = keyEquivalent.section(QChar(SequenceSeparator), 0, 0);
    if (first.isEmpty())
        return {};
    const Stroke stroke = parseStroke(first);
    const int key = qtKeyOf(stroke.key);
    if (!key)
        return {};
    // The pairing must stay the same as in shortcutText, or the text shown would name other keys
    // than the sequence holds.
    Qt::KeyboardModifiers modifiers;
    if (stroke.command)
        modifiers |= Qt::ControlModifier;
    if (stroke.option)
        modifiers |= Qt::AltModifier;
    if (stroke.control)
        modifiers |= Qt::MetaModifier;
    if (stroke.shift)
        modifiers |= Qt::ShiftModifier;
    if (stroke.keypad)
        modifiers |= Qt::KeypadModifier;
    return QKeySequence(QKeyCombination(modifiers, Qt::Key(key)));
}

} // namespace qv
