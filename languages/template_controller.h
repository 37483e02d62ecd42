#pragma once

#include "languages/language_definition.h"
#include "platform/error.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QMenu;

namespace qv {

class LanguageController;
class UserDefaults;

// File templates: starting texts for new files, with placeholders for the file's name, the user and the
// date, and a caret marker "<##>". This controller picks the template that fits a file name, expands
// placeholders, writes new files from templates (the language and caret position go into the file's
// extended attributes) and builds the template menu.
//
// A template reference is a copy of a language's template entry whose "uuid" holds the language's uuid;
// menus carry one reference, or a list of them where a language has several templates of one name.
//
// Opening documents is the document layer's: it installs the hooks below. Main thread only.
class TemplateController : public QObject {
    Q_OBJECT
public:
    TemplateController(LanguageController& languages, UserDefaults& defaults, QObject* parent = nullptr);

    static TemplateController& shared();

    // The text with ___FILENAME___, ___FILEBASENAME___, ___FILEEXTENSION___, ___USERNAME___,
    // ___FULLUSERNAME___, ___FILEIDENTIFIER___ and ___DATE___ replaced for the path ("Untitled" without
    // one); a null text gives a null string.
    static QString templateStringWithTemplate(const QString& text, const QString& path);

    // The language's template that fits the path's extension: a default one first, else the one template
    // (not asking for a name, not sharing its name) whose Extension equals it.
    std::optional<QVariantMap> bestTemplateForFilePath(const QString& path, const LanguageRef& language) const;
    // A reference to the template that fits: the preferred language's first, else that of the most
    // recently used language that has one.
    std::optional<QVariantMap> bestTemplateForFilePathPreferredLanguage(
        const QString& path, const LanguageRef& preferred) const;
    // Its Extension, else its language's first file extension; a null string when neither exists.
    QString extensionForTemplate(const QVariantMap& reference) const;

    // Writes the expanded template to the path atomically, re-indented for the language's tab mode, with
    // the language and the caret position in extended attributes; asks the document layer to open it.
    Result<void> writeTemplate(const QVariantMap& reference, const QString& path, bool openDocument);

    // One file of a multi-file template: where it goes, and whether something is there already.
    struct TemplateTarget {
        QVariantMap reference;
        QString path;
        bool exists = false;
    };
    // The paths of the references created under `name` in the folder: with several references, each gets
    // "." and its extension (extensionForTemplate()) appended.
    QList<TemplateTarget> targetsForTemplates(
        const QVariantList& references, const QString& folder, const QString& name) const;
    // Writes each target; one that exists is written only when its path is in `replace` (the user chose to
    // replace it), otherwise it is left untouched. Returns the descriptions of the files that failed.
    QStringList createFilesFromTemplates(const QList<TemplateTarget>& targets, const QSet<QString>& replace);

    // A menu of every template: the current document's language's templates first, then a separator and
    // one submenu per other language in name order, default templates first. Items that ask for a name
    // go to templateMenuItemClicked(); the others call `action` with their represented object.
    std::unique_ptr<QMenu> templateMenu(const std::function<void(const QVariant&)>& action);
    // The same items put into an existing menu (the application's New from Template menu, refilled each
    // time it opens); its earlier items and submenus go.
    void fillTemplateMenu(QMenu* menu, const std::function<void(const QVariant&)>& action);
    // A menu item's represented object (one reference or a list): new files from those templates.
    void templateMenuItemClicked(const QVariant& represented);
    // Untitled documents from the references, or, when a name is wanted, the name request of the document
    // layer.
    void newFromTemplates(const QVariantList& references, bool forceName);
    void newUntitledDocumentWithTemplateContainingUUID(const QVariantMap& reference);

    // Hooks of the document layer.
    struct DocumentHooks {
        // The uuid of the language of the document in the front window; empty when there is none.
        std::function<QString()> currentLanguageUUID;
        // Opens a file written from a template.
        std::function<void(const QString& path)> openFile;
        // Opens an untitled document in the language with the template's extension and text; the text
        // is expanded for the document's name.
        std::function<void(const QString& languageUUID, const QString& extension, const QString& templateText)>
            openUntitled;
        // Asks for the name and folder of new files, then creates them (createFilesFromTemplates()).
        std::function<void(const QVariantList& references)> requestName;
    };
    void setDocumentHooks(DocumentHooks hooks) { m_hooks = std::move(hooks); }

    // A reference: the template entry with "uuid" set to the language's uuid.
    static QVariantMap templateReference(const QVariantMap& entry, const LanguageRef& language);

private:
    LanguageController& m_languages;
    UserDefaults& m_defaults;
    DocumentHooks m_hooks;
};

} // namespace qv
