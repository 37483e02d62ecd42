/*
 * Builds the strip with its message and three buttons once, then showState picks the text and the
 * buttons that fit the file's state. Reload and Keep are passed on as signals for the owner to act
 * on, while OK is handled here.
 */
#include "documents/detail/file_changed_notice.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace qv::detail {

FileChangedNotice::FileChangedNotice(QWidget* parent)
    : QFrame(parent)
    , m_message(new QLabel(this))
    , m_reload(new QPushButton(tr("Reload"), this))
    , m_keep(new QPushButton(tr("Keep"), this))
    , m_dismiss(new QPushButton(tr("OK"), this))
{
    setObjectName(QStringLiteral("fileChangedNotice"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    setForegroundRole(QPalette::ToolTipText);
    m_message->setObjectName(QStringLiteral("fileChangedNoticeMessage"));
    m_message->setWordWrap(true);
    // The message contains a file name; as plain text, a name such as "<b>x</b>" appears literally
    // instead of being taken as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_reload->setObjectName(QStringLiteral("fileChangedNoticeReload"));
    m_reload->setToolTip(tr("Take the text of the file on disk; Undo brings your changes back."));
    m_keep->setObjectName(QStringLiteral("fileChangedNoticeKeep"));
    m_keep->setToolTip(tr("Keep your text; saving writes it over the file on disk."));
    m_dismiss->setObjectName(QStringLiteral("fileChangedNoticeDismiss"));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    // The stretch of 1 gives the message all the spare width, so the buttons stay together at the
    // right in a left-to-right layout.
    layout->addWidget(m_message, 1);
    layout->addWidget(m_reload);
    layout->addWidget(m_keep);
    layout->addWidget(m_dismiss);

    // Neither signal hides the strip by itself; it stays until showState is called with Current or
    // something else hides it.
    connect(m_reload, &QPushButton::clicked, this, &FileChangedNotice::reloadClicked);
    connect(m_keep, &QPushButton::clicked, this, &FileChangedNotice::keepClicked);
    connect(m_dismiss, &QPushButton::clicked, this, &QWidget::hide);
    // Hidden explicitly, so that showing the parent does not bring up an empty strip.
    hide();
}

void FileChangedNotice::showState(DocumentBase::FileStateOnDisk state, const QString& fileName)
{
    using State = DocumentBase::FileStateOnDisk;
    switch (state) {
    case State::Current:
        hide();
        return;
    case State::Changed:
        m_message->setText(
            tr("“%1” was changed on disk by another program while it has unsaved changes here.").arg(fileName));
        break;
    case State::Missing:
        m_message->setText(tr("“%1” was deleted or moved away on disk. Your text stays here; saving writes the "
                              "file again.")
                .arg(fileName));
        break;
    }
    // Changed offers Reload and Keep, Missing only OK. All three are set each time, because the
    // strip may go straight from one state to the other.
    m_reload->setVisible(state == State::Changed);
    m_keep->setVisible(state == State::Changed);
    m_dismiss->setVisible(state == State::Missing);
    show();
}

QString FileChangedNotice::message() const
{
    return m_message->text();
}

} // namespace qv::detail
