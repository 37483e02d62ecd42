/*
 * Turns key events and left clicks into the key equivalent strings they may match, and parses,
 * normalises and rewrites such strings. An event becomes a position-based key code plus modifier
 * flags; the current layout then says what that key types, and keyEquivalentStringsForKeyCode
 * builds a list with the preferred spelling first and the alternatives after it. A layout is
 * either the built-in US table or a keymap compiled by xkbcommon, with US as the fallback. A
 * string is written as modifier characters followed by the key text, and getKeyEquivalent reads
 * back what prefix wrote.
 */
#include "foundation/key_equivalent.h"

#include "platform/keyboard_layout_names.h"

#include <QEvent>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>

#include <array>
#include <mutex>
#include <xkbcommon/xkbcommon.h>

namespace qv {

namespace {

using namespace KeyModifier;

struct UsKey {
    KeyCode code;
    char16_t plain;
    char16_t shifted;
};

// Codes name physical positions, not characters. keyCodeForString searches both character columns,
// so "1" and "!" both lead to code 18; a character listed twice would resolve to the earlier row.
constexpr UsKey UsKeys[] = {
    { 0, 'a', 'A' },
    { 1, 's', 'S' },
    { 2, 'd', 'D' },
    { 3, 'f', 'F' },
    { 4, 'h', 'H' },
    { 5, 'g', 'G' },
    { 6, 'z', 'Z' },
    { 7, 'x', 'X' },
    { 8, 'c', 'C' },
    { 9, 'v', 'V' },
    { 11, 'b', 'B' },
    { 12, 'q', 'Q' },
    { 13, 'w', 'W' },
    { 14, 'e', 'E' },
    { 15, 'r', 'R' },
    { 16, 'y', 'Y' },
    { 17, 't', 'T' },
    { 18, '1', '!' },
    { 19, '2', '@' },
    { 20, '3', '#' },
    { 21, '4', '$' },
    { 22, '6', '^' },
    { 23, '5', '%' },
    { 24, '=', '+' },
    { 25, '9', '(' },
    { 26, '7', '&' },
    { 27, '-', '_' },
    { 28, '8', '*' },
    { 29, '0', ')' },
    { 30, ']', '}' },
    { 31, 'o', 'O' },
    { 32, 'u', 'U' },
    { 33, '[', '{' },
    { 34, 'i', 'I' },
    { 35, 'p', 'P' },
    { 37, 'l', 'L' },
    { 38, 'j', 'J' },
    { 39, '\'', '"' },
    { 40, 'k', 'K' },
    { 41, ';', ':' },
    { 42, '\\', '|' },
    { 43, ',', '<' },
    { 44, '/', '?' },
    { 45, 'n', 'N' },
    { 46, 'm', 'M' },
    { 47, '.', '>' },
    { 50, '`', '~' },
};

// Keys outside the table: what they type on every layout.
struct FixedKey {
    KeyCode code;
    char16_t character;
    // The raw Linux input code, without the offset of 8 that XKB keycodes carry.
    std::uint32_t evdev;
    int qtKey;
};

constexpr FixedKey FixedKeys[] = {
    { 36, u'\r', 28, Qt::Key_Return },
    { 76, 0x0003, 96, Qt::Key_Enter },
    { 48, u'\t', 15, Qt::Key_Tab },
    { 49, u' ', 57, Qt::Key_Space },
    { 51, 0x007F, 14, Qt::Key_Backspace },
    { 53, 0x001B, 1, Qt::Key_Escape },
    { 126, 0xF700, 103, Qt::Key_Up },
    { 125, 0xF701, 108, Qt::Key_Down },
    { 123, 0xF702, 105, Qt::Key_Left },
    { 124, 0xF703, 106, Qt::Key_Right },
    { 122, 0xF704, 59, Qt::Key_F1 },
    { 120, 0xF705, 60, Qt::Key_F2 },
    { 99, 0xF706, 61, Qt::Key_F3 },
    { 118, 0xF707, 62, Qt::Key_F4 },
    { 96, 0xF708, 63, Qt::Key_F5 },
    { 97, 0xF709, 64, Qt::Key_F6 },
    { 98, 0xF70A, 65, Qt::Key_F7 },
    { 100, 0xF70B, 66, Qt::Key_F8 },
    { 101, 0xF70C, 67, Qt::Key_F9 },
    { 109, 0xF70D, 68, Qt::Key_F10 },
    { 103, 0xF70E, 87, Qt::Key_F11 },
    { 111, 0xF70F, 88, Qt::Key_F12 },
    { 117, 0xF728, 111, Qt::Key_Delete },
    { 115, 0xF729, 102, Qt::Key_Home },
    { 119, 0xF72B, 107, Qt::Key_End },
    { 116, 0xF72C, 104, Qt::Key_PageUp },
    { 121, 0xF72D, 109, Qt::Key_PageDown },
    { 114, 0xF746, 110, Qt::Key_Insert },
};

// Linux input codes of the keys of the US table, by key code.
constexpr std::array<std::uint32_t, 51> EvdevOfKeyCode = {
    30,
    31,
    32,
    33,
    35,
    34,
    44,
    45,
    46,
    47,
    86,
    48,
    16,
    17,
    18,
    19,
    21,
    20,
    2,
    3,
    4,
    5,
    7,
    6,
    13,
    10,
    8,
    12,
    9,
    11,
    27,
    24,
    22,
    26,
    23,
    25,
    28,
    38,
    36,
    40,
    37,
    39,
    43,
    51,
    53,
    49,
    50,
    52,
    15,
    57,
    41,
};

// Returns a pointer into the constant table, so it stays valid for the whole run; nullptr when the
// key has no row.
const UsKey* usKey(KeyCode code)
{
    for (const UsKey& k : UsKeys)
        if (k.code == code)
            return &k;
    return nullptr;
}

const FixedKey* fixedKey(KeyCode code)
{
    for (const FixedKey& k : FixedKeys)
        if (k.code == code)
            return &k;
    return nullptr;
}

// Reacts to Shift alone. Option, Control and Command never change the character, so under this
// layout the Command character always equals the base one.
class UsLayout final : public KeyboardLayout {
public:
    QString identifier() const override { return QStringLiteral("us"); }
    QString characters(KeyCode code, std::uint64_t modifiers) const override
    {
        if (const UsKey* k = usKey(code))
            return QString(QChar((modifiers & Shift) ? k->shifted : k->plain));
        // Shift+Tab types the back-tab character. The test must precede the fixed-key lookup,
        // which would answer a plain tab whatever the modifiers.
        if (code == 48 && (modifiers & Shift))
            return QString(QChar(0x0019));
        if (const FixedKey* k = fixedKey(code))
            return QString(QChar(k->character));
        return {};
    }
};

// Takes over one reference to the context and one to the keymap, and releases both in the
// destructor.
class XkbLayout final : public KeyboardLayout {
public:
    XkbLayout(xkb_context* context, xkb_keymap* keymap, QString identifier)
        : m_context(context)
        , m_keymap(keymap)
        , m_identifier(std::move(identifier))
    {
    }
    ~XkbLayout() override
    {
        xkb_keymap_unref(m_keymap);
        xkb_context_unref(m_context);
    }
    QString identifier() const override { return m_identifier; }
    QString characters(KeyCode code, std::uint64_t modifiers) const override
    {
        // Fixed keys bypass the keymap, so they give the same private character on every layout.
        if (const FixedKey* k = fixedKey(code)) {
            if (code == 48 && (modifiers & Shift))
                return QString(QChar(0x0019));
            return QString(QChar(k->character));
        }
        if (code >= EvdevOfKeyCode.size())
            return {};
        // A fresh state for each call keeps the shared keymap unchanged and lets no modifier
        // linger from an earlier query.
        xkb_state* state = xkb_state_new(m_keymap);
        xkb_mod_mask_t mask = 0;
        auto add = [&](const char* name) {
            // A keymap may lack a modifier; it is then left out of the mask, as shifting by the
            // invalid index would be undefined.
            const xkb_mod_index_t index = xkb_keymap_mod_get_index(m_keymap, name);
            if (index != XKB_MOD_INVALID)
                mask |= xkb_mod_mask_t(1) << index;
        };
        if (modifiers & Shift)
            add(XKB_MOD_NAME_SHIFT);
        if (modifiers & Option)
            add(XKB_MOD_NAME_ALT);
        // Command stands for Ctrl and Control for the logo key. modifierFlagsFromQt makes the same
        // pairing, so the two must change together.
        if (modifiers & Command)
            add(XKB_MOD_NAME_CTRL);
        if (modifiers & Control)
            add(XKB_MOD_NAME_LOGO);
        xkb_state_update_mask(state, mask, 0, 0, 0, 0, 0);
        // The keysym, not the UTF-8 text: Ctrl must not turn letters into control characters here.
        const xkb_keysym_t sym = xkb_state_key_get_one_sym(state, EvdevOfKeyCode[code] + 8);
        xkb_state_unref(state);
        const std::uint32_t ucs = xkb_keysym_to_utf32(sym);
        // Zero means the keysym has no character, as with dead keys or an unassigned level;
        // callers see an empty string.
        if (ucs == 0)
            return {};
        return QString::fromUcs4(reinterpret_cast<const char32_t*>(&ucs), 1);
    }

private:
    xkb_context* m_context;
    xkb_keymap* m_keymap;
    QString m_identifier;
};

// Guards s_overrideLayout, which setCurrent may replace while another thread reads it in
// current().
std::mutex s_layoutMutex;
std::shared_ptr<const KeyboardLayout> s_overrideLayout;

// The order is fixed, so equal flags always give equal text and candidates can be compared as
// plain strings: Command and Shift with "a" give "@$a".
QString prefix(std::uint64_t flags)
{
    QString p;
    if (flags & Command)
        p += QLatin1Char('@');
    if (flags & Option)
        p += QLatin1Char('~');
    if (flags & Control)
        p += QLatin1Char('^');
    if (flags & Shift)
        p += QLatin1Char('$');
    if (flags & NumericPad)
        p += QLatin1Char('#');
    return p;
}

// Looks at the first UTF-16 unit and accepts ASCII only. A Cyrillic or accented letter therefore
// counts as not printable, which decides below whether a modifier is kept or absorbed into the
// character.
bool isPrintable(const QString& s)
{
    return !s.isEmpty() && s.at(0).unicode() >= 0x20 && s.at(0).unicode() <= 0x7E;
}

bool holdsArrow(const QString& s)
{
    for (QChar c : s)
        if (c.unicode() >= KeyText::UpArrow && c.unicode() <= KeyText::RightArrow)
            return true;
    return false;
}

// Removes one leading marker at most; getKeyEquivalent relies on this to notice a second one.
QString stripMarker(const QString& s)
{
    if (!s.isEmpty() && (s.at(0) == QChar(KeyText::MarkerA) || s.at(0) == QChar(KeyText::MarkerB)))
        return s.mid(1);
    return s;
}

// Holds lists for one layout at a time. The identifier is the only thing compared, so layouts that
// type differently need different identifiers.
struct CandidateCache {
    QString layoutIdentifier;
    QHash<std::uint64_t, QStringList> lists;
};

// One instance for the whole process and without a lock, so lookups must not run on several
// threads at once.
CandidateCache& candidateCache()
{
    static CandidateCache cache;
    return cache;
}

} // namespace

std::shared_ptr<const KeyboardLayout> KeyboardLayout::us()
{
    static const std::shared_ptr<const KeyboardLayout> layout = std::make_shared<UsLayout>();
    return layout;
}

std::shared_ptr<const KeyboardLayout> KeyboardLayout::xkb(const QString& layout, const QString& variant)
{
    // Environment variables must not fill in or alter the names, so the result depends on the
    // arguments and the installed XKB data.
    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
    if (!context)
        return nullptr;
    xkb_context_set_log_level(context, XKB_LOG_LEVEL_CRITICAL);
    // These arrays own the bytes that names points into, so they must outlive the keymap
    // compilation.
    const QByteArray layoutName = layout.toUtf8();
    const QByteArray variantName = variant.toUtf8();
    xkb_rule_names names {};
    names.rules = "evdev";
    names.model = "pc105";
    names.layout = layoutName.constData();
    names.variant = variantName.isEmpty() ? nullptr : variantName.constData();
    xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        xkb_context_unref(context);
        return nullptr;
    }
    // The variant is part of the identifier, for example "de(neo)", so that the candidate cache
    // tells variants of one layout apart.
    const QString id = variant.isEmpty() ? layout : layout + QLatin1Char('(') + variant + QLatin1Char(')');
    return std::make_shared<XkbLayout>(context, keymap, id);
}

std::shared_ptr<const KeyboardLayout> KeyboardLayout::current()
{
    {
        std::lock_guard lock(s_layoutMutex);
        if (s_overrideLayout)
            return s_overrideLayout;
    }
    // Resolved once, on the first call that finds no override, and then kept; later changes of the
    // session's layout are not picked up. The lock is already released here, so compiling a keymap
    // does not block setCurrent.
    static const std::shared_ptr<const KeyboardLayout> session = forNames(KeyboardLayoutSession::current());
    return session;
}

// Falls back to US when the names do not compile, so the result is never null.
std::shared_ptr<const KeyboardLayout> KeyboardLayout::forNames(const KeyboardLayoutNames& names)
{
    if (names.isEmpty() || (names.layout == QLatin1String("us") && names.variant.isEmpty()))
        return us();
    auto compiled = xkb(names.layout, names.variant);
    return compiled ? compiled : us();
}

// Passing nullptr removes the override and brings the session layout back.
void KeyboardLayout::setCurrent(std::shared_ptr<const KeyboardLayout> layout)
{
    std::lock_guard lock(s_layoutMutex);
    s_overrideLayout = std::move(layout);
}

namespace KeyEquivalents {

QString keyEquivalentStringForCharacters(const QString& characters, std::uint64_t flags)
{
    return prefix(flags) + characters;
}

KeyEquivalent getKeyEquivalent(const QString& keyEquivalentString)
{
    QString rest = stripMarker(keyEquivalentString);
    // Only the first stroke of a sequence is read; convertKeyEquivalentString splits a sequence
    // before calling this.
    if (const qsizetype separator = rest.indexOf(KeyText::SequenceSeparator); separator >= 0)
        rest.truncate(separator);
    KeyEquivalent result;
    constexpr std::pair<char, std::uint64_t> order[]
        = { { '#', NumericPad }, { '$', Shift }, { '^', Control }, { '~', Option }, { '@', Command } };
    // A modifier character in last place is the key itself. "@$a" gives Shift and Command with key
    // "a", while "@@" gives Command with key "@". One occurrence of each character is removed at
    // most.
    for (const auto& [character, flag] : order) {
        const qsizetype at = rest.indexOf(QLatin1Char(character));
        if (at >= 0 && at != rest.size() - 1) {
            result.modifierFlags |= flag;
            rest.remove(at, 1);
        }
    }
    // A key text that would read back as something else is refused, so that normalising twice gives the
    // result of normalising once: one that starts with a marker (it would be taken for the string's own
    // marker) or one whose modifier characters, once removed, joined characters into the separator.
    if (rest != stripMarker(rest) || rest.contains(KeyText::SequenceSeparator))
        return {};
    result.key = rest;
    // Arrow keys always carry NumericPad, whether or not the string spelled out "#", so both
    // spellings parse alike.
    if (holdsArrow(result.key))
        result.modifierFlags |= NumericPad;
    return result;
}

// Refuses key texts holding one of the pseudo-keys from AnyKey to SelectionChange, which a menu
// item or button cannot use; the result then has an empty key.
KeyEquivalent getMenuOrButtonKeyEquivalent(const QString& keyEquivalentString)
{
    KeyEquivalent k = getKeyEquivalent(keyEquivalentString);
    for (QChar c : k.key)
        if (c.unicode() >= KeyText::AnyKey && c.unicode() <= KeyText::SelectionChange)
            return {};
    return k;
}

bool isValidKeyEquivalentString(const QString& keyEquivalentString)
{
    return !keyEquivalentString.isEmpty() && !getKeyEquivalent(keyEquivalentString).key.isEmpty();
}

QString normalizedKeyEquivalentString(const QString& keyEquivalentString)
{
    KeyEquivalent k = getKeyEquivalent(keyEquivalentString);
    // Undoes the NumericPad that getKeyEquivalent adds to arrows, so "#" plus an arrow and the
    // bare arrow normalise to the same string. Longer key texts keep the flag.
    if (k.key.size() == 1 && holdsArrow(k.key))
        k.modifierFlags &= ~NumericPad;
    return keyEquivalentStringForCharacters(k.key, k.modifierFlags);
}

// Gives every stroke of a sequence the same modifiers, keeping the leading marker. With flags set
// to Command, "$a" becomes "@a"; a stroke that already has exactly these flags keeps its spelling.
QString convertKeyEquivalentString(const QString& keyEquivalentString, std::uint64_t flags)
{
    QString marker;
    QString rest = keyEquivalentString;
    if (rest != stripMarker(rest)) {
        marker = rest.left(1);
        rest = rest.mid(1);
    }
    QStringList strokes = rest.split(KeyText::SequenceSeparator);
    for (QString& stroke : strokes) {
        const KeyEquivalent k = getKeyEquivalent(stroke);
        if (k.modifierFlags != flags)
            stroke = keyEquivalentStringForCharacters(k.key, flags);
    }
    return marker + strokes.join(KeyText::SequenceSeparator);
}

// Finds the key on a US keyboard, whatever layout is current. Only one-unit strings can match, and
// function keys are not covered.
KeyCode keyCodeForString(const QString& character)
{
    if (character.size() != 1)
        return NoKeyCode;
    const char16_t c = character.at(0).unicode();
    for (const UsKey& k : UsKeys)
        if (k.plain == c || k.shifted == c)
            return k.code;
    switch (c) {
    case 8:
    case 127:
        return 51;
    case 9:
        return 48;
    case 10:
    case 13:
        return 36;
    case 27:
        return 53;
    case u' ':
        return 49;
    case 0xF700:
        return 126;
    case 0xF701:
        return 125;
    case 0xF702:
        return 123;
    case 0xF703:
        return 124;
    case 0xF728:
        return 117;
    case 0xF729:
        return 115;
    case 0xF72B:
        return 119;
    case 0xF72C:
        return 116;
    case 0xF72D:
        return 121;
    default:
        return NoKeyCode;
    }
}

QStringList keyEquivalentStringsForKeyCode(KeyCode keyCode, std::uint64_t flags)
{
    const std::shared_ptr<const KeyboardLayout> layout = KeyboardLayout::current();
    CandidateCache& cache = candidateCache();
    if (cache.layoutIdentifier != layout->identifier()) {
        cache.lists.clear();
        cache.layoutIdentifier = layout->identifier();
    }
    const std::uint64_t M = flags & DeviceIndependentMask;
    // Adding works as a combined key only while the flag bits lie above every key code.
    const std::uint64_t cacheKey = M + keyCode;
    if (auto it = cache.lists.constFind(cacheKey); it != cache.lists.cend())
        return *it;

    auto chars = [&](std::uint64_t x) { return layout->characters(keyCode, x); };
    QStringList list;
    const QString base = chars(0);
    // M keeps the flags as pressed and is used to spell the alternatives; W is the working copy
    // without NumericPad. F collects the modifiers written in the preferred string, and finalFlags
    // those used to ask the layout for its key text.
    std::uint64_t W = M;
    const std::uint64_t kept = M & (Command | Control);
    bool numericVariants = false;
    if (M & NumericPad) {
        numericVariants = true;
        W &= ~NumericPad;
    } else if (!base.isEmpty()) {
        const QChar first = base.at(0);
        numericVariants = QStringLiteral("0123456789.+-*/=,").contains(first)
            || (first.unicode() >= KeyText::UpArrow && first.unicode() <= KeyText::RightArrow);
    }
    const QString cmd = chars(Command);

    QString keyText;
    std::uint64_t F = 0;
    std::uint64_t finalFlags = 0;
    if (!(W & Command) || cmd == base) {
        // When the base character is not ASCII, Control shortcuts use the US letter at that
        // position: Control+Shift on code 0 of a Cyrillic layout gives "^$A".
        if ((W & Control) && !isPrintable(base)) {
            if (const UsKey* k = usKey(keyCode))
                keyText = QString(QChar((W & Shift) ? k->shifted : k->plain));
            else
                keyText = (W & Shift) ? chars(Shift) : chars(0);
            F = (W & (Shift | Option)) | kept;
            finalFlags = W;
        } else {
            F = kept;
            std::uint64_t V = W;
            if (W & Option) {
                // The character typed with Option is offered both with and without "~", since a
                // binding may name either the keys held or the character produced.
                const QString o = chars(W & (Shift | Option));
                if (!o.isEmpty()) {
                    list << prefix(M) + o;
                    if (o != base) {
                        if (W & Shift) {
                            const QString o2 = chars(Option);
                            if (o2 != o) {
                                list << prefix(M & ~(Option | Shift)) + o << prefix(M & ~Shift) + o
                                     << prefix(M & ~Option) + o2 << prefix(M) + o2;
                            }
                        }
                        list << prefix(W & ~Option) + o;
                    }
                }
                // Option stays a written modifier when it yields nothing new or nothing in ASCII.
                // Otherwise the character already expresses it and "~" is dropped from the
                // preferred string.
                if (o.isEmpty() || !isPrintable(o) || o == base) {
                    V &= ~Option;
                    F |= Option;
                }
            }
            if (!(V & Shift)) {
                finalFlags = V;
            } else {
                list << prefix(M) + base;
                const QString s = chars(V & (Shift | Option));
                if (!s.isEmpty() && s != base)
                    list << prefix(M) + s << prefix(M & ~Shift) + s;
                // The same choice for Shift. Command+Shift on the US "a" key yields "A", so Shift
                // is absorbed and the list ends as "@A", "@$a", "@$A". Shift with an arrow changes
                // nothing, so "$" is written.
                if (s.isEmpty() || !isPrintable(s) || s == base) {
                    V &= ~Shift;
                    F |= Shift;
                    finalFlags = V;
                } else {
                    keyText = s;
                    finalFlags = V;
                }
            }
        }
    } else {
        // Command switches what the key types, as layouts that fall back to Latin letters under Ctrl do.
        if (W & Shift) {
            const QString x = chars(W & (Shift | Option));
            if (!x.isEmpty() && x != base)
                list << prefix(M & ~Shift) + x << prefix(M) + x;
        }
        list << prefix(M) + base;
        F = (W & Option) | kept;
        finalFlags = W & ~Option;
        // An upper-case letter already expresses Shift. If a key types "ф" alone and "a" under
        // Command, Command+Shift gives "@A" first, then "@Ф", "@$Ф" and "@$ф". A character that is
        // not a letter keeps "$" instead.
        if (W & Shift) {
            if (cmd.size() == 1 && cmd.at(0).isLetter())
                keyText = cmd.toUpper();
            else
                F |= Shift;
        }
    }

    // Control is left out of the query because it is already written through F.
    if (keyText.isEmpty())
        keyText = chars(finalFlags & (Shift | Option | Command | NumericPad));
    const QString canonical = prefix(F & (Command | Option | Control | Shift)) + keyText;
    // Moves the preferred string to the front instead of repeating it, as callers may treat the
    // first entry as the main one.
    if (const qsizetype at = list.indexOf(canonical); at >= 0)
        list.removeAt(at);
    list.prepend(canonical);

    if (numericVariants) {
        // The size is taken before appending, so new entries are not visited again. Command with
        // the "1" key gives "@1" and then "@#1".
        const qsizetype n = list.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (list.at(i).contains(QLatin1Char('#')))
                continue;
            const KeyEquivalent k = getKeyEquivalent(list.at(i));
            list << keyEquivalentStringForCharacters(k.key, k.modifierFlags | NumericPad);
        }
    }
    auto addReplaced = [&](QChar from, QChar to) {
        const qsizetype n = list.size();
        for (qsizetype i = 0; i < n; ++i)
            if (list.at(i).contains(from))
                list << QString(list.at(i)).replace(from, to);
    };
    // Return also matches bindings written with a line feed, and back-tab those written with a
    // tab. The second case arises for Control+Shift+Tab, where the layout's shifted character
    // becomes the key text.
    if (keyText == QStringLiteral("\r"))
        addReplaced(QLatin1Char('\r'), QLatin1Char('\n'));
    else if (keyText == QString(QChar(0x0019)))
        addReplaced(QChar(0x0019), QLatin1Char('\t'));

    cache.lists.insert(cacheKey, list);
    return list;
}

std::uint64_t modifierFlagsFromQt(int qtModifiers)
{
    std::uint64_t flags = 0;
    if (qtModifiers & Qt::ControlModifier)
        flags |= Command;
    if (qtModifiers & Qt::AltModifier)
        flags |= Option;
    if (qtModifiers & Qt::MetaModifier)
        flags |= Control;
    if (qtModifiers & Qt::ShiftModifier)
        flags |= Shift;
    if (qtModifiers & Qt::KeypadModifier)
        flags |= NumericPad;
    return flags;
}

KeyCode keyCodeFromNativeScanCode(std::uint32_t xkbKeycode)
{
    // XKB keycodes start at 8; a smaller value, such as the 0 of an event without a scan code,
    // names no key.
    if (xkbKeycode < 8)
        return NoKeyCode;
    const std::uint32_t evdev = xkbKeycode - 8;
    for (const FixedKey& k : FixedKeys)
        if (k.evdev == evdev)
            return k.code;
    // The row check skips code 10, which has an input code but no entry in either key table. As an
    // example, keycode 38 becomes 30, found at index 0, so code 0.
    for (std::size_t code = 0; code < EvdevOfKeyCode.size(); ++code)
        if (EvdevOfKeyCode[code] == evdev && (usKey(KeyCode(code)) || fixedKey(KeyCode(code))))
            return KeyCode(code);
    return NoKeyCode;
}

// The fallback when no scan code is usable. Qt's values from 0x20 to 0x7E equal ASCII, so Key_A
// (0x41) becomes "a" and then code 0; anything else is tried by its text.
KeyCode keyCodeFromQtKey(int qtKey, const QString& text)
{
    for (const FixedKey& k : FixedKeys)
        if (k.qtKey == qtKey)
            return k.code;
    if (qtKey == Qt::Key_Backtab)
        return 48;
    if (qtKey >= 0x20 && qtKey <= 0x7E)
        return keyCodeForString(QString(QChar(qtKey)).toLower());
    return keyCodeForString(text);
}

// Never returns an empty list: an event that matches nothing gives one empty string, which
// isValidKeyEquivalentString rejects.
QStringList keyEquivalentStrings(const QEvent* event)
{
    if (!event)
        return { QString() };
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
        const auto* key = static_cast<const QKeyEvent*>(event);
        // The scan code comes first because it names the physical key independently of the active
        // layout; the Qt key is already translated.
        KeyCode code = keyCodeFromNativeScanCode(key->nativeScanCode());
        if (code == NoKeyCode)
            code = keyCodeFromQtKey(key->key(), key->text());
        std::uint64_t flags = modifierFlagsFromQt(key->modifiers());
        // Backtab itself means Shift+Tab, so Shift is added even if the event does not report it.
        if (key->key() == Qt::Key_Backtab)
            flags |= Shift;
        if (code == NoKeyCode)
            return { QString() };
        return keyEquivalentStringsForKeyCode(code, flags);
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto* mouse = static_cast<const QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return { QString() };
        const bool single = event->type() == QEvent::MouseButtonPress;
        return { prefix(modifierFlagsFromQt(mouse->modifiers()))
            + QChar(single ? KeyText::SingleClick : KeyText::DoubleClick) };
    }
    default:
        break;
    }
    // Compared as an integer outside the switch, since this type is not one of QEvent's own
    // enumerators.
    if (int(event->type()) == SelectionChangeEventType)
        return { QString(QChar(KeyText::SelectionChange)) };
    return { QString() };
}

} // namespace KeyEquivalents

} // namespace qv
