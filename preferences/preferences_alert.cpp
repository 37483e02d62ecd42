/*
 * Builds a message box from the alert, blocks until it is answered and maps the clicked button to
 * its index in the order of adding; a button not in the list gives -1.
 */
#include "preferences/preferences_alert.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

namespace qv {

int runPreferencesAlert(const PreferencesAlert& alert, QWidget* window)
{
    QMessageBox box(window ? window : QApplication::activeWindow());
    box.setText(alert.message);
    box.setInformativeText(alert.informativeText);
    QList<QAbstractButton*> buttons;
    for (const QString& title : alert.buttons)
        buttons.append(box.addButton(title, buttons.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    box.exec();
    return int(buttons.indexOf(box.clickedButton()));
}

} // namespace qv
