#pragma once

#include "controls/editor_bar.h"
#include "documents/document_editor_interface.h"
#include "foundation/text_encoding.h"
#include "platform/document/document_base.h"
#include "platform/observer_token.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class DocumentLanguageServices;
class DocumentWindowRegistry;

// One open text file: its editor, its encoding, its language and its run settings, which travel with the
// file in its extended attributes ("user.Quorvel:Language" ...). A Document reads its file with encoding
// detection, hands the text to its editor, and on a revert replaces only the part that changed on disk.
//
// The editor comes from the editor factory when the document is made; the language lookups and the
// window registry are the program's unless tests set their own. Main thread only.
class Document : public DocumentBase {
    Q_OBJECT
public:
    // The per-file attributes, in the order they are written.
    inline static const QString LanguageAttribute = QStringLiteral("Quorvel:Language");
    inline static const QString GrammarAttribute = QStringLiteral("Quorvel:Grammar");
    inline static const QString RunCommandAttribute = QStringLiteral("Quorvel:RunCommand");
    inline static const QString ArgumentsAttribute = QStringLiteral("Quorvel:Arguments");
    inline static const QString CompilerFlagsAttribute = QStringLiteral("Quorvel:CompilerFlags");
    inline static const QString InputAttribute = QStringLiteral("Quorvel:Input");
    inline static const QString BreakpointsAttribute = QStringLiteral("Quorvel:Breakpoints");
    inline static const QString DiagnosticsAttribute = QStringLiteral("Quorvel:Diagnostics");
    inline static const QString SelectionAttribute = QStringLiteral("Quorvel:Selection");
    static const QStringList& defaultAttributeNames();
    // Attribute values above this size come from no version of this program and are ignored.
    static constexpr qsizetype MaximumAttributeSize = 64 * 1024;

    // Name and value of each attribute to write; no value removes the attribute.
    using SerializedAttributes = QList<QPair<QString, std::optional<QByteArray>>>;

    using EditorFactory = std::function<std::unique_ptr<DocumentEditorInterface>(Document& document)>;
    static void setEditorFactory(EditorFactory factory);
    // Null restores the program's own.
    static void setLanguageServices(DocumentLanguageServices* services);
    static void setWindowRegistry(DocumentWindowRegistry* registry);
    // The source of identifiers (random by default).
    static void setIdentifierGenerator(std::function<quint32()> generator);
    // Every Document that exists, in the order they were made.
    static QList<Document*> liveDocuments();
    // Whether the current colour theme is dark; null restores the colour controller's answer.
    static void setThemeDarknessProvider(std::function<bool()> provider);

    // Posted (sender: the document) when the document becomes the active tab of its window.
    inline static const QString WillBecomeActiveNotification
        = QStringLiteral("DocumentWillBecomeActiveInWindowControllerNotification");

    explicit Document(QObject* parent = nullptr);
    ~Document() override;

    // ---- Data model

    // Decimal text of a random 32-bit number, unique among the documents that exist.
    QString identifier() const { return m_identifier; }
    void setIdentifier(const QString& identifier) { m_identifier = identifier; }
    DocumentEditorInterface* editor() const { return m_editor.get(); }
    // The bar above the editor: run status, exit status, two info items, then the show-console item.
    EditorBar* editorBar() const { return m_editorBar.get(); }
    EditorBarItem* runStatusItem() const { return m_runStatusItem; }
    EditorBarItem* showConsoleItem() const { return m_showConsoleItem; }

    // The file's encoding; nothing until known.
    std::optional<TextEncoding> encoding() const { return m_encoding; }
    void setEncoding(std::optional<TextEncoding> encoding) { m_encoding = std::move(encoding); }
    // Decoded text waiting for an editor.
    const std::optional<QString>& fileContents() const { return m_fileContents; }
    // The MIME type the file was read as; empty for a document never read from a file.
    QString fileTypeName() const { return m_fileTypeName; }
    const std::optional<QString>& fileLanguageUUIDAttribute() const { return m_fileLanguageUUIDAttribute; }
    const std::optional<QString>& fileGrammarAttribute() const { return m_fileGrammarAttribute; }
    bool isReverting() const { return m_reverting; }
    // The extension of the template an untitled document was made from.
    QString templateExtension() const { return m_templateExtension; }
    void setTemplateExtension(const QString& extension) { m_templateExtension = extension; }

    // The language; empty for none. A uuid no language has leaves the document without one.
    QString currentLanguageUUID() const { return m_currentLanguageUUID; }
    virtual void setCurrentLanguageUUID(const QString& uuid);

    // Run settings. A run command, compile flags or input that came from the file's attributes is kept
    // but unconfirmed: the first run shows it and asks.
    QString runCommand() const { return m_runCommand; }
    void setRunCommand(const QString& command);
    QString runArguments() const { return m_runArguments; }
    void setRunArguments(const QString& arguments);
    QString additionalCompileFlags() const { return m_additionalCompileFlags; }
    void setAdditionalCompileFlags(const QString& flags);
    QString inputString() const { return m_inputString; }
    void setInputString(const QString& input);
    bool shouldRunWithInput() const { return !m_inputString.isEmpty(); }
    bool didChangeRunCommand() const { return m_didChangeRunCommand; }
    bool didChangeCompileFlags() const { return m_didChangeCompileFlags; }
    bool keepCompilerFlagsNextLanguageChange() const { return m_keepCompilerFlagsNextLanguageChange; }
    bool hasUnconfirmedRunSettings() const
    {
        return m_unconfirmedRunSettings && (m_didChangeRunCommand || m_didChangeCompileFlags || shouldRunWithInput());
    }
    void confirmRunSettings() { m_unconfirmedRunSettings = false; }

    const std::optional<QString>& ignoredDiagnostics() const { return m_ignoredDiagnostics; }
    void setIgnoredDiagnostics(const std::optional<QString>& ignored);
    const std::optional<QStringList>& disabledDiagnosticsUUIDs() const { return m_disabledDiagnosticsUUIDs; }
    void setDisabledDiagnosticsUUIDs(const std::optional<QStringList>& uuids);

    // A run, compile step or wait for a lint pass is in progress.
    bool isProcessing() const { return m_processing; }
    void setProcessing(bool processing) { m_processing = processing; }

    // Unedited, not restoring its editor's history, and without a file: writes no attributes.
    bool isNewDocument() const;

    // ---- Reading

    // Reads the file into the editor (or into fileContents without one), restores the per-file settings,
    // and on the first open the saved selection.
    Result<void> readFromFile(const QString& path, const QString& type) override;
    // Documents are read on the main thread.
    static bool canConcurrentlyReadDocumentsOfType(const QString&) { return false; }
    Result<void> readFromData(const QByteArray& data, const QString& type) override;
    Result<QByteArray> dataOfType(const QString& type) const override;
    // Fills a document without a file from the clipboard, choosing its language from what the editor
    // stored with the copied text (else from the text's first line): for a new document made from the
    // clipboard (isPaste false) the paste cannot be undone but the document counts as edited; for a paste
    // over the whole text of an untitled document it is an ordinary change.
    void readDocumentContentsFromClipboard(bool isPaste);
    // Reads the file again; only the part that differs is replaced, as one undoable "Update From Disk"
    // change that leaves the document unedited.
    Result<void> revertToContentsOfFile();

    // The one-time set-up once the document's window holds it: encoding, language, waiting text, and the
    // replacement of an untouched untitled document in that window.
    void windowControllerDidLoadNib();

    // ---- Windows

    // Has the registry place the document in a window, then sets it up there (once).
    void makeWindowControllers();
    // Selects the document's tab and shows its window; the editor takes the focus when another document's
    // tab was selected before.
    void showWindows();
    // Called by the window each time the document's tab becomes active: posts WillBecomeActiveNotification,
    // gives the editor the focus once the tab switch is over, and has the text linted if it still waits.
    void documentWillBecomeActiveInWindowController();
    // Follows the colour theme: the editor and its bar take its darkness; while the document's window shows
    // it, so does the window with "MatchAppearanceToTheme", else the window follows the desktop.
    void colorThemeChanged();

    // ---- Attributes

    // The named attributes (all of defaultAttributeNames() for an empty list) as the document would
    // write them now.
    SerializedAttributes serializedExtendedAttributes(const QStringList& names = {}) const;
    // Applies them to the file unless the document is new.
    void setExtendedAttributes(const SerializedAttributes& attributes, const QString& path) const;
    // Applies them whatever the document is; failures of single attributes are ignored.
    static void applyExtendedAttributes(const SerializedAttributes& attributes, const QString& path);
    void updateExtendedAttributes() const;
    void updateLanguageExtendedAttributes() const;
    void updateRunSettingsExtendedAttributes() const;
    void updateBreakpointExtendedAttributes() const;
    void updateDiagnosticsExtendedAttributes() const;

    Result<void> writeToFile(const QString& path, const QString& type, SaveOperation operation) override;

    // ---- Typing and closing

    // The editor's question before each change: refused without replacement text, on a locked file that
    // autosaves in place, and when the text does not fit the encoding (the user then chooses).
    bool shouldChangeText(Range range, const std::optional<QString>& replacement);
    enum class EncodingChoice { Insert, Cancel, PromoteToUTF8 };
    virtual EncodingChoice askAboutUnrepresentableText();
    // Offers to make a locked file writable (unlockFile()); true when it was.
    virtual bool resolveLock();
    // Gives the owner write permission; an immutable file stays locked.
    Result<void> unlockFile();
    virtual Qt::KeyboardModifiers keyboardModifiers() const;

    // An untitled document that is empty, or holds one "#!" line scoped as a comment, closes unasked.
    bool closesWithoutAsking() const;
    // The close review: a running document asks first; then closesWithoutAsking() or the review of
    // unsaved changes.
    void canCloseDocument(const std::function<void(bool)>& done);
    virtual bool confirmCloseWhileRunning();
    // The close button of the document's tab: a document in a window is shown and reviewed, and the window
    // gets the answer; one without a window closes at once.
    void closeAction();

    // ---- Names

    // The file, or for an untitled document its autosaved contents.
    QString url() const;
    // The display name with the file's extension.
    QString fullDisplayName() const;
    // For an untitled document, "Name 2 copy 2" becomes the first "Name N" (N from 2 on) no open
    // document has.
    void setDisplayName(const QString& name) override;
    QString extension() const;
    QIcon icon() const;
    QString description() const;

Q_SIGNALS:
    // The show-console button was pressed.
    void toggleConsoleRequested();

private:
    void handTextToEditor(const QString& text);
    void restorePerFileSettings(const QString& path);
    void restoreSelection(const QString& path);
    void chooseLanguage();
    void chooseLanguageFromGrammars(const QString& extension, const QString& typeExtension);
    void replaceUntitledDocument();
    void buildEditorBar();
    QString drawIdentifier() const;
    void focusEditor();

    QString m_identifier;
    std::unique_ptr<DocumentEditorInterface> m_editor;
    std::unique_ptr<EditorBar> m_editorBar;
    QPointer<EditorBarItem> m_runStatusItem;
    QPointer<EditorBarItem> m_showConsoleItem;
    std::optional<TextEncoding> m_encoding;
    std::optional<QString> m_fileContents;
    QString m_fileTypeName;
    std::optional<QString> m_fileLanguageUUIDAttribute;
    std::optional<QString> m_fileGrammarAttribute;
    bool m_reverting = false;
    bool m_windowControllerDidLoadNib = false;
    QString m_templateExtension;
    QString m_currentLanguageUUID;
    bool m_didSetInitialCurrentLanguageUUID = false;
    QString m_runCommand;
    QString m_runArguments;
    QString m_additionalCompileFlags;
    QString m_inputString;
    bool m_didChangeRunCommand = false;
    bool m_didChangeCompileFlags = false;
    bool m_keepCompilerFlagsNextLanguageChange = false;
    bool m_unconfirmedRunSettings = false;
    std::optional<QString> m_ignoredDiagnostics;
    std::optional<QStringList> m_disabledDiagnosticsUUIDs;
    bool m_processing = false;
    ObserverToken m_colorsObserver;
};

} // namespace qv
