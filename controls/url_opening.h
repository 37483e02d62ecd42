#pragma once

#include <QIcon>
#include <QString>
#include <QUrl>

#include <functional>

namespace qv {

class UserDefaults;

inline const QString ApplicationUrlScheme = QStringLiteral("quorvel");
inline const QString ApplicationDesktopId = QStringLiteral("quorvel.desktop");
inline const QString CustomIconsEnabledKey = QStringLiteral("CustomIconsEnabled");

// How the program opens URLs: every caller goes through openUrl(), which hands what belongs here to
// the running program (its own "quorvel" scheme, URLs whose default application is this program,
// folders and text files) and leaves the rest to the desktop. GUI thread only.
class UrlOpening {
public:
    // The program's own open path (documents, folders, "quorvel" URLs); true when it took the URL.
    using LocalOpener = std::function<bool(const QUrl& url)>;
    static void setLocalOpener(LocalOpener opener);
    // Asks which desktop id opens a MIME type (by default `xdg-mime query default`); replaceable for
    // tests.
    using DefaultApplicationLookup = std::function<QString(const QString& mimeType)>;
    static void setDefaultApplicationLookup(DefaultApplicationLookup lookup);
    // Where other programs' "quorvel" URLs arrive (through QDesktopServices).
    static void installSchemeHandler();

    // True when the URL was handed to this program. A call made while another runs answers false.
    static bool openUrlLocally(const QUrl& url);
};

// Opens a URL here when it belongs here, else with the desktop's opener. A file that is executable
// or a desktop entry is never handed to the desktop's opener (that could run it). True on success.
bool openUrl(const QUrl& url);

// The program's own document icons, when the user enabled them ("CustomIconsEnabled").
class BundledIcons {
public:
    // Whether a language of the program claims an extension; such files get the document icon with
    // their extension as badge (Thumbs). Icons from files come from "DocumentIcons/<extension>.svg" or ".png" in the
    // shared-support folder.
    using LanguageLookup = std::function<bool(const QString& extension)>;
    static void setLanguageLookup(LanguageLookup lookup);
    // Follows "CustomIconsEnabled" of defaults (the standard defaults when null).
    static void setUserDefaults(UserDefaults* defaults);

    // The icon for an extension (case-sensitive), or a null icon. Found icons are kept. Any thread;
    // the language lookup is asked only on the main thread.
    static QIcon bundledIconForExtension(const QString& extension);
    // The bundled icon when preferred and the path is not a folder, else the desktop's icon.
    static QIcon iconForFile(const QString& path, bool preferBundledIcon = true);
};

} // namespace qv
