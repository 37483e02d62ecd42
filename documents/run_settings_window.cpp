/*
 * Builds the sheet and keeps its fields and the document in step. An edit goes from a field's
 * signal to a setter of the document; runSettingsChanged comes back through updateFromDocument(),
 * where m_updating keeps the refresh from being taken for another edit. Key presses reach
 * performKeyEquivalent() by two roads, the event filter on the four fields and the sheet's own
 * keyPressEvent(), and the keys that end the sheet do so through the document. The constructor
 * measures the flags row while it is shown, and setFlagsRowShown() depends on that distance.
 */
#include "documents/run_settings_window.h"

#include "documents/document.h"
#include "foundation/shell_words.h"

#include <QAction>
#include <QEasingCurve>
#include <QFormLayout>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace qv {

namespace {

QEasingCurve markFadeCurve()
{
    // Rises fast and settles slowly: at half the spline's parameter the time is 0.2375 and the
    // value 0.5, so a 300 ms fade is halfway after about 71 ms. An easing spline has to end at (1,
    // 1).
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0, 0), QPointF(0.3, 1.0), QPointF(1, 1));
    return curve;
}

QGraphicsOpacityEffect* opacityOf(const QLabel* mark)
{
    // Null when the mark has no effect or one of another kind; fadeMark() relies on the effect
    // makeMark() installs.
    return qobject_cast<QGraphicsOpacityEffect*>(mark->graphicsEffect());
}

QPlainTextEdit* makeTextView(QWidget* parent)
{
    auto* view = new QPlainTextEdit(parent);
    // Tab moves on to the next field instead of typing a tab character.
    view->setTabChangesFocus(true);
    view->setFixedHeight(view->fontMetrics().lineSpacing() * 4 + 12);
    return view;
}

} // namespace

RunSettingsWindow::RunSettingsWindow(Document& document, QWidget* parent)
    : QDialog(parent)
    , m_document(document)
{
    setObjectName(QStringLiteral("RunSettingsWindow"));
    setWindowTitle(tr("Run Settings"));
    // With a parent only its window is blocked while the sheet is open; without one the whole
    // application is.
    setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);

    auto* form = new QFormLayout();
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);

    m_runCommandTextView = makeTextView(this);
    m_runCommandTextView->setObjectName(QStringLiteral("runCommandTextView"));
    m_changedRunCommandView = makeMark();
    auto* revertRunCommand = new QPushButton(tr("Revert"), this);
    auto* makeRunCommandDefault = new QPushButton(tr("Make Default"), this);
    auto* runCommandButtons = new QHBoxLayout();
    runCommandButtons->addWidget(m_changedRunCommandView);
    runCommandButtons->addStretch();
    runCommandButtons->addWidget(revertRunCommand);
    runCommandButtons->addWidget(makeRunCommandDefault);
    auto* runCommandColumn = new QVBoxLayout();
    runCommandColumn->addWidget(m_runCommandTextView);
    runCommandColumn->addLayout(runCommandButtons);
    form->addRow(tr("Run command:"), runCommandColumn);

    m_argumentsTextField = new QLineEdit(this);
    m_argumentsTextField->setObjectName(QStringLiteral("argumentsTextField"));
    form->addRow(tr("Arguments:"), m_argumentsTextField);

    m_additionalFlagsView = new QWidget(this);
    m_additionalFlagsView->setObjectName(QStringLiteral("additionalFlagsView"));
    auto* flagsRow = new QHBoxLayout(m_additionalFlagsView);
    flagsRow->setContentsMargins(0, 0, 0, 0);
    auto* flagsLabel = new QLabel(tr("Compile flags:"), m_additionalFlagsView);
    m_additionalFlagsTextField = new QLineEdit(m_additionalFlagsView);
    m_additionalFlagsTextField->setObjectName(QStringLiteral("additionalFlagsTextField"));
    // Made as a child of the sheet, then moved into the row by the row's layout, so it hides
    // together with the row.
    m_changedCompileFlagsView = makeMark();
    auto* revertFlags = new QPushButton(tr("Revert"), m_additionalFlagsView);
    auto* makeFlagsDefault = new QPushButton(tr("Make Default"), m_additionalFlagsView);
    flagsRow->addWidget(flagsLabel);
    flagsRow->addWidget(m_additionalFlagsTextField, 1);
    flagsRow->addWidget(m_changedCompileFlagsView);
    flagsRow->addWidget(revertFlags);
    flagsRow->addWidget(makeFlagsDefault);
    form->addRow(m_additionalFlagsView);

    m_inputTextView = makeTextView(this);
    m_inputTextView->setObjectName(QStringLiteral("inputTextView"));
    m_inputTextView->setPlaceholderText(tr("Standard input"));
    form->addRow(tr("Input:"), m_inputTextView);

    auto* done = new QPushButton(tr("Done"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, and Return could then click
    // one of them; here Return belongs to performKeyEquivalent().
    done->setAutoDefault(false);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(done);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);

    for (QPushButton* button : { revertRunCommand, makeRunCommandDefault, revertFlags, makeFlagsDefault })
        button->setAutoDefault(false);
    connect(done, &QPushButton::clicked, this, [this] { m_document.endInputSheet(); });
    connect(revertRunCommand, &QPushButton::clicked, this, [this] { m_document.revertRunCommand(); });
    connect(makeRunCommandDefault, &QPushButton::clicked, this, [this] { m_document.makeRunCommandDefault(); });
    connect(revertFlags, &QPushButton::clicked, this, [this] { m_document.revertCompileFlags(); });
    connect(makeFlagsDefault, &QPushButton::clicked, this, [this] { m_document.makeCompileFlagsDefault(); });

    // The user's edits reach the document as they are typed, so that a run sees them at once. An edit
    // of the run command marks the run settings for the file's attributes too.
    connect(m_runCommandTextView, &QPlainTextEdit::textChanged, this, [this] {
        // setPlainText() emits textChanged too: without this guard a refresh from the document
        // would be written back and would mark the attributes for an update.
        if (m_updating)
            return;
        m_document.setRunCommand(m_runCommandTextView->toPlainText());
        m_document.setRunSettingsExtendedAttributesNeedUpdate(true);
    });
    // textEdited reports the user's edits and not setText(), unlike the textChanged of the
    // multi-line fields.
    connect(m_argumentsTextField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_updating)
            m_document.setRunArguments(text);
    });
    connect(m_additionalFlagsTextField, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!m_updating)
            m_document.setAdditionalCompileFlags(text);
    });
    connect(m_inputTextView, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updating)
            m_document.setInputString(m_inputTextView->toPlainText());
    });
    connect(&m_document, &Document::runSettingsChanged, this, &RunSettingsWindow::updateFromDocument);

    // A focused field gets a key press before the sheet does and may use it up, so the filter has
    // to look first.
    for (QWidget* field : std::initializer_list<QWidget*> {
             m_runCommandTextView, m_argumentsTextField, m_additionalFlagsTextField, m_inputTextView })
        field->installEventFilter(this);

    updateFromDocument();
    // The marks take their first state without a fade, so nothing moves as the sheet opens.
    setRunCommandMarkShown(m_document.didChangeRunCommand(), false);
    setCompileFlagsMarkShown(m_document.didChangeCompileFlags(), false);

    // The row's distance: from the arguments field to the flags field, both shown.
    layout->activate();
    resize(sizeHint()); // a size of its own: the layout no longer resizes the sheet by itself
    // Both positions are mapped to the sheet because the flags field sits inside its own row
    // widget. With the fields at 150 and 190 the distance is 40, which includes the spacing
    // between the rows.
    m_flagsRowDistance
        = m_additionalFlagsTextField->mapTo(this, QPoint()).y() - m_argumentsTextField->mapTo(this, QPoint()).y();
}

RunSettingsWindow::~RunSettingsWindow() = default;

QWidget* RunSettingsWindow::initialFirstResponder() const
{
    return m_argumentsTextField;
}

QLabel* RunSettingsWindow::makeMark()
{
    auto* mark = new QLabel(QStringLiteral("●"), this);
    mark->setToolTip(tr("Differs from the language’s setting"));
    mark->setStyleSheet(QStringLiteral("color: #e08a00;"));
    auto* opacity = new QGraphicsOpacityEffect(mark);
    // Transparent and hidden is also how fadeMark() leaves a mark that is not shown.
    opacity->setOpacity(0);
    mark->setGraphicsEffect(opacity);
    mark->setHidden(true);
    return mark;
}

void RunSettingsWindow::updateFromDocument()
{
    m_updating = true;
    // Each text is set only where it differs: setting it again would reset the cursor and the undo
    // history of a field in which the user is typing.
    if (m_runCommandTextView->toPlainText() != m_document.runCommand())
        m_runCommandTextView->setPlainText(m_document.runCommand());
    if (m_argumentsTextField->text() != m_document.runArguments())
        m_argumentsTextField->setText(m_document.runArguments());
    if (m_additionalFlagsTextField->text() != m_document.additionalCompileFlags())
        m_additionalFlagsTextField->setText(m_document.additionalCompileFlags());
    if (m_inputTextView->toPlainText() != m_document.inputString())
        m_inputTextView->setPlainText(m_document.inputString());
    m_updating = false;
    updateArgumentsToolTip();
}

double RunSettingsWindow::markAlpha(const QLabel* mark)
{
    const QGraphicsOpacityEffect* opacity = opacityOf(mark);
    // In the middle of a fade this is the value reached so far; a mark without the effect is drawn
    // fully opaque.
    return opacity ? opacity->opacity() : 1.0;
}

void RunSettingsWindow::setRunCommandMarkShown(bool shown, bool animated)
{
    // Each mark has its own animation pointer, so fading one leaves the other's fade running.
    fadeMark(m_changedRunCommandView, m_runCommandFade, shown, animated);
}

void RunSettingsWindow::setCompileFlagsMarkShown(bool shown, bool animated)
{
    fadeMark(m_changedCompileFlagsView, m_compileFlagsFade, shown, animated);
}

void RunSettingsWindow::fadeMark(QLabel* mark, QPointer<QVariantAnimation>& animation, bool shown, bool animated)
{
    QGraphicsOpacityEffect* opacity = opacityOf(mark);
    // An old fade must stop before a new one starts, or both would write the same opacity. A fade
    // deletes itself when it stops, and the QPointer then turns null.
    if (animation)
        animation->stop();
    const double target = shown ? 1.0 : 0.0;
    // The delayed hiding below reads this property. A mark faded out at 0 ms and brought back at
    // 100 ms has it true again when the timer fires at 300 ms, and stays visible.
    mark->setProperty("markShown", shown);
    if (shown)
        mark->setHidden(false);
    if (!animated) {
        opacity->setOpacity(target);
        mark->setHidden(!shown);
        return;
    }
    auto* fade = new QVariantAnimation(this);
    fade->setDuration(MarkFadeMs);
    fade->setEasingCurve(markFadeCurve());
    // Starting from the present opacity avoids a jump: a fade-out reversed at 0.4 runs from 0.4 to
    // 1.
    fade->setStartValue(opacity->opacity());
    fade->setEndValue(target);
    connect(fade, &QVariantAnimation::valueChanged, opacity,
        [opacity](const QVariant& value) { opacity->setOpacity(value.toDouble()); });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
    animation = fade;
    if (!shown) {
        // Hidden once it has faded, unless it came back meanwhile.
        QTimer::singleShot(MarkFadeMs, mark, [mark, opacity] {
            // The timer and the animation run side by side, so the opacity is set to 0 here as
            // well, without waiting for the animation's last value. With the mark as its context
            // the timer does nothing once the mark is gone.
            if (!mark->property("markShown").toBool()) {
                opacity->setOpacity(0);
                mark->setHidden(true);
            }
        });
    }
}

void RunSettingsWindow::setFlagsRowShown(bool shown)
{
    // Asks isHidden() because isVisible() is false for every child until the sheet itself is
    // shown. Returning early keeps repeated calls from adding the distance twice.
    if (m_additionalFlagsView->isHidden() == !shown)
        return;
    // The top edge stays where it is; the bottom moves by the row.
    const int height = this->height() + (shown ? m_flagsRowDistance : -m_flagsRowDistance);
    // The new height was worked out before this, since activating the layout can itself resize the
    // sheet. At 400 high with a distance of 40, hiding gives 360 and showing gives 400 again.
    m_additionalFlagsView->setHidden(!shown);
    layout()->activate();
    // A minimum height left from the taller layout would hold back the resize.
    setMinimumHeight(0);
    resize(width(), height);
}

void RunSettingsWindow::updateArgumentsToolTip()
{
    // Reads the field and not the document. An argument containing a space stays on one line of
    // the preview, which shows how the words were grouped.
    const QStringList arguments = argumentsArrayWithUnclosedQuote(m_argumentsTextField->text());
    m_argumentsTextField->setToolTip(arguments.isEmpty()
            ? tr("Arguments formatted as on the command line.")
            : tr("Argument list preview:\n%1").arg(arguments.join(QLatin1Char('\n'))));
}

bool RunSettingsWindow::performKeyEquivalent(QKeyEvent* event, QWidget* target)
{
    // Other modifier bits are dropped: Enter on the keypad carries KeypadModifier and would
    // otherwise fail the comparison with NoModifier below.
    const Qt::KeyboardModifiers modifiers
        = event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const int key = event->key();
    // Escape counts with any modifiers, while the R shortcuts need exactly theirs.
    if ((key == Qt::Key_R && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) || key == Qt::Key_Escape) {
        m_document.endInputSheet();
        return true;
    }
    if (key == Qt::Key_R && modifiers == Qt::ControlModifier) {
        m_document.endInputSheet();
        // The key goes on to the window, whose Run item takes it.
        runParentShortcut(QKeySequence(Qt::ControlModifier | Qt::Key_R));
        return true;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        // The event filter passes the field it watches; keyPressEvent() passes nothing, and the
        // focus decides.
        if (qobject_cast<QPlainTextEdit*>(target ? target : focusWidget()))
            return false; // a new line in the run command or the input
        m_document.endInputSheet();
        return true;
    }
    return false;
}

void RunSettingsWindow::runParentShortcut(const QKeySequence& keys)
{
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    if (!window)
        return;
    // The window's own list can hold actions owned elsewhere, and the search for children finds
    // those in its menus and other descendants. An action may be in both lists.
    QList<QAction*> actions = window->actions();
    actions += window->findChildren<QAction*>();
    for (QAction* action : std::as_const(actions)) {
        // Only the first enabled match is triggered, so an action listed twice runs once. When the
        // match is disabled, Ctrl+R merely ends the sheet.
        if (action->isEnabled() && action->shortcuts().contains(keys)) {
            action->trigger();
            return;
        }
    }
}

bool RunSettingsWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true keeps the key from the field, so a Return that ends the sheet is not handled
    // there as well.
    if (event->type() == QEvent::KeyPress
        && performKeyEquivalent(static_cast<QKeyEvent*>(event), qobject_cast<QWidget*>(watched)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void RunSettingsWindow::keyPressEvent(QKeyEvent* event)
{
    // Serves keys that no field used up, as when a button has the focus. It comes before QDialog,
    // whose own handling of Escape would reject the dialog without going through the document.
    if (!performKeyEquivalent(event))
        QDialog::keyPressEvent(event);
}

} // namespace qv
