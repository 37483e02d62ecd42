// The annotation view's contextual menu: expand, look up, copy, dismiss, automatic fixes, ignoring and
// disabling diagnostics. What lies outside the editor is reached through EditorAnnotationViewServices
// and EditorAnnotationDocumentation.
#include "controls/alert.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/annotations/editor_annotation_view_services.h"
#include "editor/view/editor.h"
#include "platform/event.h"

#include <QAction>
#include <QMenu>

namespace qv {

namespace {

// Hands out a reference to the pointer itself, so setShared() and shared() work on the same
// variable. As a local static it is ready at the first call, whatever the order in which files are
// initialised.
EditorAnnotationViewServices*& sharedServices()
{
    static EditorAnnotationViewServices* services = nullptr;
    return services;
}

EditorAnnotationDocumentation*& sharedDocumentation()
{
    static EditorAnnotationDocumentation* documentation = nullptr;
    return documentation;
}

// At most 25 characters: longer texts keep their first 24 and an ellipsis.
QString shortened(const QString& text)
{
    return text.size() >= 26 ? QString(text.left(24) + QChar(0x2026)) : text;
}

// The menu is the context of the connection, so the handler goes away with it. An indentation
// above 0 adds four spaces whatever its value; the level itself is kept in the property. An empty
// handler leaves the item unconnected.
QAction* addItem(QMenu* menu, const QString& title, std::function<void()> handler, int indentation = 0)
{
    QAction* item = menu->addAction(indentation > 0 ? QString(QStringLiteral("    ") + title) : title);
    item->setProperty("indentationLevel", indentation);
    if (handler)
        QObject::connect(item, &QAction::triggered, menu, [handler = std::move(handler)] { handler(); });
    return item;
}

QAction* addHeader(QMenu* menu, const QString& title)
{
    QAction* item = menu->addAction(title);
    // A disabled item cannot be chosen, so it serves as a heading for the items under it.
    item->setEnabled(false);
    return item;
}

} // namespace

// The handler is moved into the alert's callback, which keeps it alive until the answer arrives.
// Any answer but ok, or an empty handler, does nothing.
void EditorAnnotationViewServices::confirm(const QString& message, std::function<void()> confirmed)
{
    Alert::quickMessage(message, nullptr, QString(), true, [confirmed = std::move(confirmed)](bool ok) {
        if (ok && confirmed)
            confirmed();
    });
}

// Never fails to give an object: before setShared(), or after setShared(nullptr), the default
// instance answers. Callers therefore need no null check.
EditorAnnotationViewServices& EditorAnnotationViewServices::shared()
{
    static EditorAnnotationViewServices nothing;
    return sharedServices() ? *sharedServices() : nothing;
}

// Only the pointer is stored and nothing is deleted here, so the object must outlive its use or be
// replaced first.
void EditorAnnotationViewServices::setShared(EditorAnnotationViewServices* services)
{
    sharedServices() = services;
}

// Falls back on a default instance in the same way as the services above.
EditorAnnotationDocumentation& EditorAnnotationDocumentation::shared()
{
    static EditorAnnotationDocumentation nothing;
    return sharedDocumentation() ? *sharedDocumentation() : nothing;
}

void EditorAnnotationDocumentation::setShared(EditorAnnotationDocumentation* documentation)
{
    sharedDocumentation() = documentation;
}

QMenu* EditorAnnotationView::menuForEvent(const Event& event)
{
    return menuForPoint(event.location() + QPointF(bandOrigin()));
}

// Builds a new menu for the annotation under the point, or for the first shown one if the point
// has none. The result is null without an editor, when the document is not the active one, without
// an annotation, or when no item is left. Handlers run after this function has returned, so they
// copy the annotation and hold the view through a QPointer.
QMenu* EditorAnnotationView::menuForPoint(QPointF point)
{
    Editor* owner = editor();
    EditorAnnotationViewServices& services = EditorAnnotationViewServices::shared();
    if (!owner || !services.isActiveDocument(owner))
        return nullptr;
    const Hit hit = hitTest(point);
    EditorAnnotationPtr a = hit.annotation;
    if (!a && !m_annotations.isEmpty())
        a = shownAnnotations().first();
    if (!a)
        return nullptr;

    auto* menu = new QMenu(this);
    const QPointer<EditorAnnotationView> view(this);
    const QString plain = a->plainString();
    // Used in titles only; the data of the look-up items carries the full message.
    const QString shortText = shortened(plain);
    const QVariant original = a->userInfoValue(EditorAnnotation::OriginalMessageKey);
    const QString text = original.isValid() ? original.toString() : plain;
    const bool persistent = a->persistence() == EditorAnnotationPersistence::NeverRemoved;
    // A persistent or Configuration annotation gets no look-up, copy or ignore items.
    const bool lookable = !persistent && a->type() != EditorAnnotationType::Configuration;

    if (canExpand()) {
        addItem(menu, tr("Expand"), [view, owner] {
            if (view)
                owner->toggleAnnotationViewExpanded(view);
        });
        menu->addSeparator();
    }
    if (lookable) {
        for (QAction* item : EditorAnnotationDocumentation::shared().contextMenuItems(owner, menu)) {
            // These items are made from the editor and the menu alone, so the message to look up
            // travels in their data.
            item->setData(text);
            menu->addAction(item);
        }
        addItem(menu, tr("Copy"), [view, a] {
            if (view)
                view->copyAnnotation(a);
        });
        menu->addSeparator();
    }
    // A single persistent annotation hides both dismiss items, just as it keeps scrollWheel() from
    // swiping.
    if (!hasPersistentAnnotation()) {
        // The menu is passed as the sender, so dismiss() removes the annotations without having
        // the services ignore them, unlike the swipe.
        addItem(menu, tr("Dismiss Message"), [view, menu] {
            if (view)
                view->dismiss(menu);
        });
        if (owner->annotations().size() > 1)
            addItem(menu, tr("Dismiss All Messages In Document"),
                [owner] { EditorAnnotationViewServices::shared().clearDiagnostics(owner); });
    }
    if (!persistent) {
        // The potential action decides whether there is an item at all, the effective one whether
        // it is checked. Choosing a checked item turns the automatic fix off, choosing an
        // unchecked one turns it on. A point without an action asks for the annotation as a whole,
        // and the title then names its message.
        const EditorAnnotation::AutoFixSelection selection = a->autoFixSelection(hit.action);
        if (selection.potential) {
            const QString title = hit.action
                ? tr("Automatically Apply Fix \"%1\"").arg(shortened(hit.action->plainInformativeString()))
                : tr("Automatically Apply Fix For \"%1\"").arg(shortText);
            QAction* item = nullptr;
            if (selection.effective) {
                item = addItem(menu, title, [a] { a->disableEffectiveAutoFixAction(); });
                item->setCheckable(true);
                item->setChecked(true);
            } else {
                const EditorAnnotationActionPtr potential = selection.potential;
                item = addItem(menu, title, [a, potential] { a->enableAutoFixAction(potential); });
                item->setCheckable(true);
                item->setChecked(false);
                item->setData(QVariant::fromValue(a));
            }
        }
    }
    if (lookable) {
        // With the flag set the title reads: Ignore "x" In Document. Without it: Ignore Messages
        // Like "x" In Document.
        const QString prefix = a->userInfoValue(QStringLiteral("messagePatternIsEscapedOriginalMessage")).toBool()
            ? QString()
            : tr("Messages Like ");
        addItem(menu, tr("Ignore %1\"%2\" In Document").arg(prefix, shortText),
            [a, owner] { EditorAnnotationViewServices::shared().ignoreAnnotationForDocument(a, owner); });
        addItem(menu, tr("Ignore %1\"%2\" Globally").arg(prefix, shortText),
            [a, owner] { EditorAnnotationViewServices::shared().ignoreAnnotationGlobally(a, owner); });
    }

    // Set once the submenu has a language part; the preferences item near the end depends on it.
    bool languageSection = false;
    QString languageUuid;
    QString lintUuid;
    bool hasLintInfo = false;
    if (!persistent) {
        languageUuid = a->userInfoValue(QStringLiteral("language")).toString();
        const QVariant lintInfoValue = a->userInfoValue(EditorAnnotation::LintInfoKey);
        const QVariantMap lintInfo = lintInfoValue.toMap();
        // Taken from the value and not from the map, because toMap() also gives an empty map for a
        // value that is missing.
        hasLintInfo = lintInfoValue.isValid();
        lintUuid = lintInfo.value(QStringLiteral("uuid")).toString();
        const QString lintName = lintInfo.value(QStringLiteral("Name")).toString();
        const std::optional<QString> documentName = services.documentDisplayName(owner);
        // The services are asked for a name only if the annotation names a language; without a
        // name the whole language part is left out.
        const std::optional<QString> languageName
            = languageUuid.isEmpty() ? std::nullopt : services.languageName(languageUuid);

        auto* submenu = new QMenu(tr("Disable Diagnostics"), menu);
        if (documentName) {
            addHeader(submenu, tr("Document \"%1\"").arg(*documentName));
            // Needs both a language and a linter name; an annotation without them gets no item for
            // a single linter.
            if (!languageUuid.isEmpty() && !lintName.isEmpty())
                addItem(
                    submenu, tr("From \"%1\"").arg(lintName),
                    [owner, lintUuid] {
                        EditorAnnotationViewServices::shared().disableLinterForDocument(owner, lintUuid);
                    },
                    1);
            addItem(
                submenu, tr("All Diagnostics"),
                [owner] {
                    EditorAnnotationViewServices::shared().enableDiagnosticsForDocument(owner, QStringLiteral("*"));
                },
                1);
            // Separates the two parts, so it is added only if the language part follows.
            if (languageName)
                submenu->addSeparator();
        }
        if (languageName) {
            languageSection = true;
            addHeader(submenu, tr("Language \"%1\"").arg(*languageName));
            const QString reenable
                = tr("To reenable diagnostic messages from \"%1,\" select it from the Diagnostics menu or enable in "
                     "Diagnostics Preferences.")
                      .arg(lintName);
            const QPointer<Editor> guardedOwner(owner);
            // Tag 3 keeps the console's highlight of an output linter, tag 4 stops the linter wholly.
            const auto addLinterItem = [&](const QString& title, int tag) {
                // addLinterItem captures by reference and is used only inside this block, while
                // the handler outlives it and so captures copies.
                QAction* item = addItem(
                    submenu, title,
                    [guardedOwner, lintUuid, reenable, tag] {
                        EditorAnnotationViewServices::shared().confirm(reenable, [guardedOwner, lintUuid, tag] {
                            // The editor may be gone by the time the question is answered, so it
                            // is checked here and not when the menu is built.
                            if (guardedOwner)
                                EditorAnnotationViewServices::shared().disableLinterForLanguage(
                                    guardedOwner, lintUuid, tag);
                        });
                    },
                    1);
                item->setData(lintUuid);
            };
            // A linter of type 2 gets two items, this one and the full stop below; other named
            // linters get only the second.
            if (!lintName.isEmpty() && lintInfo.value(QStringLiteral("Type")).toInt() == 2)
                addLinterItem(tr("From \"%1\" (Keep Console Highlight)").arg(lintName), 3);
            if (!lintName.isEmpty())
                addLinterItem(tr("From \"%1\"").arg(lintName), 4);
            addItem(
                submenu, tr("All Diagnostics"),
                [guardedOwner, languageUuid] {
                    EditorAnnotationViewServices::shared().confirm(
                        tr("You can reenable diagnostic messages from the Diagnostics menu or in Diagnostics "
                           "Preferences."),
                        [guardedOwner, languageUuid] {
                            // This needs only the language, so it happens even if the editor has
                            // gone. Clearing the messages needs the editor.
                            EditorAnnotationViewServices::shared().disableAllDiagnosticsForLanguage(languageUuid);
                            if (guardedOwner)
                                EditorAnnotationViewServices::shared().clearDiagnosticsForDocument(guardedOwner);
                        });
                },
                1);
        }
        // With neither a document name nor a language name the submenu has no items. It is then
        // deleted, and a single item in the main menu takes its place.
        if (submenu->actions().isEmpty()) {
            delete submenu;
            addItem(menu, tr("Disable Diagnostics Here"), [owner] {
                EditorAnnotationViewServices::shared().disableLinterForDocument(owner, QStringLiteral("*"));
            });
        } else {
            menu->addMenu(submenu);
        }
        menu->addSeparator();
    }
    if (languageSection) {
        QStringList place;
        // With a language and lint information the preferences are given both as the place to
        // show; otherwise the list stays empty.
        if (!languageUuid.isEmpty() && hasLintInfo)
            place = { languageUuid, lintUuid };
        addItem(menu, tr("Diagnostics Preferences..."),
            [place] { EditorAnnotationViewServices::shared().showDiagnosticsPreferences(place); });
    }
    // A separator never ends the menu.
    QList<QAction*> items = menu->actions();
    // A persistent annotation in a view that can expand may add nothing after Expand, which leaves
    // that item's separator at the end. The local list is shortened together with the menu, so the
    // loop sees the new last item.
    while (!items.isEmpty() && items.last()->isSeparator()) {
        menu->removeAction(items.last());
        items.removeLast();
    }
    // A persistent annotation in a view that cannot expand may come out with no items. The menu is
    // deleted here because the caller gets no pointer to it.
    if (items.isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

} // namespace qv
