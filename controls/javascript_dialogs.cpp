/*
 * Builds a message box for a page's dialog, runs it modally and turns the clicked button into an
 * answer. The three runJavaScript methods share one path: answersAtOnce may settle the call
 * without a box, alertWithInformativeText builds the box, the method adds its buttons and run
 * reports the outcome. Before run, the method must store its affirmative button in the
 * qvFirstButton property, since run compares the clicked button with it. A tick in one dialog sets
 * m_suppressDialogs, which settles the later ones.
 */
#include "controls/javascript_dialogs.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

namespace qv {

DialogWebUIDelegate::DialogWebUIDelegate(QObject* parent)
    : QObject(parent)
{
}

QMessageBox* DialogWebUIDelegate::alertWithInformativeText(const QString& text, QWidget* parent)
{
    auto* box = new QMessageBox(parent);
    box->setText(QStringLiteral("JavaScript"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(text); // plain text: the page's words are data
    auto* check = new QCheckBox(tr("Prevent additional dialogs"));
    QFont small = check->font();
    // Scales the check box's own font, so 13 points become 11.
    small.setPointSizeF(small.pointSizeF() * 11 / 13);
    check->setFont(small);
    box->setCheckBox(check);
    if (m_suppressionDelegate)
        m_suppressionDelegate->dialogWebUIDelegateWillDisplayAlertSuppressionCheckbox(this, check);
    return box;
}

bool DialogWebUIDelegate::answersAtOnce()
{
    // The flag is tested first, so the delegate is not asked once the user has ticked the box.
    return m_suppressDialogs
        || (m_suppressionDelegate && m_suppressionDelegate->dialogWebUIDelegateShouldSuppressAlerts(this));
}

bool DialogWebUIDelegate::run(QMessageBox* box)
{
    if (m_runModal)
        m_runModal(box);
    else
        box->exec();
    const QList<QAbstractButton*> buttons = box->buttons();
    // Cancel, or no clicked button at all, compares unequal and counts as a refusal.
    const bool first = !buttons.isEmpty() && box->clickedButton() == box->property("qvFirstButton").value<QObject*>();
    // The tick counts whichever button closed the box. It is stored before the delegate is told,
    // so the delegate can still undo it with resetSuppressDialogs().
    if (box->checkBox()->isChecked())
        m_suppressDialogs = true;
    if (m_suppressionDelegate)
        m_suppressionDelegate->dialogWebUIDelegateAlertDidEndWithSuppressionCheckbox(this, box->checkBox());
    return first;
}

void DialogWebUIDelegate::runJavaScriptAlert(QWidget* parent, const QString& message)
{
    if (answersAtOnce())
        return;
    QMessageBox* box = alertWithInformativeText(message, parent);
    QPushButton* ok = box->addButton(QMessageBox::Ok);
    box->setProperty("qvFirstButton", QVariant::fromValue(static_cast<QObject*>(ok)));
    run(box);
    box->deleteLater();
}

bool DialogWebUIDelegate::runJavaScriptConfirm(QWidget* parent, const QString& message)
{
    if (answersAtOnce())
        return false;
    QMessageBox* box = alertWithInformativeText(message, parent);
    QPushButton* ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setProperty("qvFirstButton", QVariant::fromValue(static_cast<QObject*>(ok)));
    const bool answer = run(box);
    box->deleteLater();
    return answer;
}

std::optional<QString> DialogWebUIDelegate::runJavaScriptPrompt(
    QWidget* parent, const QString& prompt, const QString& defaultText)
{
    if (answersAtOnce())
        return std::nullopt;
    QMessageBox* box = alertWithInformativeText(prompt, parent);
    QPushButton* ok = box->addButton(tr("OK"), QMessageBox::AcceptRole);
    box->addButton(tr("Cancel"), QMessageBox::RejectRole);
    box->setProperty("qvFirstButton", QVariant::fromValue(static_cast<QObject*>(ok)));
    auto* field = new QLineEdit(defaultText, box);
    field->setObjectName(QStringLiteral("qvPromptField"));
    field->setFixedSize(295, 22);
    // QMessageBox has no accessory slot: the field goes into its grid, under the texts.
    if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
        grid->addWidget(field, grid->rowCount(), 1, 1, grid->columnCount() - 1);
    // Deferred to the event loop that exec() starts, so that the focus is set after the box is
    // shown. With field as context, the call is dropped if the field is gone.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
    const bool answer = run(box);
    const QString text = field->text();
    box->deleteLater();
    // OK on an empty field returns an empty string, which callers can tell from the nullopt of a
    // refusal.
    if (!answer)
        return std::nullopt;
    return text;
}

} // namespace qv
