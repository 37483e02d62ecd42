/*
 * Builds a fixed-size dialog from a set of options and carries it to at most one answer. The
 * buttons and Escape lead through goButtonClicked() or cancelButtonClicked() to finish(), which
 * hides the dialog, reports the answer and then schedules deletion; a refused text stops short of
 * finish(). Typing takes a second path: the event filter sees a key press before the field does
 * and, through m_skipCompletion, tells textEdited() whether the edit may bring up a proposal.
 */
#include "controls/prompt_window.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace qv {

namespace {

// Positions below are taken in a y-up frame whose height includes a 22-point title bar; Qt places
// children from the top of the content.
constexpr int TitleBarHeight = 22;

} // namespace

PromptWindow* PromptWindow::present(QWidget* window, PromptOptions options)
{
    auto* prompt = new PromptWindow(window ? window->window() : nullptr, std::move(options));
    if (window) {
        prompt->setWindowModality(Qt::WindowModal);
        prompt->open();
    } else {
        prompt->setWindowModality(Qt::ApplicationModal);
        prompt->exec();
    }
    // After exec() the prompt has already ended here, and the pointer stays usable only until the
    // deletion scheduled in finish().
    return prompt;
}

PromptWindow::PromptWindow(QWidget* parent, PromptOptions options)
    : QDialog(parent)
    , m_options(std::move(options))
{
    build();
}

void PromptWindow::build()
{
    QWidget* accessory = m_options.accessoryView;
    int width = m_options.small ? 234 : 430;
    int height = m_options.title.isEmpty() ? 86 : 110;
    if (accessory) {
        // Leaves 24 pixels on each side of the accessory: one 400 wide widens a small prompt from
        // 234 to 448.
        width = std::max(width, accessory->width() + 48);
        height += accessory->height();
    }
    if (!m_options.subtitle.isEmpty())
        height += 20;
    setFixedSize(width, height);
    // Everything sits on one inner widget, which the shake moves (a window cannot be moved on every
    // display server).
    m_content = new QWidget(this);
    m_content->setGeometry(0, 0, width, height);
    const int frameHeight = height + TitleBarHeight;
    // Turns an item's y-up bottom edge into Qt's top edge. In a prompt 86 high the frame is 108,
    // so the Go button, at 7 and 32 high, lands at 108 - 7 - 32 - 22 = 47.
    auto topFromFrame = [&](int yUp, int h) { return frameHeight - yUp - h - TitleBarHeight; };

    int titleHeight = 0;
    if (!m_options.title.isEmpty()) {
        auto* title = new QLabel(m_options.title, m_content);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->adjustSize();
        titleHeight = title->height();
        title->move(20, topFromFrame(frameHeight - titleHeight - 40, titleHeight));
    }
    if (!m_options.subtitle.isEmpty()) {
        auto* subtitle = new QLabel(m_options.subtitle, m_content);
        QFont font = subtitle->font();
        font.setPointSizeF(font.pointSizeF() * 11 / 13);
        subtitle->setFont(font);
        subtitle->adjustSize();
        // Works out to titleHeight + 22, which is 4 pixels below a title whose top is at 18.
        subtitle->move(20, topFromFrame(frameHeight - titleHeight - subtitle->height() - 44, subtitle->height()));
    }
    const int accessoryHeight = accessory ? accessory->height() : 0;
    int fieldY = 47 + accessoryHeight;
    if (!m_options.withoutTextField) {
        m_field = new QLineEdit(m_content);
        m_field->setGeometry(22, topFromFrame(fieldY, 22), width - 48, 22);
        m_field->setPlaceholderText(m_options.placeholder);
        // setText() does not emit textEdited, so neither the default text nor a proposal being
        // shown asks the completer again.
        m_field->setText(m_options.defaultText);
        m_field->selectAll();
        m_field->installEventFilter(this);
        connect(m_field, &QLineEdit::textEdited, this, &PromptWindow::textEdited);
        setFocusProxy(m_field);
    } else {
        // Without a field the accessory moves up by the field's height, its y-up bottom edge going
        // from 37 to 59.
        fieldY += 22;
    }
    if (accessory) {
        accessory->setParent(m_content);
        accessory->setGeometry(
            24, topFromFrame(fieldY - 10 - accessoryHeight, accessoryHeight), width - 48, accessoryHeight);
        accessory->show();
    }
    m_go = new QPushButton(m_options.goButtonText.isEmpty() ? tr("Go") : m_options.goButtonText, m_content);
    m_go->setGeometry(width - 118, topFromFrame(7, 32), 100, 32);
    m_go->setDefault(true);
    connect(m_go, &QPushButton::clicked, this, &PromptWindow::goButtonClicked);
    if (m_options.cancelable) {
        m_cancel = new QPushButton(tr("Cancel"), m_content);
        m_cancel->setGeometry(width - 218, topFromFrame(7, 32), 100, 32);
        // Push buttons in a dialog are auto-default, so a focused Cancel would otherwise take
        // Enter away from Go.
        m_cancel->setAutoDefault(false);
        connect(m_cancel, &QPushButton::clicked, this, &PromptWindow::cancelButtonClicked);
    }
    if (m_field)
        m_field->setFocus();
}

void PromptWindow::goButtonClicked()
{
    if (m_finished)
        return;
    // Without a field the answer is still a text, which the handler can tell from the nullopt of a
    // cancel.
    const QString text = m_field ? m_field->text() : QStringLiteral("");
    if (!m_options.validator || m_options.validator(text)) {
        finish(text);
        return;
    }
    QApplication::beep();
    if (m_field)
        m_field->selectAll();
    shakeWindow();
}

void PromptWindow::cancelButtonClicked()
{
    if (!m_finished)
        finish(std::nullopt);
}

void PromptWindow::reject()
{
    // QDialog also comes here when the window is closed, so a prompt that cannot be cancelled
    // stays open if the validator refuses.
    if (m_options.cancelable)
        cancelButtonClicked();
    else
        goButtonClicked();
}

void PromptWindow::finish(const std::optional<QString>& text)
{
    // Set before done() and the handler run, so that a click or Escape arriving during either
    // cannot finish the prompt twice.
    m_finished = true;
    done(text ? Accepted : Rejected);
    if (m_options.completionHandler)
        m_options.completionHandler(text);
    QTimer::singleShot(1000, this, &QObject::deleteLater);
}

void PromptWindow::shakeWindow()
{
    const QPoint start = m_content->pos();
    const int offset = int(std::lround(0.03 * width()));
    auto* animation = new QPropertyAnimation(m_content, "pos", this);
    animation->setDuration(300);
    animation->setStartValue(start);
    const int steps[] = { -offset, offset, -offset, offset };
    // Swings at 60, 120, 180 and 240 ms of the 300, by 3% of the width: 13 pixels for a prompt 430
    // wide.
    for (int i = 0; i < 4; ++i)
        animation->setKeyValueAt((i + 1) / 5.0, start + QPoint(steps[i], 0));
    animation->setEndValue(start);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void PromptWindow::textEdited()
{
    // Deleting a selected proposal leaves the typed text with the cursor at its end, just the
    // state that would propose it again; the flag is used up by that one edit.
    if (m_skipCompletion) {
        m_skipCompletion = false;
        return;
    }
    completeWithTextField();
}

bool PromptWindow::completeWithTextField()
{
    if (!m_field || !m_options.textCompleter || m_field->hasSelectedText()
        || m_field->cursorPosition() != m_field->text().length())
        return false;
    const QString text = m_field->text();
    const std::optional<QString> answer = m_options.textCompleter(text);
    if (!answer || answer->isEmpty() || *answer == text || !answer->startsWith(text))
        return false;
    m_field->setText(*answer);
    // For "exa" answered by "example" this selects 4 characters from position 3, so the next typed
    // character replaces the proposed part.
    m_field->setSelection(int(text.length()), int(answer->length() - text.length()));
    return true;
}

bool PromptWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_field || event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        m_skipCompletion = true;
        break;
    case Qt::Key_Tab: {
        const int length = int(m_field->text().length());
        const bool proposalSelected = m_field->hasSelectedText() && m_field->selectionStart() < length;
        if (proposalSelected || completeWithTextField()) {
            // Dropping the selection accepts the text, and returning true keeps Tab from moving
            // the focus; with nothing to accept, Tab moves on as usual.
            m_field->end(false);
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qv
