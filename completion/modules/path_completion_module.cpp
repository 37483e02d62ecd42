/*
 * Completes file system paths at the caret by listing the folder that the typed text points to.
 * typedPath reads the text backwards from the caret, folderForTypedPath turns it into an absolute
 * folder, and dynamicCompletions makes one item per entry. Icons, font and link image come from a
 * process-wide cache that is filled on the main thread, and this has to happen before the items
 * are built. The settings can be changed from another thread, so a job works on copies taken under
 * the lock. Cancellation is checked along the way and ends the job without a result.
 */
#include "completion/modules/path_completion_module.h"

#include "controls/url_opening.h"
#include "platform/background_thread.h"
#include "platform/main_thread.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_attachment.h"
#include "platform/text/text_attributes.h"
#include "platform/user_defaults.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QDir>
#include <QDirIterator>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QSet>
#include <QUrl>

#include <pwd.h>
#include <unistd.h>

namespace qv {

namespace {

// Cannot clash with the key of a file, since those begin with a dot.
const QString FolderImageKey = QStringLiteral("folder");

// These count as part of a path as typed. Inside the unescape ranges, other characters are
// accepted only behind a backslash.
bool isPathCharacter(QChar c)
{
    return c.isLetterOrNumber() || QStringView(u"_-/:~.").contains(c);
}

// Characters that escapedName leaves alone. The set differs from the one above: `~` and `:` are
// read unescaped but written with a backslash.
bool isPlainNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || QStringView(u"._-+@/").contains(c);
}

// The end is excluded because this asks about a character, whereas the next function asks about a
// position between characters.
bool rangesContainIndex(const QList<Range>& ranges, Index index)
{
    for (const Range& r : ranges)
        if (index >= r.location && index < r.end())
            return true;
    return false;
}

// The empty range at `index` lies in one of the ranges, either end included.
bool rangesTouchLocation(const QList<Range>& ranges, Index index)
{
    for (const Range& r : ranges)
        if (index >= r.location && index <= r.end())
            return true;
    return false;
}

// The row images and the description's font and link image, made on the main thread (icons and fonts
// belong to it) and kept for the process.
class PathImages {
public:
    static PathImages& shared()
    {
        static PathImages images;
        return images;
    }

    // Makes what is missing of the keys on the main thread; false when the calling job was cancelled first.
    bool prepare(const QSet<QString>& keys)
    {
        // The lock is released before the wait, because makeOnMainThread takes the same lock and
        // the two threads would block each other. Even with no key missing, the first call goes
        // through to the main thread for the link image.
        QSet<QString> missing;
        {
            std::lock_guard lock(m_lock);
            for (const QString& key : keys)
                if (!m_images.contains(key))
                    missing.insert(key);
            if (missing.isEmpty() && m_prepared)
                return true;
        }
        return runOnMainThreadAndWait([this, missing] { makeOnMainThread(missing); });
    }
    // Sets the font alone and leaves m_prepared false, so the link image is still made by the
    // first prepare.
    void noteFont()
    {
        std::lock_guard lock(m_lock);
        if (!m_font)
            m_font = descriptionFont();
    }
    QImage image(const QString& key) const
    {
        std::lock_guard lock(m_lock);
        return m_images.value(key);
    }
    QImage linkImage() const
    {
        std::lock_guard lock(m_lock);
        return m_linkImage;
    }
    std::optional<QFont> font() const
    {
        std::lock_guard lock(m_lock);
        return m_font;
    }

private:
    static QFont descriptionFont()
    {
        QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        font.setPointSizeF(13.0);
        return font;
    }
    static QImage imageOfIcon(const QIcon& icon)
    {
        return icon.isNull() ? QImage() : icon.pixmap(32, 32).toImage();
    }
    // Tries the bundled icon, then the theme's icon for the MIME type, then the plain file icon.
    // The key `.png` stands for the extension `png`; a lone `.` means no extension and skips the
    // MIME step.
    static QImage imageForKey(const QString& key)
    {
        QFileIconProvider provider;
        if (key == FolderImageKey)
            return imageOfIcon(provider.icon(QAbstractFileIconProvider::Folder));
        const QString extension = key.mid(1);
        QIcon icon = BundledIcons::bundledIconForExtension(extension);
        if (icon.isNull() && !extension.isEmpty()) {
            // The made-up name is matched by its extension only, so no file is opened.
            const QMimeType type
                = QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
            icon = QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
        }
        if (icon.isNull())
            icon = provider.icon(QAbstractFileIconProvider::File);
        return imageOfIcon(icon);
    }
    // A small circled arrow in the secondary text colour: the link to the entry.
    static QImage makeLinkImage()
    {
        // 24 pixels at a ratio of 2 give a drawing area of 12 by 12, the size that
        // descriptionForPath sets as the attachment's bounds.
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(2.0);
        image.fill(Qt::transparent);
        QColor colour = QGuiApplication::palette().color(QPalette::PlaceholderText);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 1.2));
        painter.drawEllipse(QRectF(0.75, 0.75, 10.5, 10.5));
        QPainterPath arrow;
        arrow.moveTo(4.5, 3.5);
        arrow.lineTo(7.5, 6.0);
        arrow.lineTo(4.5, 8.5);
        painter.drawPath(arrow);
        return image;
    }
    void makeOnMainThread(const QSet<QString>& keys)
    {
        // Everything is drawn before the lock is taken, so readers wait only for the merge. If two
        // jobs asked for the same key, the later image replaces the earlier one.
        QHash<QString, QImage> made;
        for (const QString& key : keys)
            made.insert(key, imageForKey(key));
        const QImage link = makeLinkImage();
        const QFont font = descriptionFont();
        std::lock_guard lock(m_lock);
        m_images.insert(made);
        if (!m_prepared) {
            m_linkImage = link;
            m_font = font;
            m_prepared = true;
        }
    }

    mutable std::mutex m_lock;
    QHash<QString, QImage> m_images; // "folder", or "." and a file extension
    QImage m_linkImage;
    std::optional<QFont> m_font;
    bool m_prepared = false;
};

QString homeFolderOfUser(const QString& user)
{
    if (user.isEmpty())
        return QDir::homePath();
    const QByteArray name = user.toLocal8Bit();
    // sysconf may answer -1 when there is no fixed limit, hence the fallback size. The folder name
    // found points into this buffer, so it is copied into a QString before the buffer goes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    passwd entry {};
    passwd* found = nullptr;
    if (getpwnam_r(name.constData(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir)
        return {};
    return QString::fromLocal8Bit(found->pw_dir);
}

// "~" and "~user" at the start replaced by the home folder.
QString expandingTilde(const QString& path)
{
    if (!path.startsWith(u'~'))
        return path;
    // For `~guest/src` the slash is at 6, the user is the five characters `guest`, and `/src` is
    // appended to that user's home. A bare `~` gives an empty user and so the current home. An
    // unknown user leaves the path unchanged.
    const qsizetype slash = path.indexOf(u'/');
    const QString user = path.mid(1, (slash < 0 ? path.size() : slash) - 1);
    const QString home = homeFolderOfUser(user);
    if (home.isEmpty())
        return path;
    return home + (slash < 0 ? QString() : path.mid(slash));
}

// The link of a description: the entry's file URL under the program's own scheme.
QUrl linkForPath(const QString& path)
{
    return QUrl(ApplicationUrlScheme + QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded).mid(4));
}

// Builds the shown path followed by one attachment character that carries both the link and its
// image. Font and image are read from the cache, so prepare must have succeeded before.
AttributedStringValue descriptionForPath(const QString& shownPath, const QString& path)
{
    const std::optional<QFont> font = PathImages::shared().font();
    Attributes text;
    if (font)
        text.insert(FontAttributeName, QVariant::fromValue(*font));
    AttributedStringValue description(shownPath + u' ', text);
    auto attachment = std::make_shared<TextAttachment>(
        std::make_unique<ImageTextAttachmentCell>(PathImages::shared().linkImage()));
    attachment->setBounds(QRectF(0, -2, 12, 12));
    Attributes link = text;
    link.insert(LinkAttributeName, linkForPath(path));
    link.insert(AttachmentAttributeName, QVariant::fromValue(TextAttachmentPointer(attachment)));
    description.appendAttributedString(AttributedStringValue(QString(QChar(AttachmentCharacter)), link));
    return description;
}

} // namespace

// -- Settings --

bool PathCompletionModule::escapeMetaCharactersInResult() const
{
    std::lock_guard lock(m_lock);
    return m_settings.escapeMetaCharactersInResult;
}

void PathCompletionModule::setEscapeMetaCharactersInResult(bool escape)
{
    std::lock_guard lock(m_lock);
    m_settings.escapeMetaCharactersInResult = escape;
}

QList<Range> PathCompletionModule::ignoredCharacterRanges() const
{
    std::lock_guard lock(m_lock);
    return m_settings.ignoredCharacterRanges;
}

void PathCompletionModule::setIgnoredCharacterRanges(const QList<Range>& ranges)
{
    std::lock_guard lock(m_lock);
    m_settings.ignoredCharacterRanges = ranges;
}

QList<Range> PathCompletionModule::unescapeMetaCharactersInRanges() const
{
    std::lock_guard lock(m_lock);
    return m_settings.unescapeMetaCharactersInRanges;
}

void PathCompletionModule::setUnescapeMetaCharactersInRanges(const QList<Range>& ranges)
{
    std::lock_guard lock(m_lock);
    m_settings.unescapeMetaCharactersInRanges = ranges;
}

std::optional<QList<Range>> PathCompletionModule::pathSearchRanges() const
{
    std::lock_guard lock(m_lock);
    return m_settings.pathSearchRanges;
}

void PathCompletionModule::setPathSearchRanges(const std::optional<QList<Range>>& ranges)
{
    std::lock_guard lock(m_lock);
    m_settings.pathSearchRanges = ranges;
}

std::optional<QList<Range>> PathCompletionModule::voidRanges() const
{
    std::lock_guard lock(m_lock);
    return m_settings.voidRanges;
}

void PathCompletionModule::setVoidRanges(const std::optional<QList<Range>>& ranges)
{
    std::lock_guard lock(m_lock);
    m_settings.voidRanges = ranges;
}

std::optional<QStringList> PathCompletionModule::allowedFileTypes() const
{
    std::lock_guard lock(m_lock);
    return m_settings.allowedFileTypes;
}

void PathCompletionModule::setAllowedFileTypes(const std::optional<QStringList>& types)
{
    std::lock_guard lock(m_lock);
    m_settings.allowedFileTypes = types;
}

// Copies the settings under one lock, so a job sees values that belong together; separate getters
// could return a mix of old and new ones.
PathCompletionModule::Settings PathCompletionModule::settings() const
{
    std::lock_guard lock(m_lock);
    return m_settings;
}

// -- Completing --

std::optional<QVariantMap> PathCompletionModule::contextForCompletion(QObject* document)
{
    // Called for its side effect only, as this module needs no context from the document.
    PathImages::shared().noteFont();
    return std::nullopt;
}

QString PathCompletionModule::escapedName(const QString& name)
{
    QString escaped;
    escaped.reserve(name.size());
    for (const QChar c : name) {
        if (!isPlainNameCharacter(c))
            escaped += u'\\';
        escaped += c;
    }
    return escaped;
}

// Returns the unescaped path up to the end of the range, and the number of characters of its last
// name that lie before the range. Gives nothing when the range is outside the text or not within a
// place where paths are looked for.
std::optional<PathCompletionModule::TypedPath> PathCompletionModule::typedPath(
    Range range, const ScopesProtocol& scopes) const
{
    const Settings s = settings();
    // Setting either list, even to an empty one, turns off the search for string literals. Void
    // ranges alone therefore leave no place to search, and no path is found.
    const bool explicitMode = s.pathSearchRanges || s.voidRanges;
    const TextString& string = scopes.string();
    if (range.location == NotFound || range.end() > string.length())
        return std::nullopt;

    QList<Range> searchRanges;
    if (explicitMode) {
        searchRanges = s.pathSearchRanges.value_or(QList<Range>());
    } else {
        // Inside a string literal: its content without the quotes.
        const auto strings = scopes.applyScopeSelector(*ScopeSelector::compile(QStringLiteral("string"), QStringLiteral("syntax")), range);
        const std::vector<ScopeDescriptor> found = strings ? strings->allObjects() : std::vector<ScopeDescriptor>();
        const Range literal = found.empty() ? Range::invalid() : found.front().range();
        if (!literal.isValid() || literal.length == 0 || literal.end() > string.length())
            return std::nullopt;
        const auto content = scopes.applyScopeSelector(
            *ScopeSelector::compile(QStringLiteral("string - punctuation.definition"), QStringLiteral("syntax")), literal);
        const Range inside = content ? content->firstRange() : Range::invalid();
        if (!inside.isValid())
            return std::nullopt;
        searchRanges = { inside };
    }
    Range search = Range::invalid();
    for (const Range& r : std::as_const(searchRanges)) {
        // Both ends are included, so a caret directly behind the last character still belongs to
        // the range.
        if (r.location <= range.location && range.end() <= r.end()) {
            search = r;
            break;
        }
    }
    if (!search.isValid())
        return std::nullopt;

    // Backwards from the caret: the path, and how far the name being typed reaches before the range.
    const QList<Range> voids = s.voidRanges.value_or(QList<Range>());
    QString path;
    Index extra = 0;
    bool slash = false;
    for (Index k = std::min(range.end(), search.end()) - 1; k >= search.location; --k) {
        // Measured until the first slash has been met, which leaves it one too large. For
        // `/usr/lo` with an empty range at 7, the slash at 4 gives 3, and the subtraction after
        // the loop makes it 2, the length of `lo`. If the range already covers `lo`, the result is
        // 0.
        if (!slash)
            extra = range.location - k;
        // Touching a void range rejects the whole path rather than cutting it short there.
        if (rangesTouchLocation(voids, k + 1))
            return std::nullopt;
        // Ignored characters do not enter the path, but extra was updated before this test, so
        // they still count in the length to be replaced.
        if (rangesContainIndex(s.ignoredCharacterRanges, k))
            continue;
        const QChar c = QChar(string.characterAtIndex(k));
        if (!isPathCharacter(c) && rangesContainIndex(s.unescapeMetaCharactersInRanges, k)) {
            // An odd number of backslashes means the character is escaped and belongs to the path.
            // An even number means the backslashes escape each other, so the character is a
            // separator and the path starts after it.
            Index backslashes = 0;
            while (k - backslashes - 1 >= search.location && string.characterAtIndex(k - backslashes - 1) == u'\\')
                ++backslashes;
            if (backslashes % 2 == 0)
                break;
            path.prepend(c);
            --k; // the escaping backslash
            continue;
        }
        path.prepend(c);
        if (c == u'/')
            slash = true;
    }
    extra = std::max<Index>(0, extra - 1);

    // In ordinary string literals only a text with a clear path beginning counts, so that plain
    // words do not bring up a file list.
    if (!explicitMode && !path.startsWith(u'/') && !path.startsWith(u'~') && !path.startsWith(QLatin1String("./"))
        && !path.startsWith(QLatin1String("../")))
        return std::nullopt;
    return TypedPath { path, extra };
}

// Drops the unfinished last name and makes the rest absolute. `/usr/lo` gives `/usr`, `/us` gives
// `/`, and a lone `lo` gives the folder of the edited file. A relative path without an absolute
// file path has no base and gives an empty string.
QString PathCompletionModule::folderForTypedPath(const QString& path, const QString& filePath)
{
    const bool hasFile = filePath.startsWith(u'/');
    QString folder = path;
    if (!folder.endsWith(u'/')) {
        const qsizetype slash = folder.lastIndexOf(u'/');
        folder = slash < 0 ? QString() : slash == 0 ? QStringLiteral("/") : folder.left(slash);
    }
    if (!hasFile && !folder.startsWith(u'/') && !folder.startsWith(u'~'))
        return {};
    // The tilde has to be expanded before the test for a relative path, or a home folder would be
    // appended to the file's folder.
    folder = expandingTilde(folder);
    if (hasFile && !folder.startsWith(u'/'))
        folder = QFileInfo(filePath).absolutePath() + u'/' + folder;
    return QDir::cleanPath(folder);
}

std::optional<CompletionEntryList> PathCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    const std::optional<TypedPath> typed = typedPath(range, scopes);
    if (!typed)
        return std::nullopt;
    const QString folder = folderForTypedPath(typed->path, filePath.startsWith(u'/') ? filePath : QString());
    const QFileInfo folderInfo(folder);
    if (folder.isEmpty() || !folderInfo.isDir())
        return std::nullopt;

    const Settings s = settings();
    struct Entry {
        QString name;
        bool isFolder;
    };
    QList<Entry> entries;
    // A set, so a folder with a thousand files of one type needs a single icon.
    QSet<QString> imageKeys;
    // Only the names and types of the entries are read, up to the cap.
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    while (it.hasNext() && entries.size() < MaxEntries) {
        if (isCurrentThreadCancelled())
            return std::nullopt;
        const QFileInfo info = it.nextFileInfo();
        const bool isFolder = info.isDir();
        const QString name = info.fileName();
        // The suffix is lowercased before the comparison, so the allowed types must be in lower
        // case. Folders pass regardless, since a wanted file may lie below them. Entries skipped
        // here do not count towards the cap.
        if (!isFolder && s.allowedFileTypes && !s.allowedFileTypes->contains(info.suffix().toLower()))
            continue;
        entries.append({ name, isFolder });
        imageKeys.insert(isFolder ? FolderImageKey : u'.' + info.suffix());
    }
    // Must come before the items are made, because their descriptions and images are read from the
    // cache without a further request.
    if (!PathImages::shared().prepare(imageKeys) || isCurrentThreadCancelled())
        return std::nullopt;

    const bool foldersOnTop = UserDefaults::standard().boolForKey(QStringLiteral("SortFoldersOnTop"));
    const bool isRoot = folder == QLatin1String("/");
    // The root already ends in a slash, and adding another would give paths such as `//usr`.
    const QString base = isRoot ? folder : folder + u'/';
    CompletionList items;
    items.reserve(entries.size());
    for (const Entry& entry : std::as_const(entries)) {
        if (isCurrentThreadCancelled())
            return std::nullopt;
        const QString fullPath = base + entry.name;
        CompletionPtr item = Completion::withString(s.escapeMetaCharactersInResult ? escapedName(entry.name) : entry.name);
        if (entry.isFolder) {
            // The slash goes into the insertion, so the item's string stays the bare name.
            item->insertion = QStringLiteral("/");
            if (foldersOnTop)
                item->priority = 1;
        }
        if (isRoot)
            item->display = u'/' + item->string + (entry.isFolder ? QStringLiteral("/") : QString());
        item->kind = entry.isFolder ? QStringLiteral("folder") : QStringLiteral("file");
        item->dynamic = true;
        item->description
            = QVariant::fromValue(descriptionForPath(fullPath + (entry.isFolder ? QStringLiteral("/") : QString()), fullPath));
        item->extraCompletionRangeLength = uint(typed->extraLength);
        item->customExtraCompletionRangeLength = true;
        // Must build the same key as the loop that filled imageKeys, including the unchanged case
        // of the suffix; otherwise the cache returns a null image and the item goes without one.
        const QImage image = PathImages::shared().image(
            entry.isFolder ? FolderImageKey : u'.' + QFileInfo(entry.name).suffix());
        if (!image.isNull())
            item->extraData.insert(QStringLiteral("_image"), QVariant::fromValue(image));
        items.append(std::move(item));
    }
    return CompletionEntryList { CompletionEntry::withItems(std::move(items), Scope) };
}

} // namespace qv
