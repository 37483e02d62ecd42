// The set commands of the Keyboard pane that change the manager's sets: duplicate, rename, delete,
// import and export.
#include "foundation/key_equivalent.h"
#include "foundation/string_transforms.h"
#include "keybindings/compound_command_code.h"
#include "keybindings/key_bindings.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

namespace {

// Doubles as the test for a complete set in importKeyBindings and as the preferred file name key
// of sets saved here.
const QString TitleKey = QStringLiteral("title");
const QString CustomizedMark = QStringLiteral("(Customized)");
const QString ImportErrorDomain = QStringLiteral("KeyBindingsImport");

// A title without a blank is returned whole; "Default (Customized)" gives "Default".
QString firstWord(const QString& title)
{
    const qsizetype blank = title.indexOf(u' ');
    return blank < 0 ? title : title.left(blank);
}

// A selector "name:" whose command name is "name" is shown without its colon in imported code.
QVariant withBindableCommandNames(const QVariant& value, const CommandRegistry& registry)
{
    // Lists and maps are copied and walked recursively, so strings at any depth are reached. Map
    // keys stay as they are, and so do numbers and other value types.
    switch (value.metaType().id()) {
    case QMetaType::QVariantList: {
        QVariantList list = value.toList();
        for (QVariant& element : list)
            element = withBindableCommandNames(element, registry);
        return list;
    }
    case QMetaType::QVariantMap: {
        QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            it.value() = withBindableCommandNames(it.value(), registry);
        return map;
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        // Both tests are needed: a name that is bindable with its colon keeps it, and a colon is
        // dropped only when the shorter name is known to the registry.
        if (text.endsWith(u':') && !registry.isBindableCommandName(text)
            && registry.isBindableCommandName(text.chopped(1)))
            return text.chopped(1);
        return value;
    }
    default:
        return value;
    }
}

Error invalidImport(const QString& path, const QString& reason)
{
    return Error { ImportErrorDomain, 1, path + QStringLiteral(": ") + reason };
}

} // namespace

// "Default" becomes "Default (Customized)". A name that already holds the mark is used as the base
// unchanged, so copies of copies do not collect marks; the numbering then avoids titles
// setWithTitle finds.
QString KeyBindings::defaultDuplicateNameForName(const QString& name) const
{
    const QString base = name.contains(CustomizedMark) ? name : name + QStringLiteral(" ") + CustomizedMark;
    return uniqueNumberedStringWithUsedStrings(base, [this](const QString& title) { return setWithTitle(title); });
}

// An empty result means that the title cannot be stored: it yields no file name, there is no user
// folder, or the joined path does not lead back to that name in that folder. Callers also use it
// as a validity test for titles.
QString KeyBindings::userFilePathForTitle(const QString& title) const
{
    const QString component = PersistentModelObject::fileNameComponent(title);
    if (component.isEmpty() || m_userFolder.isEmpty())
        return {};
    // Joined by hand: QDir::filePath takes a name that starts with ":" for a resource path.
    const QString folder = QFileInfo(m_userFolder).absoluteFilePath();
    const QString path = folder + u'/' + component + u'.' + KeyBindingSet::Extension;
    // Parsing the joined path again catches a component that changes the folder. With "a/b" the
    // file name would read back as "b" plus the extension, which differs from the component, so
    // the title is refused.
    const QFileInfo info(path);
    if (info.fileName() != component + u'.' + KeyBindingSet::Extension || info.absolutePath() != folder)
        return {};
    return path;
}

KeyBindingSet* KeyBindings::duplicateWithName(const QString& requested)
{
    KeyBindingSet* original = m_activeSet;
    if (!original)
        return nullptr;
    const QString name = requested.isEmpty() ? defaultDuplicateNameForName(original->title()) : requested;
    const QString path = userFilePathForTitle(name);
    if (path.isEmpty() || setWithTitle(name))
        return nullptr;
    // All refusals come before this line, and no return lies between it and the reset near the
    // end, so the flag cannot stay set after a refused call.
    m_duplicating = true;

    // The active set has to be an element of m_sets, since the index found here is used below to
    // take it out.
    auto at = std::find_if(m_sets.begin(), m_sets.end(), [&](const auto& set) { return set.get() == original; });
    const std::size_t originalIndex = std::size_t(at - m_sets.begin());
    // The copy goes behind the sets that share the original's first word (its earlier copies).
    const QString word = firstWord(original->title());
    std::size_t insertion = originalIndex + 1;
    // With "Default", "Default (Customized)" and "Other", duplicating the first starts at 1,
    // passes the customized copy and stops at 2, before "Other". A title without a blank ends the
    // run, even when it starts with the same word.
    while (insertion < m_sets.size()) {
        const QString title = m_sets[insertion]->title();
        if (!title.contains(u' ') || !firstWord(title).startsWith(word))
            break;
        ++insertion;
    }

    // The unchanged state stays under the old title (and in the old file); the original object, whose
    // bindings the pane shows, becomes the new editable set.
    std::unique_ptr<KeyBindingSet> keeper;
    const QString oldPath = original->filePath();
    if (oldPath.isEmpty()) {
        keeper = original->copy();
    } else {
        // The old file is read again just below, so pending changes are synchronized while the
        // object still has its old path. Clearing the path then detaches the object from the file
        // that the keeper takes over.
        original->synchronizeNow();
        original->setFilePath({});
        keeper = std::make_unique<KeyBindingSet>();
        // If the file cannot be read back, the state in memory is copied, so the old title does
        // not lose its set.
        if (!keeper->loadFromFile(oldPath))
            keeper = original->copy();
        keeper->setPreferredFilenameKey(TitleKey);
    }
    // These pointers mean the unchanged set. Since the original object is about to be renamed,
    // they have to follow the keeper.
    if (m_defaultSet == original)
        m_defaultSet = keeper.get();
    if (m_globalSet == original)
        m_globalSet = keeper.get();
    // Moving the unique_ptr does not move the object, so the raw pointer in original stays valid.
    // The insertion index is at least one above originalIndex, so the insert leaves the keeper in
    // its slot.
    std::unique_ptr<KeyBindingSet> moved = std::move(m_sets[originalIndex]);
    m_sets[originalIndex] = std::move(keeper);
    const QString keeperTitle = m_sets[originalIndex]->title();
    m_sets.insert(m_sets.begin() + qsizetype(insertion), std::move(moved));

    // The copy refers to its base by title, and an untitled keeper is replaced by the built-in
    // default title.
    original->setDefaultSetTitle(keeperTitle.isEmpty() ? KeyBindingSet::DefaultTitle : keeperTitle);
    // A read-only set may be duplicated, but renameActiveSet and deleteActiveSet refuse read-only
    // sets, so the copy must drop the flag.
    original->setReadOnly(false);
    original->setTitle(name);
    original->setFilePath(path);
    original->setPreferredFilenameKey(TitleKey);

    // The same commands stay in force: no Unload and Load for this switch.
    m_defaultSet = setWithTitle(original->defaultSetTitle());
    if (!m_defaultSet)
        m_defaultSet = setWithTitle(KeyBindingSet::DefaultTitle);
    didChangeSet(original);
    m_duplicating = false;
    return original;
}

// False means refused: no active set, a read-only one, or a title that is empty, taken or without
// a usable file path.
bool KeyBindings::renameActiveSet(const QString& title)
{
    KeyBindingSet* set = m_activeSet;
    if (!set || set->readOnly())
        return false;
    // Must come before the check for taken titles, because setWithTitle would find this very set
    // and turn an unchanged name into a failure.
    if (title == set->title())
        return true;
    if (title.isEmpty() || setWithTitle(title) || userFilePathForTitle(title).isEmpty())
        return false;
    willChangeSet(set);
    set->setTitle(title);
    didChangeSet(set);
    return true;
}

// Removes the active set, trashes its file and activates a replacement, all in one call. Without
// an active set, or with a read-only one, an error is returned and nothing changes.
Result<void> KeyBindings::deleteActiveSet()
{
    KeyBindingSet* set = m_activeSet;
    if (!set || set->readOnly())
        return Error { ImportErrorDomain, 2, QStringLiteral("The key bindings set cannot be deleted.") };
    // The replacement is chosen by title before anything is removed. When the set being deleted is
    // itself the default set, the built-in default title is used instead.
    const QString reference = m_defaultSet && m_defaultSet != set ? m_defaultSet->title() : KeyBindingSet::DefaultTitle;
    willChangeSet(set);
    unloadLoadedResponders();
    auto at = std::find_if(m_sets.begin(), m_sets.end(), [&](const auto& each) { return each.get() == set; });
    // Keeps the object alive until the method returns, although it has already left m_sets, so the
    // set pointer does not dangle during the switch.
    std::unique_ptr<KeyBindingSet> removed;
    if (at != m_sets.end()) {
        removed = std::move(*at);
        m_sets.erase(at);
    }
    if (removed)
        removed->moveToTrash();
    // Cleared first so that setActiveKeyBindings does not start from the set that was just
    // removed.
    m_activeSet = nullptr;
    setActiveKeyBindings(reference);
    didChangeSet(m_activeSet);
    return {};
}

// Matches whole titles in these two spellings, so "LOAD" or "Load all" is not found. Bindings keep
// the order of the set.
QList<KeyBindingPtr> KeyBindings::loadCommandsOfSet(const KeyBindingSet& set)
{
    static const QStringList titles { QStringLiteral("Load"), QStringLiteral("load"), QStringLiteral("Unload"),
        QStringLiteral("unload") };
    QList<KeyBindingPtr> found;
    for (const KeyBindingPtr& binding : set.keyBindings()) {
        if (titles.contains(binding->title()))
            found.append(binding);
    }
    return found;
}

// Records the user's consent. The flag is cleared before the responders are loaded, and a set that
// is not active just has the flag stored. A second call finds the flag cleared and does nothing.
void KeyBindings::confirmLoadCommands(KeyBindingSet* set)
{
    if (!set || !set->loadCommandsUnconfirmed())
        return;
    set->setLoadCommandsUnconfirmed(false);
    set->synchronize();
    if (set == m_activeSet)
        loadLoadedResponders();
}

// Accepts two shapes: a dictionary with a title is read as a complete set, and one without is read
// as a plain map from keys to commands. The set joins m_sets only after the last check, so a
// failed import leaves the list untouched. The returned pointer is owned by m_sets.
Result<KeyBindingSet*> KeyBindings::importKeyBindings(const QString& path)
{
    const Result<QVariant> read = PropertyList::readFile(path);
    if (!read)
        return read.error();
    if (read->metaType().id() != QMetaType::QVariantMap)
        return invalidImport(path, QStringLiteral("not a dictionary"));
    const QVariantMap dictionary = read->toMap();
    auto isTaken = [this](const QString& title) { return setWithTitle(title) != nullptr; };

    auto set = std::make_unique<KeyBindingSet>();
    if (dictionary.contains(TitleKey)) {
        set->setDictionaryRepresentation(dictionary);
        // Checked before the numbering, which could otherwise be handed an empty base.
        if (set->title().isEmpty())
            return invalidImport(path, QStringLiteral("the set has no title"));
        set->setTitle(uniqueNumberedStringWithUsedStrings(set->title(), isTaken));
    } else {
        // Just the last suffix is cut: "my.keys.dict" gives "my.keys".
        set->setTitle(uniqueNumberedStringWithUsedStrings(QFileInfo(path).completeBaseName(), isTaken));
        for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
            const QString key = it.key();
            // An unusable key skips its entry, not the import; the import fails further down only
            // if no entry is left.
            if (key.isEmpty() || !KeyEquivalents::isValidKeyEquivalentString(key))
                continue;
            auto binding = std::make_shared<KeyBinding>();
            binding->setKeyEquivalent(key);
            const QVariant value = it.value();
            const int type = value.metaType().id();
            if (type == QMetaType::QString) {
                binding->setCommand(m_registry.commandNameForSelector(value.toString()));
            } else if (type == QMetaType::QVariantList || type == QMetaType::QVariantMap) {
                // The code text gets the bindable names for display, while the array or dictionary
                // stored below keeps the value as it was read, selectors included.
                const QString code = CompoundCommandCode::jsonText(withBindableCommandNames(value, m_registry));
                if (code.isEmpty())
                    continue;
                binding->setCompoundCommandCode(code);
                if (type == QMetaType::QVariantList)
                    binding->setCompoundCommandArray(value);
                else
                    binding->setCompoundCommandDictionary(value);
                // Titles are collected from the bindings added so far that carry compound code, so
                // several compound entries in one file get distinct names.
                QStringList used;
                for (const KeyBindingPtr& other : set->keyBindings()) {
                    if (!other->compoundCommandCode().isEmpty())
                        used.append(other->title());
                }
                binding->setTitle(uniqueNumberedStringWithUsedStrings(QStringLiteral("Compound Command"), used));
            } else {
                continue;
            }
            set->addKeyBindingAfter(binding, nullptr);
        }
        if (set->keyBindings().isEmpty())
            return invalidImport(path, QStringLiteral("no entry is a key binding"));
    }

    // The problems are reported but do not stop the import; the count is not used.
    reportProblemsOfSet(*set, path, true);
    // A title that cannot serve as a file name falls back to a fixed one. The set itself keeps its
    // title.
    QString filePath = userFilePathForTitle(set->title());
    if (filePath.isEmpty())
        filePath = userFilePathForTitle(QStringLiteral("Imported Key Bindings"));
    if (filePath.isEmpty())
        return invalidImport(path, QStringLiteral("no folder for key bindings"));
    // The folder may not exist yet, and it has to before synchronizeNow writes the file.
    QDir().mkpath(m_userFolder);
    // Added, never activated: the user chooses it, and its Load commands wait for the user's consent.
    set->setLoadCommandsUnconfirmed(!loadCommandsOfSet(*set).isEmpty());
    set->setFilePath(filePath);
    set->setPreferredFilenameKey(TitleKey);
    set->synchronizeNow();
    // Taken before the move, which leaves set empty.
    KeyBindingSet* added = set.get();
    m_sets.push_back(std::move(set));
    Q_EMIT setsChanged();
    return added;
}

// Builds the dictionary that exportActiveSet writes; it is empty when no set is active.
QVariantMap KeyBindings::dictForExport() const
{
    if (!m_activeSet)
        return {};
    QVariantMap dictionary = m_activeSet->dictionaryRepresentation();
    // Both flags describe the set's state in this installation, not its bindings.
    // importKeyBindings works out the consent flag afresh from the Load commands.
    dictionary.remove(QStringLiteral("readOnly"));
    dictionary.remove(QStringLiteral("loadCommandsUnconfirmed"));
    return dictionary;
}

Result<void> KeyBindings::exportActiveSet(const QString& path) const
{
    return PropertyList::writeFile(dictForExport(), path);
}

} // namespace qv
