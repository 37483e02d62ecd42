#pragma once

#include "controls/editor_bar.h"
#include "documents/annotation_record.h"
#include "documents/document_editor_interface.h"
#include "foundation/text_encoding.h"
#include "platform/document/document_base.h"
#include "platform/observer_token.h"

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QTimer;

namespace qv {

class Console;
class DocumentControllerBase;
class DocumentFileBrowser;
class DocumentationPanel;
class Runner;
class RunnerConsoleLink;
class ThinDividerSplitView;
struct DesktopNotification;
struct DecodedText;
namespace detail {
class DocumentBarStatusItem;
class DocumentConsoleLink;
class DocumentRunnerDelegate;
class DocumentView;
class FileChangedNotice;
} // namespace detail
class DocumentLanguageServices;
class DocumentLinter;
class DocumentWindowRegistry;
class RunSettingsWindow;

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
    // The file began with its encoding's byte-order mark: a save writes it back (in a Unicode encoding).
    bool hasByteOrderMark() const { return m_byteOrderMark; }
    void setHasByteOrderMark(bool mark) { m_byteOrderMark = mark; }
    // The line break of the file, that of its first line ("\n" when it has none): a save writes each bare
    // line feed (a typed Return) as this one, so a CRLF file keeps one kind of line break.
    QString lineEnding() const { return m_lineEnding; }
    void setLineEnding(const QString& lineEnding) { m_lineEnding = lineEnding; }
    // Decoded text waiting for an editor.
    const std::optional<QString>& fileContents() const { return m_fileContents; }
    // The MIME type the file was read as; empty for a document never read from a file.
    QString fileTypeName() const { return m_fileTypeName; }
    const std::optional<QString>& fileLanguageUUIDAttribute() const { return m_fileLanguageUUIDAttribute; }
    const std::optional<QString>& fileGrammarAttribute() const { return m_fileGrammarAttribute; }
    bool isReverting() const { return m_reverting; }
    // The extension of the template an untitled document was made from; kept only while the document
    // has no file. A change moves the autosave file.
    QString templateExtension() const { return m_templateExtension; }
    void setTemplateExtension(const QString& extension);

    // The language (or the editor's grammar) was picked by hand, now or when the file's attributes were
    // written. Only such a choice goes into the file's attributes: a language that followed the file's
    // name, a guess or the plain-text fallback must not outrank the name at the next opening.
    bool languageChosenByHand() const { return m_languageChosenByHand; }
    void setLanguageChosenByHand(bool chosen) { m_languageChosenByHand = chosen; }

    // The language; empty for none. Setting it runs the language switch (document_language.cpp): the
    // same uuid again does nothing, except the first time; a disabled or missing language leaves plain
    // text.
    QString currentLanguageUUID() const { return m_currentLanguageUUID; }
    virtual void setCurrentLanguageUUID(const QString& uuid);

    // Run settings. A run command, compile flags or input that came from the file's attributes is kept
    // but unconfirmed: the first run shows it and asks. The setters mark arguments, flags and input for
    // writing to the file's attributes when the run settings sheet closes; a run command only when the
    // user edits it in the sheet, not when a language switch sets it.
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
    void setDidChangeRunCommand(bool changed);
    bool didChangeCompileFlags() const { return m_didChangeCompileFlags; }
    void setDidChangeCompileFlags(bool changed);
    bool keepCompilerFlagsNextLanguageChange() const { return m_keepCompilerFlagsNextLanguageChange; }
    bool runSettingsExtendedAttributesNeedUpdate() const { return m_runSettingsAttributesNeedUpdate; }
    void setRunSettingsExtendedAttributesNeedUpdate(bool need) { m_runSettingsAttributesNeedUpdate = need; }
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
    void setProcessing(bool processing);

    // Unedited, not restoring its editor's history, and without a file: writes no attributes.
    bool isNewDocument() const;

    // ---- Reading

    // Reads the file into the editor (or into fileContents without one), restores the per-file settings,
    // and on the first open the saved selection.
    Result<void> readFromFile(const QString& path, const QString& type) override;
    // Documents are read on the main thread.
    static bool canConcurrentlyReadDocumentsOfType(const QString&) { return false; }
    Result<void> readFromData(const QByteArray& data, const QString& type) override;
    // The text's bytes as the file is written: in the encoding, with the file's byte-order mark and kind
    // of line break.
    Result<QByteArray> dataOfType(const QString& type) const override;
    // Fills a document without a file from the clipboard, choosing its language from what the editor
    // stored with the copied text (else from the text's first line): for a new document made from the
    // clipboard (isPaste false) the paste cannot be undone but the document counts as edited; for a paste
    // over the whole text of an untitled document it is an ordinary change.
    void readDocumentContentsFromClipboard(bool isPaste);
    // Reads the file again; only the part that differs is replaced, as one undoable "Update From Disk"
    // change that leaves the document unedited.
    Result<void> revertToContentsOfFile();
    // A file changed by another program reloads this way too, and while the document has unsaved
    // changes, the document view shows a notice with Reload and Keep.
    Result<void> revertToFileOnDisk() override;
    // The language, run settings, breakpoints and diagnostics settings stored with the file. Reading a
    // file restores them; a document whose text came from elsewhere (an autosaved copy) asks its own
    // file, so that its next save does not drop them.
    void restorePerFileSettings(const QString& path);
    // Takes the text of an autosaved copy of the document's file (left by a crash) in place of the text
    // read from the file: the document is edited and its changes are autosaved in that copy.
    Result<void> readAutosavedContents(const QString& contentsPath);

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

    // Writes the text's bytes with the per-file attributes (unless the document is new) and the encoding's
    // name in "user.charset".
    Result<void> writeToFile(const QString& path, const QString& type, SaveOperation operation) override;
    SerializedAttributes fileFormatAttributes() const override;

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

    // ---- Saving, autosave, rename, move and duplicate (document_saving.cpp)

    // The sidebar file browser of the window that shows a document (null: none shown); set by the window
    // layer.
    using FileBrowserProvider = std::function<DocumentFileBrowser*(const Document& document)>;
    static void setFileBrowserProvider(FileBrowserProvider provider);

    // The "Autosave" setting, read at each question so that it is followed live.
    bool autosavesInPlace() const override;
    // "AutosaveDocumentsDirectory" with its folder placeholders resolved and made when missing; unset, the
    // program's private autosave folder.
    Result<QString> autosaveDirectory() const override;
    // An untitled document's autosave file: the autosave folder, the display name, the extension
    // (fileNameExtension()). Computed on first request and moved when the name, type or template
    // extension changes; the old file is copied over at once and removed by the next successful write.
    QString autosavedContentsFileURL() const;
    void invalidateAutosavedContentsFileURL();
    QString invalidatedAutosavedContentsFileURL() const { return m_invalidatedAutosavedContentsPath; }
    bool didDoInitialWriteToAutosaveContentsFileURLWithNilFileURL() const { return m_didWriteInitialAutosave; }

    // A new path resolves symbolic links and drops the template extension.
    void setFilePath(const QString& path) override;
    void setFileType(const QString& type) override;
    // The file's extension; else the template extension; else the language's first file extension;
    // else the type's preferred suffix.
    QString fileNameExtension() const override;
    // The language for the file's extension (none when no language has it).
    void updateCurrentLanguageForFileExtension();

    // A save to a new place in a folder the window's file browser lists refreshes the browser afterwards.
    Result<void> saveToPath(const QString& path, const QString& type, SaveOperation operation) override;
    // An autosave's text is taken on the main thread without a copy there (utf8Snapshot()) and copied
    // and encoded on the writer's.
    Snapshot snapshotOfType(const QString& type) const override;
    // The safe write followed by the change state: saved for Save, autosaved for the rest.
    Result<void> writeToURLAndUpdateChangedState(const QString& path, const QString& type, SaveOperation operation);
    void updateChangedStateForURL(const QString& path, SaveOperation operation);
    // Makes sure a file with the current text exists and hands over its path (the table of the save a
    // run asks for). Stealth saves leave the document edited where the setting allows. When the save
    // fails, the text goes to a private temporary copy named after the document; when that fails too,
    // the handler gets the error and nothing must be run. Saves here are synchronous, so `async`
    // changes nothing.
    using SavedPathHandler = std::function<void(Result<QString> path)>;
    void savedURLStealth(bool stealth, bool async, const SavedPathHandler& handler);
    // Where the temporary copies of unsaved runs go (the private temporary folder's "Quorvel").
    static Result<QString> temporaryCopyFolder();
    // The file a linter reads for the document's current text. A file's unsaved changes are the user's to
    // save: unless the document autosaves in place, they go to a private copy of the same name (mode
    // 0600, in a folder of the document's own inside temporaryCopyFolder()), which the reader removes
    // when done; the document's file and its modification time stay as they are. Otherwise as the
    // stealth save a run asks for (an untitled document's autosave file, the file itself when it holds
    // the text).
    void savedURLForLinting(const SavedPathHandler& handler);
    // The file a run reads, on the same terms: a file's unsaved changes go to a private copy of the same
    // name (in a folder of the document's own, "Run " and its identifier), mode 0700 when the file may be
    // run by its name, beside links to the file's neighbours (the handler hears once they are made);
    // otherwise the save a run asks for.
    void savedURLForRunning(bool stealth, const SavedPathHandler& handler);

    // Save As: the save panel's path; saveAsToPath() does the rest.
    void saveDocumentAs();
    // Saves under the path, which becomes the document's file: the document takes the file's name and,
    // when its extension changed and a language claims the new one, that language.
    Result<void> saveAsToPath(const QString& path);
    // Revert to Saved: the file's text replaces the document's as one undoable change.
    void revertDocumentToSaved();
    // Move To: the save panel's path; moveToPath() does the rest (an untitled document is saved there).
    void moveDocument();
    // Rename: a document with a file asks for the new path (runSavePanel()) and renameToPath() does the
    // rest; an untitled one asks for a new name.
    void renameDocument();
    // Saves under the new path, then removes the old file; a new extension switches the language.
    Result<void> renameToPath(const QString& path);
    // Moves the file (a copy and a removal across file systems) and the document with it.
    Result<void> moveToPath(const QString& path);
    // The save panel's folder: the file's, a duplicate's original's, the file browser's folder for new
    // files; empty when none.
    QString defaultSaveDirectoryURL() const;
    QString duplicatedFromURL() const { return m_duplicatedFromPath; }
    void setDuplicatedFromURL(const QString& path) { m_duplicatedFromPath = path; }
    // A save panel started in defaultSaveDirectoryURL() with the full display name filled in.
    QString runSavePanel() override;
    // What runs the save panel: given the document, the folder to start in (empty: the panel's own) and
    // the proposed name, it answers the chosen path, empty when cancelled. Null restores the file dialog.
    using SavePanelRunner = std::function<QString(const Document& document, const QString& folder, const QString& name)>;
    static void setSavePanelRunner(SavePanelRunner runner);
    // A new untitled document with the current text and settings, added to the controller and shown.
    Result<Document*> duplicateDocument(DocumentControllerBase& controller);
    // A new untitled document with the text (and attributes) of the file, added to the controller and
    // shown; `original` is the path it counts as duplicated from (empty: none).
    static Result<Document*> openUntitledCopy(
        DocumentControllerBase& controller, const QString& contentsPath, const QString& type, const QString& original);

    // ---- Language switching (document_language.cpp)

    // Lint passes of a document; none by default (the lint controller sets its own).
    static void setLinter(DocumentLinter* linter);
    // Opens a new document (in the language "CurrentLanguageUUID" names); set by the document controller.
    static void setNewDocumentAction(std::function<void()> action);
    // While the document controller reopens the windows of the last session, switches record no use.
    static void setReopeningWindows(bool reopening);

    QString fileTypeForLanguage(const QString& uuid) const;
    QString defaultType() const { return fileTypeForLanguage(m_currentLanguageUUID); }
    bool fileURLExtensionMatchesLanguage(const QString& uuid) const;
    // The grammar of the language (plain text without one) on the editor.
    void updateSyntaxMode();
    // Without a language, the file type follows the editor's grammar.
    void noteEditorSyntaxModeChanged();
    // A language item of a menu: `uuid` is its represented object (empty: plain text). A Ctrl-click that
    // is not a key press opens a new document in that language and leaves this one alone.
    void languageMenuItemClicked(const QString& uuid, bool fromKeyEvent = false);
    // "Import Syntax File..." of the document's grammar menu: asks for a grammar file (or bundle), imports
    // it into the user's grammars and gives it to the editor; a file that is no grammar is told.
    void chooseGrammarFile();
    // An item whose submenu lists languages: the most recently used of them becomes current.
    void languageSubmenuAction(const QStringList& uuids, bool fromKeyEvent = false);

    // What the language gives the console and the window (the run parts follow the signals below).
    qint64 consoleType() const { return m_consoleType; }
    bool liveConsole() const { return m_liveConsole; }
    bool consoleTypeSwitchable() const { return m_consoleTypeSwitchable; }
    qint64 consolePosition() const { return m_consolePosition; }
    void setConsolePosition(qint64 position);
    bool usingDefaultConsolePosition() const { return m_usingDefaultConsolePosition; }

    // ---- Run settings sheet (document_run_settings.cpp)

    // Shows the sheet on the document's window (made on first use).
    void showInputSheet();
    // Closes it and writes the run settings attributes when they changed.
    void endInputSheet();
    RunSettingsWindow* runSettingsWindow() const;
    // Shows the compile flags row only for a language with a compile script.
    void updateRunSettingsWindowFrame();
    bool hasCustomRunSettings() const;
    void revertRunCommand();
    void revertCompileFlags();
    // Make the document's value the language's after asking (askToMakeDefault()).
    void makeRunCommandDefault();
    void makeCompileFlagsDefault();
    virtual bool askToMakeDefault(const QString& message);

    // ---- Running (document_run.cpp)

    // The document's runner and console, made on first use. The runner asks the document what to run.
    Runner& runner();
    // The runner, when one was made.
    Runner* runnerIfMade() const { return m_runner.get(); }
    Console& console();
    // The console when it was made already; null otherwise.
    Console* existingConsole() const;
    static DocumentLinter* linter();

    // The run command is not blank.
    bool isRunEnabled() const;
    // Processing, mirroring a console that is processing, or waiting for a lint pass.
    bool isStopEnabled() const;
    bool isWaitingForLinter() const { return m_waitingForLinterToken != 0; }
    // Run: runs the parent run document instead when it can run, else this one with a lint pass first.
    // The tag picks the run mode (100 Run, 102 Debug, 103 plain run, 104 Compile).
    void run(int tag = 100);
    // Forgets the parent run document and runs this one.
    void runThisDocument(int tag = 100);
    void runWithTag(int tag, bool recursive);
    void stop();
    // Compile with a compile script, else every diagnostic of the language.
    void build();
    // Applies the automatic fixes of the records' annotations; the number applied.
    unsigned applyAutoFixesWithAnnotations(const AnnotationRecords& records);
    // The lint pass a run waits for has ended (the lint controller's notification).
    void lintPassBeforeRunDidEnd(quint64 token, const QVariantMap& userInfo);

    Document* parentRunDocument() const { return m_parentRunDocument; }
    QList<Document*> associatedDocuments() const;
    void registerAssociatedDocument(Document* document);
    bool showWindowsAfterRunOfParentRunDocument() const { return false; }
    Document* mirroredConsoleDocument() const { return m_mirroredConsoleDocument; }
    // A debugger of that document stands in this document's file: this document shows its console and
    // status, and Run runs it. Null ends the mirroring.
    void setMirroredConsoleDocument(Document* document);

    void setLiveConsole(bool on);
    void performLiveConsoleRun();
    // Each change of the editor's text.
    void editorDidChangeText();
    // Whether the status shows diagnostics that the next edit hides.
    bool clearStatusOnEdit() const { return m_clearStatusOnEdit; }

    // Run settings that came unconfirmed from the file's attributes are shown before the first run; true
    // when the run may go on. Asked once per file and values.
    virtual bool confirmRunSettingsFromFile();
    // A locked document with unsaved edits runs from a copy after the user agrees.
    virtual bool askToRunLockedCopy();

    // ---- Run status (document_run_status.cpp)

    detail::DocumentBarStatusItem* runStatusBarItem() const;
    EditorBarItem* exitStatusItem() const { return m_exitStatusItem; }
    EditorBarItem* infoItem1() const { return m_infoItem1; }
    EditorBarItem* infoItem2() const { return m_infoItem2; }
    // The text of a label item of the bar.
    static QString itemString(const EditorBarItem* item);

    // A step begins ("Compiling...", "Running...", "Starting Debugger...", "Preparing Run...").
    void startLoadingWithString(const QString& text);
    void runnerDidFinishRunning(int status);
    void finishLoadingWithStatus(int itemStatus, const QString& text, const AnnotationRecords& records);
    void updateRunStatusItem(int itemStatus, const QString& text, const AnnotationRecords& records);
    // The debugger sets "Running" (1) and "Paused" (6); 0 hides the item.
    void setStatus(int itemStatus, const QString& text);
    QString statusStringWithMirroredConsoleDocumentForString(const QString& text) const;
    void displayExitStatus(qint64 status);
    // -1 seconds hides the time, 0 bytes the memory.
    void displayRunTime(double seconds, quint64 maxMemory);
    void displayCPUUsage(double load, qint64 memory);
    void deliverUserNotificationWithTitle(const QString& title);
    // Annotations read from the run's output (the lint controller's notification with "consoleInfo").
    void lintControllerDidLintDocument(const QVariantMap& userInfo);
    const AnnotationRecords& diagnosticsFromConsole() const { return m_diagnosticsFromConsole; }

    // Where notifications go and whether the program is in front (tests set their own).
    static void setNotificationSink(std::function<void(const DesktopNotification&)> sink);
    static void setApplicationActiveProvider(std::function<bool()> provider);

    // ---- Console and side panel layout (document_console_layout.cpp)

    // The document's view: the editor bar over the side split (editor and console; documentation panel).
    QWidget* documentView();
    ThinDividerSplitView* splitView();
    ThinDividerSplitView* rightSplitView();
    QString splitViewAutosaveName() const { return m_splitViewAutosaveName; }
    QString rightSplitViewAutosaveName() const { return m_rightSplitViewAutosaveName; }

    bool isConsoleVisible() const;
    bool consoleBecameVisibleAutomatically() const { return m_consoleBecameVisibleAutomatically; }
    void setConsoleVisible(bool visible, bool automatically);
    void toggleConsole();
    void consolePositionMenuItemClicked(int position);
    void setUsingDefaultConsolePosition(bool on) { m_usingDefaultConsolePosition = on; }
    void updateSplitViewAutosaveName();

    // The documentation panel, made by the factory on first use (none without one).
    using DocumentationPanelFactory = std::function<std::unique_ptr<DocumentationPanel>(Document&)>;
    static void setDocumentationPanelFactory(DocumentationPanelFactory factory);
    DocumentationPanel* documentationPanel();
    // Whether the panel was made (making it loads the documentation browser).
    bool hasDocumentationPanel() const { return m_documentationPanel != nullptr; }
    bool isRightViewVisible() const;
    void setRightViewVisible(bool visible);
    void toggleRightView();
    bool isRightViewExpanded() const;
    void toggleRightViewExpanded();
    // The side split's rules: whole points, the panel at least MinimumPanelWidth wide, dividers grabbable
    // over at least MinimumDividerGrab points.
    static constexpr int MinimumPanelWidth = 250;
    static constexpr int MinimumDividerGrab = 5;
    static double constrainRightSplitPosition(double proposed, double splitWidth);
    static QRectF effectiveDividerRect(const QRectF& drawn);

    // ---- Menus (document_menus.cpp)

    // Menu items are told apart by their tag first ("qvTag", else "tag"), then by their action.
    enum MenuTag { RunTag = 100, StopTag = 101, DebugTag = 102, PlainRunTag = 103, BuildTag = 104 };
    // Enables the item and brings its title, check mark and visibility up to date: Run becomes
    // "Run Again" with the parent run document's name while that one can run (and the item that runs
    // this document shows as "Run"), 104 reads "Compile" or "Run Diagnostics", the current encoding,
    // grammar and console position are checked. Items it does not know stay enabled.
    bool validateMenuItem(QAction* item);
    // Whether the language has a debugger, so that the editor keeps breakpoints.
    bool keepsBreakpoints() const;

    // The encoding menu: the current encoding changes nothing; an empty text just takes the new one;
    // otherwise the text is converted or reinterpreted as the user chooses (askHowToApplyEncoding()),
    // as one undoable change that also brings the old encoding back when undone.
    void encodingMenuItemClicked(quint64 encodingNumber);
    // The buttons in order; the answer is the index of the one chosen (the second is "Cancel").
    virtual int askHowToApplyEncoding(const QStringList& buttons);
    // "The file encoding could not be applied."
    virtual void showEncodingCouldNotBeApplied();

    // Clears the text console (the mirrored document's, when this one mirrors); any other console type
    // beeps when asked from a menu.
    void clearConsole(bool fromMenuItem);
    // Prints the focused text view when it prints itself (the console), else the editor.
    void printDocument();
    // The debugger's commands, while a debugging run goes on.
    void debuggerAction(const QString& action);
    // The existing console, or null while none was made.
    Console* consoleIfMade() const;

Q_SIGNALS:
    // The run status, the processing state or the console's visibility changed: toolbars revalidate.
    void runStateChanged();
    // The show-console button was pressed.
    void toggleConsoleRequested();
    // The language switch set the console's type, live mode or switchability; the console follows.
    void consoleSettingsChanged();
    void consolePositionChanged(qint64 position);
    // The language switch clears the console and stops a run.
    void clearConsoleRequested();
    void stopRequested();
    // The language switched (empty: plain text): the window revalidates its toolbar, the documentation
    // panel updates.
    void currentLanguageChanged(const QString& uuid);
    // The run command, arguments, compile flags or input changed (the sheet shows them).
    void runSettingsChanged();

private:
    void handTextToEditor(const QString& text);
    // The bytes of the text (taken now) in the document's encoding, made when the snapshot runs.
    Snapshot snapshotOfText(UTF8StringSnapshot text) const;
    // The encoding, byte-order mark and line break the file was read with, for writing it back.
    void takeFileFormat(const DecodedText& decoded, const QString& lineEnding);
    void restoreSelection(const QString& path);
    void chooseLanguage();
    void chooseLanguageFromGrammars(const QString& extension, const QString& typeExtension);
    // After the file got a new name: the language that claims its extension when the extension is not
    // the old one (a name without such a language keeps the language the document has).
    void adoptLanguageOfNewExtension(const QString& oldExtension);
    // Runs the save panel and the action on the path chosen; a failure other than a cancel is shown.
    void withSavePanelPath(const std::function<Result<void>(const QString& path)>& action);
    void replaceUntitledDocument();
    void buildEditorBar();
    QString drawIdentifier() const;
    void focusEditor();
    void observeLanguageNotifications();
    static void registerActions();
    void computeAutosavedContentsPath();
    Result<QString> writeTemporaryCopy();
    // A tool's private copy of unsaved changes in the folder named by purpose and the identifier.
    // A run's copy also finds the file's neighbours (the handler then hears later, when the document is
    // still there).
    void savedURLInPrivateCopy(
        const QString& purpose, bool stealth, bool withNeighbours, const SavedPathHandler& handler);
    void applyConsoleSettingsOfLanguage(bool consoleTypeOnly);
    void applyBreakpointsOfLanguage();
    QString nextAutosavePath() const override;
    // Running
    void observeEditor();
    void removeLinterWait();
    void applyEditorAutoFixes();
    void refuseRunWithIssues(const AnnotationRecords& newIssues);
    QString runStatusString() const;
    void showConsoleAutomatically() { setConsoleVisible(true, true); }
    void compileFollowUp(int status);
    // Layout
    void buildDocumentView();
    void showFileStateOnDisk();
    void applyConsolePosition();
    void restoreSplitFrames(ThinDividerSplitView* split, const QString& name);
    void saveSplitFrames(ThinDividerSplitView* split, const QString& name);
    int dividerPosition(ThinDividerSplitView* split) const;
    void setDividerPosition(ThinDividerSplitView* split, int position);
    void rightSplitViewDidResize();

    QString m_identifier;
    std::unique_ptr<DocumentEditorInterface> m_editor;
    std::unique_ptr<EditorBar> m_editorBar;
    QPointer<EditorBarItem> m_runStatusItem;
    QPointer<EditorBarItem> m_showConsoleItem;
    std::optional<TextEncoding> m_encoding;
    bool m_byteOrderMark = false;
    QString m_lineEnding = QStringLiteral("\n");
    std::optional<QString> m_fileContents;
    QString m_fileTypeName;
    std::optional<QString> m_fileLanguageUUIDAttribute;
    std::optional<QString> m_fileGrammarAttribute;
    bool m_reverting = false;
    bool m_windowControllerDidLoadNib = false;
    QString m_templateExtension;
    QString m_currentLanguageUUID;
    bool m_didSetInitialCurrentLanguageUUID = false;
    bool m_languageChosenByHand = false;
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

    // Running
    std::unique_ptr<detail::DocumentRunnerDelegate> m_runnerDelegate;
    std::unique_ptr<detail::DocumentConsoleLink> m_consoleLink;
    std::unique_ptr<Runner> m_runner;
    std::unique_ptr<RunnerConsoleLink> m_runnerConsoleLink;
    QPointer<Console> m_console;
    quint64 m_waitingForLinterToken = 0;
    int m_pendingRunTag = 100;
    ObserverToken m_linterWaitObserver;
    ObserverToken m_editorObserver;
    ObserverToken m_consoleLintObserver;
    bool m_clearStatusOnEdit = false;
    QTimer* m_liveConsoleTimer = nullptr;
    QPointer<Document> m_mirroredConsoleDocument;
    QPointer<Document> m_parentRunDocument;
    QList<QPointer<Document>> m_associatedDocuments;
    QSet<QString> m_confirmedRunSettings;
    AnnotationRecords m_diagnosticsFromConsole;
    QPointer<EditorBarItem> m_exitStatusItem;
    QPointer<EditorBarItem> m_infoItem1;
    QPointer<EditorBarItem> m_infoItem2;
    // Layout
    std::unique_ptr<detail::DocumentView> m_documentView;
    QPointer<detail::FileChangedNotice> m_fileChangedNotice;
    ThinDividerSplitView* m_splitView = nullptr;
    ThinDividerSplitView* m_rightSplitView = nullptr;
    std::unique_ptr<DocumentationPanel> m_documentationPanel;
    QString m_splitViewAutosaveName = QStringLiteral("SplitViewHidden");
    QString m_rightSplitViewAutosaveName = QStringLiteral("RightSplitViewHidden");
    int m_consoleVisibleTemp = -1;
    bool m_consoleBecameVisibleAutomatically = false;
    bool m_ignoreRightSplitViewResize = false;

    // Saving
    QString m_invalidatedAutosavedContentsPath;
    bool m_settingAutosavedContentsPath = false;
    bool m_didWriteInitialAutosave = false;
    QString m_duplicatedFromPath;
    // Language switching
    bool m_keepRunCommandNextLanguageChange = false;
    qint64 m_consoleType = 0;
    bool m_liveConsole = false;
    bool m_consoleTypeSwitchable = false;
    qint64 m_consolePosition = 0;
    bool m_usingDefaultConsolePosition = true;
    std::vector<ObserverToken> m_languageObservers;
    // Run settings sheet
    bool m_runSettingsAttributesNeedUpdate = false;
    QPointer<RunSettingsWindow> m_runSettingsWindow;
};

} // namespace qv
