/*
 * Shows and edits the PATH on a pane built at first request, next to a table of environment
 * variables. Building the pane, its becoming visible, a change notification and the Refresh button
 * all lead to refreshView, which runs the determination on a worker thread and fills the field
 * once that has finished. At most one worker runs at a time, and requests made meanwhile are
 * merged into one further run. Whether the field can be edited follows from the stored default,
 * whose observer calls updateEditable, so the check box only has to write that default.
 */
#include "preferences/shell_preferences_view_controller.h"

#include "controls/view_extensions.h"
#include "foundation/color_extensions.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "preferences/shell_variable_controller.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

ShellPreferencesViewController::ShellPreferencesViewController(
    UserDefaults& defaults, ShellPathSource source, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_source(std::move(source))
{
}

ShellPreferencesViewController::~ShellPreferencesViewController()
{
    m_observers.clear();
    // A determination under way ends by its own time-out; its result has nobody to go to.
    if (m_running) {
        // Disconnecting keeps the finished handler from running on a half-destroyed object. That
        // handler would also have deleted the thread, so it is deleted here, once wait has seen it
        // end.
        m_running->disconnect(this);
        m_running->wait();
        delete m_running;
    }
}

QIcon ShellPreferencesViewController::toolbarItemImage() const
{
    return preferencesToolbarImage(QString(), QStringLiteral("shell"));
}

QWidget* ShellPreferencesViewController::view()
{
    if (!m_view)
        buildView();
    return m_view.get();
}

void ShellPreferencesViewController::buildView()
{
    m_view = std::make_unique<QWidget>();
    m_view->setObjectName(QStringLiteral("Shell"));
    m_view->setMinimumSize(560, 420);
    auto* layout = new QVBoxLayout(m_view.get());

    m_automatic = new QCheckBox(QStringLiteral("Determine PATH automatically from the login shell"));
    m_automatic->setChecked(automaticallyDeterminesPath());
    // Uses clicked, which setChecked does not emit, so updateEditable can set the box without
    // writing the default back.
    connect(m_automatic, &QCheckBox::clicked, this,
        [this](bool on) { m_defaults.setBool(on, AutomaticallyDeterminePathKey); });
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("PATH:")), 0, Qt::AlignTop);
    m_pathEditor = new QPlainTextEdit;
    m_pathEditor->setObjectName(QStringLiteral("pathEditor"));
    m_pathEditor->setFixedHeight(64);
    m_pathEditor->setUndoRedoEnabled(false);
    pathRow->addWidget(m_pathEditor, 1);
    auto* refresh = new QPushButton(QStringLiteral("Refresh"));
    refresh->setObjectName(QStringLiteral("refresh"));
    connect(refresh, &QPushButton::clicked, this, [this] { refreshPathVariable(); });
    pathRow->addWidget(refresh, 0, Qt::AlignTop);
    layout->addWidget(m_automatic);
    layout->addLayout(pathRow);

    layout->addWidget(new QLabel(QStringLiteral("Environment variables:")));
    auto* table = new QTableWidget(0, 2);
    table->setObjectName(QStringLiteral("variables"));
    table->setHorizontalHeaderLabels({ QStringLiteral("Name"), QStringLiteral("Value") });
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->verticalHeader()->hide();
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    layout->addWidget(table, 1);
    m_variables = new ShellVariableController(m_defaults, table, this);
    auto* buttons = new QHBoxLayout;
    for (const auto& [title, action] : std::initializer_list<std::pair<QString, void (ShellVariableController::*)()>> {
             { QStringLiteral("+"), &ShellVariableController::add },
             { QStringLiteral("\u2212"), &ShellVariableController::remove },
             { QStringLiteral("Reset\u2026"), &ShellVariableController::reset } }) {
        auto* button = new QPushButton(title);
        button->setObjectName(title);
        connect(button, &QPushButton::clicked, m_variables, action);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // Runs after the table and its buttons are in place.
    m_variables->awakeFromNib();

    // Only what the user types while the field is editable becomes "PATH".
    connect(m_pathEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_showing && !m_pathEditor->isReadOnly())
            m_defaults.setObject(m_pathEditor->toPlainText(), PathKey);
    });
    if (!m_source.changeNotification.isEmpty())
        m_observers.push_back(
            NotificationCenter::defaultCenter().addObserver(m_source.changeNotification, nullptr, [this](const auto&) {
                // Posted from any thread; the view follows on the main thread.
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        // Tested when the queued call arrives, not when the notification is
                        // posted. A hidden pane skips the work and catches up through the
                        // visibility observer below.
                        if (m_view && m_view->isVisible())
                            refreshView();
                    },
                    Qt::QueuedConnection);
            }));
    // Handles a click on the check box and a change made elsewhere in the same way.
    m_observers.push_back(
        m_defaults.observe(AutomaticallyDeterminePathKey, [this](const QVariant&) { updateEditable(false); }));
    addVisibilityObserver(m_pathEditor, [this](QWidget*, bool visible, bool keyWindow, bool) {
        if (visible && keyWindow)
            refreshView();
    });
    // The initial call sets the look and the read-only state but neither writes "PATH" nor moves
    // the focus.
    updateEditable(true);
    refreshView();
}

bool ShellPreferencesViewController::automaticallyDeterminesPath() const
{
    // On unless the user turned it off, as for the runs themselves.
    const QVariant value = m_defaults.objectForKey(AutomaticallyDeterminePathKey);
    // The validity test is needed because an invalid QVariant converts to false, which would read
    // as turned off.
    return !value.isValid() || value.toBool();
}

void ShellPreferencesViewController::updateEditable(bool initial)
{
    const bool editable = !automaticallyDeterminesPath();
    m_automatic->setChecked(!editable);
    // Read before setReadOnly changes it, so that a real switch can be told from a repeated call.
    const bool wasEditable = !m_pathEditor->isReadOnly();
    m_pathEditor->setReadOnly(!editable);
    // Dimmed while read-only: its text and background drawn at 0.75 opacity.
    const double opacity = editable ? 1.0 : 0.75;
    m_pathEditor->setProperty("opacity", opacity);
    // Starts from the pane's palette, not the editor's, which may already be dimmed; otherwise
    // repeated calls would fade the colours further each time.
    QPalette palette = m_view->palette();
    const QColor window = palette.color(QPalette::Window);
    const QColor base = palette.color(QPalette::Base);
    const QColor dimmedBase
        = ColorExtensions::blendWithColorUsingOverCompositing(window, ColorExtensions::colorWithOpacity(base, opacity));
    palette.setColor(QPalette::Base, dimmedBase);
    // The text is blended over the dimmed background, the colour it is really drawn on, so
    // dimmedBase has to be computed first.
    palette.setColor(QPalette::Text,
        ColorExtensions::blendWithColorUsingOverCompositing(
            dimmedBase, ColorExtensions::colorWithOpacity(palette.color(QPalette::Text), opacity)));
    m_pathEditor->setPalette(palette);
    // What follows belongs to a switch between the two modes and must not run when the mode stays
    // the same.
    if (initial || wasEditable == editable)
        return;
    if (editable) {
        // The determined PATH shown until now is where the user starts editing.
        const QString shown = m_pathEditor->toPlainText();
        // A "PATH" the user stored earlier is kept; the shown text is taken over only when none is
        // stored.
        if (!shown.isEmpty() && m_defaults.stringForKey(PathKey).isEmpty())
            m_defaults.setObject(shown, PathKey);
        m_pathEditor->setFocus();
    } else if (m_pathEditor->hasFocus()) {
        m_pathEditor->clearFocus();
    }
}

void ShellPreferencesViewController::showPath(const QString& path)
{
    // setPlainText emits textChanged before it returns. The flag tells that handler the text is
    // not typed by the user, so a determined or emptied PATH is not stored as "PATH".
    m_showing = true;
    m_pathEditor->setPlainText(path);
    m_showing = false;
}

void ShellPreferencesViewController::refreshView()
{
    if (!m_pathEditor || !m_source.determine)
        return;
    // However many requests arrive during a run, the flag leads to just one more run after it.
    if (m_running) {
        m_refreshAgain = true;
        return;
    }
    // Worker and handler share ownership of the string. The worker writes it before finished is
    // emitted and the handler reads it afterwards, so no lock is needed.
    auto result = std::make_shared<QString>();
    // A copy, so the worker thread never touches this object's members.
    std::function<QString()> determine = m_source.determine;
    m_running = QThread::create([determine, result] { *result = determine(); });
    m_running->setObjectName(QStringLiteral("qv-shell-path"));
    // With this object as context the handler runs on the main thread, where the widgets may be
    // touched.
    connect(m_running, &QThread::finished, this, [this, result] {
        m_running->deleteLater();
        // Cleared before the repeat below; otherwise refreshView would take the finished run for
        // one under way and only set the flag again.
        m_running = nullptr;
        if (m_refreshAgain) {
            m_refreshAgain = false;
            refreshView();
            return;
        }
        // A refresh asked for since this one started determines the path afresh; this older answer would
        // fill the field it emptied.
        if (m_refreshPending)
            return;
        showPath(*result);
    });
    m_running->start();
}

void ShellPreferencesViewController::refreshPathVariable()
{
    showPath(QString());
    // Marks the answer of a run already under way as outdated. If that run ends 50 ms after the
    // click, its result is dropped and the timer starts a new one at 100 ms. If it takes 300 ms,
    // the timer finds it running and sets m_refreshAgain, so the result is dropped at its end and
    // a second run follows.
    m_refreshPending = true;
    QTimer::singleShot(RefreshDelayMilliseconds, this, [this] {
        m_refreshPending = false;
        // Has to come before refreshView, or the new run could return the kept PATH.
        if (m_source.forget)
            m_source.forget();
        refreshView();
    });
}

void ShellPreferencesViewController::preferencesViewDidAppear()
{
    // The zero delay lets pending events, such as a focus change while the pane is being shown, go
    // first. An editable field keeps its focus.
    QTimer::singleShot(0, this, [this] {
        if (m_pathEditor && m_pathEditor->isReadOnly() && m_pathEditor->hasFocus())
            m_pathEditor->clearFocus();
    });
}

} // namespace qv
