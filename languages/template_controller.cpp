/*
 * Picks the template entry that fits a file name, expands its placeholders and either writes the
 * result to disk or hands the template to the document layer through hooks. Menu items carry
 * template references as their data; a click goes to the caller's action or to
 * templateMenuItemClicked(), which ends in the requestName or openUntitled hook. Files on disk
 * come from createFilesFromTemplates(), which calls writeTemplate() for the targets it may write.
 * The language controller and the defaults are held by reference, so both must outlive this
 * object.
 */
#include "languages/template_controller.h"

#include "foundation/range_array.h"
#include "foundation/regex_template.h"
#include "foundation/string_regex.h"
#include "foundation/text_encoding.h"
#include "languages/detail/indentation.h"
#include "languages/language_controller.h"
#include "platform/document/safe_write.h"
#include "platform/extended_attributes.h"
#include "platform/file_name_encoding.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QDate>
#include <QFileInfo>
#include <QLocale>
#include <QMenu>
#include <QTimer>

#include <algorithm>
#include <pwd.h>
#include <unistd.h>

namespace qv {

namespace {

// The first marker in a template gives the caret position; writeTemplate() removes them all from
// the text.
const QString CaretMarker = QStringLiteral("<##>");
const QString TemplateErrorDomain = QStringLiteral("Template");

struct UserNames {
    QString login;
    QString full;
};

// Reads the account entry of the current user. The full name is the part of the GECOS field before
// the first comma, so "Full Name,Room 5" gives "Full Name". An empty login falls back to the USER
// variable, and an empty full name to the login.
UserNames userNames()
{
    UserNames names;
    if (const passwd* entry = getpwuid(getuid())) {
        names.login = QString::fromLocal8Bit(entry->pw_name);
        names.full = QString::fromLocal8Bit(entry->pw_gecos).section(QLatin1Char(','), 0, 0).trimmed();
    }
    if (names.login.isEmpty())
        names.login = qEnvironmentVariable("USER");
    if (names.full.isEmpty())
        names.full = names.login;
    return names;
}

// The extension as file names show it: "a.tar.gz" has "gz", ".profile" has none.
QString extensionOf(const QString& fileName)
{
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? fileName.mid(dot + 1) : QString();
}

// "a.tar.gz" becomes "a.tar" and ".profile" stays as it is. "notes" and "notes." both have an
// empty extension, so the trailing dot is tested separately: only the second loses a character.
QString withoutExtension(const QString& fileName)
{
    const QString extension = extensionOf(fileName);
    return extension.isEmpty() && !fileName.endsWith(QLatin1Char('.'))
        ? fileName
        : fileName.left(fileName.size() - extension.size() - 1);
}

QVariantList templatesOf(const LanguageRef& language)
{
    return language ? language->arrayValue(LanguageKey::Templates) : QVariantList();
}

} // namespace

TemplateController::TemplateController(LanguageController& languages, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_languages(languages)
    , m_defaults(defaults)
{
}

TemplateController& TemplateController::shared()
{
    // The application object is the parent and deletes the instance, so shared() is for use
    // between the creation of that object and its end.
    static TemplateController* instance
        = new TemplateController(LanguageController::shared(), UserDefaults::standard(), QCoreApplication::instance());
    return *instance;
}

QString TemplateController::templateStringWithTemplate(const QString& text, const QString& path)
{
    if (text.isNull())
        return {};
    const QString fileName = path.isEmpty() ? QStringLiteral("Untitled") : QFileInfo(path).fileName();
    const QString baseName = withoutExtension(fileName);
    // Turns each run of non-word characters into one underscore: "2d map" becomes "2d_map", and
    // the next step makes it "_2d_map", since identifiers in many languages cannot start with a
    // digit. isDigit() also accepts digits of other scripts, hence the limit to ASCII.
    QString identifier = replaceRegex(baseName, RegexPattern("\\W+"), QStringLiteral("_"));
    if (!identifier.isEmpty() && identifier[0].isDigit() && identifier[0].unicode() < 0x80)
        identifier.prepend(QLatin1Char('_'));
    const UserNames names = userNames();
    QString expanded = text;
    // The underscores belong to each token, so ___USERNAME___ does not match inside
    // ___FULLUSERNAME___.
    expanded.replace(QStringLiteral("___FILENAME___"), fileName);
    expanded.replace(QStringLiteral("___FILEBASENAME___"), baseName);
    expanded.replace(QStringLiteral("___FILEEXTENSION___"), extensionOf(fileName));
    expanded.replace(QStringLiteral("___USERNAME___"), names.login);
    expanded.replace(QStringLiteral("___FULLUSERNAME___"), names.full);
    expanded.replace(QStringLiteral("___FILEIDENTIFIER___"), identifier);
    expanded.replace(QStringLiteral("___DATE___"), QLocale().toString(QDate::currentDate(), QLocale::ShortFormat));
    return expanded;
}

// The language's uuid overwrites one the entry may have, so a reference leads back to its language
// but not to its entry.
QVariantMap TemplateController::templateReference(const QVariantMap& entry, const LanguageRef& language)
{
    QVariantMap reference = entry;
    reference.insert(EntryKey::Uuid, language ? language->uuid() : QString());
    return reference;
}

std::optional<QVariantMap> TemplateController::bestTemplateForFilePath(
    const QString& path, const LanguageRef& language) const
{
    const QString extension = extensionOf(QFileInfo(path).fileName());
    const QVariantList templates = templatesOf(language);
    const QStringList languageExtensions = language ? language->fileExtensions() : QStringList();
    // First pass, default templates only. One without an Extension stands for the language's first
    // extension: with "py" and "pyw" it fits "x.py" but not "x.pyw". If the language has no
    // extensions either, it fits a path without one.
    for (const QVariant& item : templates) {
        const QVariantMap entry = item.toMap();
        if (!entry.value(EntryKey::Default).toBool())
            continue;
        QString own = entry.value(EntryKey::Extension).toString();
        if (own.isEmpty() && !languageExtensions.isEmpty())
            own = languageExtensions.first();
        if (own == extension)
            return entry;
    }
    // A path without an extension can only be served by a default template; below, it would match
    // each template that leaves its Extension empty.
    if (extension.isEmpty())
        return std::nullopt;
    QList<QVariantMap> candidates;
    for (const QVariant& item : templates) {
        if (!item.toMap().value(EntryKey::NameOnCreation).toBool())
            candidates << item.toMap();
    }
    for (const QVariantMap& entry : candidates) {
        const QString name = entry.value(EntryKey::Name).toString();
        // The count includes the entry itself, so 1 means that no other candidate has its name.
        // Templates that share a name form a set of files, and one of them alone is not a fit.
        const auto sharing = std::count_if(candidates.cbegin(), candidates.cend(),
            [&](const QVariantMap& other) { return other.value(EntryKey::Name).toString() == name; });
        if (sharing == 1 && entry.value(EntryKey::Extension).toString() == extension)
            return entry;
    }
    return std::nullopt;
}

std::optional<QVariantMap> TemplateController::bestTemplateForFilePathPreferredLanguage(
    const QString& path, const LanguageRef& preferred) const
{
    if (preferred) {
        if (auto entry = bestTemplateForFilePath(path, preferred))
            return templateReference(*entry, preferred);
    }
    QList<LanguageRef> languages = m_languages.languages();
    // Latest use first, languages without a valid date last. Two without a date compare as equal,
    // and the stable sort leaves them in the controller's order.
    std::stable_sort(languages.begin(), languages.end(), [](const LanguageRef& a, const LanguageRef& b) {
        const QDateTime da = a->lastUsed();
        const QDateTime db = b->lastUsed();
        return da.isValid() && (!db.isValid() || da > db);
    });
    for (const LanguageRef& language : languages) {
        if (auto entry = bestTemplateForFilePath(path, language))
            return templateReference(*entry, language);
    }
    return std::nullopt;
}

QString TemplateController::extensionForTemplate(const QVariantMap& reference) const
{
    const QString own = reference.value(EntryKey::Extension).toString();
    if (!own.isEmpty())
        return own;
    if (LanguageRef language = m_languages.languageWithUUID(reference.value(EntryKey::Uuid).toString())) {
        const QStringList extensions = language->fileExtensions();
        if (!extensions.isEmpty())
            return extensions.first();
    }
    return {};
}

Result<void> TemplateController::writeTemplate(const QVariantMap& reference, const QString& path, bool openDocument)
{
    QString languageUUID = reference.value(EntryKey::Uuid).toString();
    QString text;
    // A reference that carries its text is used as it is. Otherwise the path decides, and the
    // language becomes that of the template found, so that the tab mode and the stored attribute
    // go with the text. If no template fits, the text stays empty and the language uuid is
    // cleared.
    if (reference.contains(EntryKey::Template)) {
        text = templateStringWithTemplate(reference.value(EntryKey::Template).toString(), path);
    } else {
        const auto best = bestTemplateForFilePathPreferredLanguage(path, m_languages.languageWithUUID(languageUUID));
        if (best && best->contains(EntryKey::Template)) {
            text = templateStringWithTemplate(best->value(EntryKey::Template).toString(), path);
            languageUUID = best->value(EntryKey::Uuid).toString();
        } else {
            languageUUID.clear();
        }
    }
    const LanguageRef language = m_languages.languageWithUUID(languageUUID);

    detail::TabMode mode { m_defaults.boolForKey(QStringLiteral("DefaultTabModeSoftTabs")),
        int(m_defaults.integerForKey(QStringLiteral("DefaultTabModeWidth"))) };
    // The language's own tab mode replaces the user's default only if it is switched on and has a
    // positive width. A default width of zero or less becomes 4 below.
    if (language && language->boolValue(LanguageKey::CustomTabMode)
        && language->integerValue(LanguageKey::TabWidth) > 0)
        mode = { language->boolValue(LanguageKey::SoftTabs), int(language->integerValue(LanguageKey::TabWidth)) };
    if (mode.width <= 0)
        mode.width = 4;
    text = detail::convertIndentation(text, detail::guessTabMode(text, detail::TabMode { false, 4 }), mode);

    // Measured after expansion and re-indentation, because both can change the length of the text
    // before the marker. Removing the later markers does not move the first: "ab<##>c<##>" gives
    // caret 2 and the text "abc".
    const qsizetype caret = text.indexOf(CaretMarker);
    if (caret >= 0)
        text.remove(CaretMarker);

    // New files take the user's encoding for files, as the documents read and save them.
    const TextEncoding encoding
        = TextEncoding::numberedEncoding(quint64(m_defaults.integerForKey(QStringLiteral("FileEncoding"))))
              .value_or(TextEncoding::utf8());
    // Encoding comes before the write, so a character the encoding cannot hold ends in an error
    // while the path is still untouched.
    const std::optional<QByteArray> bytes = encoding.encode(text);
    if (!bytes) {
        return Error { TemplateErrorDomain, 2,
            QStringLiteral("The file %1 could not be written: its text has characters that %2 cannot hold.")
                .arg(path, encoding.name()) };
    }
    // Written whole or not at all, into the file of the path's very bytes.
    if (const Result<void> written = SafeWrite::writeFile(path, *bytes); !written) {
        return Error { TemplateErrorDomain, 1,
            QStringLiteral("The file %1 could not be written: %2").arg(shownFileName(path), written.error().message) };
    }
    // Extended attributes are a convenience: a file system without them still gets the file.
    if (language)
        (void)setExtendedAttribute(QStringLiteral("Quorvel:Language"), languageUUID.toUtf8(), path);
    // The caret is stored as a single range of length 0, counted in QString's UTF-16 units.
    if (caret >= 0) {
        (void)setExtendedAttribute(QStringLiteral("Quorvel:Selection"),
            RangeArray::dataFromRangeArray(RangeArray { Range { caret, 0 } }), path);
    }
    if (openDocument && m_hooks.openFile) {
        // Opening waits for the event loop, so the caller gets its result first. The timer drops
        // the call if the controller is gone by then, and the hook is tested again because it may
        // have been replaced meanwhile.
        QTimer::singleShot(0, this, [this, path] {
            if (m_hooks.openFile)
                m_hooks.openFile(path);
        });
    }
    return {};
}

QList<TemplateController::TemplateTarget> TemplateController::targetsForTemplates(
    const QVariantList& references, const QString& folder, const QString& name) const
{
    QList<TemplateTarget> targets;
    const QString base = folder + QLatin1Char('/') + name;
    for (const QVariant& item : references) {
        TemplateTarget target { item.toMap(), base, false };
        // With one reference the name is taken as given. With two whose extensions are "c" and
        // "h", the name "shape" gives "shape.c" and "shape.h".
        if (references.size() > 1) {
            const QString extension = extensionForTemplate(target.reference);
            if (!extension.isEmpty())
                target.path += QLatin1Char('.') + extension;
        }
        // exists() follows links and is false for a broken one, so a link is looked for as well.
        target.exists = QFileInfo::exists(target.path) || QFileInfo(target.path).isSymLink();
        targets << target;
    }
    return targets;
}

QStringList TemplateController::createFilesFromTemplates(
    const QList<TemplateTarget>& targets, const QSet<QString>& replace)
{
    QStringList errors;
    QSet<QString> written;
    for (const TemplateTarget& target : targets) {
        // Two templates that map to one path (same extension) would overwrite each other's file.
        if (written.contains(target.path))
            continue;
        // Looked up again instead of trusting target.exists, since the folder may have changed
        // after the targets were made. A file skipped here adds no error.
        const bool exists = QFileInfo::exists(target.path) || QFileInfo(target.path).isSymLink();
        if (exists && !replace.contains(target.path))
            continue;
        // Only a successful write reserves the path, so a later target with the same path is still
        // tried after a failure. One failure does not stop the rest.
        if (auto result = writeTemplate(target.reference, target.path, true); !result)
            errors << result.error().message;
        else
            written.insert(target.path);
    }
    return errors;
}

std::unique_ptr<QMenu> TemplateController::templateMenu(const std::function<void(const QVariant&)>& action)
{
    auto menu = std::make_unique<QMenu>();
    fillTemplateMenu(menu.get(), action);
    return menu;
}

void TemplateController::fillTemplateMenu(QMenu* menu, const std::function<void(const QVariant&)>& action)
{
    // The old items and submenus go once control is back in the event loop: the item being triggered
    // may be one of them.
    for (QAction* item : menu->actions()) {
        // Removal is immediate, so the refill starts from an empty menu. Only actions that the
        // menu owns are deleted here; the action of a submenu belongs to that submenu and goes
        // with it below.
        menu->removeAction(item);
        if (item->parent() == menu)
            item->deleteLater();
    }
    for (QMenu* submenu : menu->findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();
    const QString current = m_hooks.currentLanguageUUID ? m_hooks.currentLanguageUUID() : QString();
    QList<LanguageRef> enabled;
    QList<LanguageRef> disabled;
    for (const LanguageRef& language : m_languages.sortedLanguages())
        (language->isEnabled() ? enabled : disabled) << language;
    // Disabled languages are listed only when no language is enabled.
    const QList<LanguageRef>& listed = enabled.isEmpty() ? disabled : enabled;

    TemplateController* self = this;
    for (const LanguageRef& language : listed) {
        QVariantList templates = templatesOf(language);
        if (templates.isEmpty())
            continue;
        std::stable_sort(templates.begin(), templates.end(), [](const QVariant& a, const QVariant& b) {
            return a.toMap().value(EntryKey::Default).toBool() && !b.toMap().value(EntryKey::Default).toBool();
        });
        const bool isCurrent = !current.isEmpty() && language->uuid() == current;
        // The current language's items go straight into the menu. A submenu gets the menu as its
        // parent, which is how the next refill finds and deletes it.
        QMenu* target = isCurrent ? menu : new QMenu(language->name(), menu);
        QHash<QString, QAction*> made;
        int position = 0;
        for (const QVariant& item : templates) {
            const QVariantMap entry = item.toMap();
            const QString title = entry.value(EntryKey::Name).toString();
            const QVariantMap reference = templateReference(entry, language);
            // Templates of one title within a language share an item. Its data starts as a single
            // reference; the second template turns it into a list of two, and further ones are
            // appended.
            if (QAction* existing = made.value(title)) {
                QVariantList references = existing->data().typeId() == QMetaType::QVariantList
                    ? existing->data().toList()
                    : QVariantList { existing->data() };
                references << reference;
                existing->setData(references);
                continue;
            }
            const bool asksForName = entry.value(EntryKey::NameOnCreation).toBool();
            auto* menuItem = new QAction(asksForName ? title + QStringLiteral("...") : title, target);
            menuItem->setData(reference);
            // The data is read at the click, not captured here, because templates of the same
            // title that come later in the loop still add their references to it.
            QObject::connect(menuItem, &QAction::triggered, self, [self, menuItem, asksForName, action] {
                if (asksForName || !action)
                    self->templateMenuItemClicked(menuItem->data());
                else
                    action(menuItem->data());
            });
            // Submenus of languages earlier in the order may already be in the menu. With two of
            // them there, the current language's items go in at 0, 1 and so on, ahead of both. In
            // a fresh submenu the position equals the size, and null appends.
            QAction* before = position < target->actions().size() ? target->actions().at(position) : nullptr;
            target->insertAction(before, menuItem);
            ++position;
            made.insert(title, menuItem);
        }
        if (isCurrent) {
            // The position is now just past the current language's items, so the separator lands
            // between them and the first submenu, or at the end if none has been added yet.
            QAction* before = position < menu->actions().size() ? menu->actions().at(position) : nullptr;
            menu->insertSeparator(before);
        } else {
            menu->addMenu(target);
        }
    }
}

void TemplateController::templateMenuItemClicked(const QVariant& represented)
{
    const QVariantList references
        = represented.typeId() == QMetaType::QVariantList ? represented.toList() : QVariantList { represented };
    newFromTemplates(references, false);
}

void TemplateController::newFromTemplates(const QVariantList& references, bool forceName)
{
    // One reference that asks for a name is enough to send the whole list to the name request, so
    // a set of files is created together under one name.
    const bool wantsName = forceName || std::any_of(references.cbegin(), references.cend(), [](const QVariant& item) {
        return item.toMap().value(EntryKey::NameOnCreation).toBool();
    });
    if (wantsName) {
        if (m_hooks.requestName)
            m_hooks.requestName(references);
        // Returns even without a requestName hook: references that need a name are not opened as
        // untitled documents.
        return;
    }
    for (const QVariant& item : references)
        newUntitledDocumentWithTemplateContainingUUID(item.toMap());
}

void TemplateController::newUntitledDocumentWithTemplateContainingUUID(const QVariantMap& reference)
{
    // The text goes out with its placeholders and caret markers still in it. The extension is the
    // entry's own, empty if the entry has none; extensionForTemplate() is not consulted.
    if (m_hooks.openUntitled) {
        m_hooks.openUntitled(reference.value(EntryKey::Uuid).toString(),
            reference.value(EntryKey::Extension).toString(), reference.value(EntryKey::Template).toString());
    }
}

} // namespace qv
