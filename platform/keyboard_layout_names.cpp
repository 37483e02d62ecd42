/*
 * Finds the person's first keyboard layout and its variant by asking sources in turn: the
 * environment, the X11 server, then two configuration files. The first source that names a layout
 * wins, and layout and variant come from the same source. Each source is reduced to two
 * comma-separated lists, of which the first entries are taken.
 */
#include "platform/keyboard_layout_names.h"

#include <QFile>
#include <QGuiApplication>
#include <QList>
#include <QRegularExpression>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace qv::KeyboardLayoutSession {

namespace {

// "us,de" gives "us"; ",nodeadkeys" gives an empty string, as the first layout then has no
// variant.
QString firstGroup(QByteArrayView names)
{
    const QByteArray list(names.data(), names.size());
    return QString::fromUtf8(list.split(',').value(0)).trimmed();
}

KeyboardLayoutNames fromNames(QByteArrayView layouts, QByteArrayView variants)
{
    KeyboardLayoutNames names { firstGroup(layouts), firstGroup(variants) };
    // A variant without a layout counts as no answer, so current() goes on to the next source.
    if (names.layout.isEmpty())
        return {};
    return names;
}

KeyboardLayoutNames fromX11Server()
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
    if (!screen.rem)
        return {};
    constexpr char atomName[] = "_XKB_RULES_NAMES";
    // The 1 asks for the atom only if it exists already, so the server is not made to create it.
    // The caller frees xcb replies with free().
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof atomName - 1, atomName), nullptr),
        &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return {};
    // The length is in units of four bytes: 1024 reads up to 4096 bytes. A missing property comes
    // back with no bytes, which fromXkbRulesNames() turns into an empty answer.
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(
        xcb_get_property_reply(connection,
            xcb_get_property(connection, 0, screen.data->root, atom->atom, XCB_ATOM_STRING, 0, 1024), nullptr),
        &std::free);
    if (!property)
        return {};
    const auto* bytes = static_cast<const char*>(xcb_get_property_value(property.get()));
    return fromXkbRulesNames(QByteArrayView(bytes, xcb_get_property_value_length(property.get())));
}

KeyboardLayoutNames fromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return fromConfiguration(file.read(64 * 1024));
}

} // namespace

KeyboardLayoutNames fromXkbRulesNames(QByteArrayView property)
{
    // The fields are rules, model, layouts, variants and options, each ended by a zero byte, so
    // the layouts are at index 2; value(3) is empty when the variants are missing.
    const QList<QByteArray> fields = QByteArray(property.data(), property.size()).split('\0');
    if (fields.size() < 3)
        return {};
    return fromNames(fields.at(2), fields.value(3));
}

KeyboardLayoutNames fromConfiguration(QByteArrayView contents)
{
    // Anchored at the line's start, so a line commented out with # does not match. The quotes are
    // optional, and the value ends at a quote, a blank or #.
    static const QRegularExpression shellForm(
        QStringLiteral(R"re(^\s*XKB(LAYOUT|VARIANT)\s*=\s*["']?([^"'\s#]*))re"), QRegularExpression::MultilineOption);
    static const QRegularExpression xorgForm(
        QStringLiteral(R"re(^\s*Option\s+"Xkb(Layout|Variant)"\s+"([^"]*)")re"), QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(contents);
    QByteArray layouts;
    QByteArray variants;
    // Both forms are tried on the text, and a later match replaces an earlier one.
    for (const QRegularExpression* form : { &shellForm, &xorgForm }) {
        for (auto it = form->globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            // The shell form captures "LAYOUT", the other "Layout".
            const bool isLayout = match.captured(1).compare(QLatin1String("layout"), Qt::CaseInsensitive) == 0;
            (isLayout ? layouts : variants) = match.captured(2).toUtf8();
        }
    }
    return fromNames(layouts, variants);
}

KeyboardLayoutNames current()
{
    if (KeyboardLayoutNames names = fromNames(qgetenv("XKB_DEFAULT_LAYOUT"), qgetenv("XKB_DEFAULT_VARIANT"));
        !names.isEmpty())
        return names;
    if (KeyboardLayoutNames names = fromX11Server(); !names.isEmpty())
        return names;
    for (const char* path : { "/etc/default/keyboard", "/etc/X11/xorg.conf.d/00-keyboard.conf" })
        if (KeyboardLayoutNames names = fromFile(QString::fromLatin1(path)); !names.isEmpty())
            return names;
    return {};
}

} // namespace qv::KeyboardLayoutSession
