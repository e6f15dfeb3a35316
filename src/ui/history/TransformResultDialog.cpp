/*
 * Shows the outcome of a rewrite in a window-modal dialog, either as a result that can be copied
 * or put in place of the dictation's final text, or as an error message that can only be read and
 * closed. The constructor builds everything from the outcome's failed flag, and the buttons then
 * act on the stored outcome, not on the text widget. Replacing goes through the transformer, keyed
 * by the dictation's ID.
 */
#include "ui/history/TransformResultDialog.h"

#include "dictation/MarkdownClipboard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tirn {

TransformResultDialog::TransformResultDialog(DictationTransformer::Outcome outcome, DictationTransformer* transformer,
                                             QWidget* parent)
    : QDialog(parent), m_outcome(std::move(outcome)), m_transformer(transformer)
{
    setObjectName(QStringLiteral("transformResultDialog"));
    setWindowModality(Qt::WindowModal);
    // The dialog deletes itself once closed, so it must be created with new, and whoever keeps a
    // pointer to it needs one that notices the deletion, such as QPointer.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumSize(460, 340);
    // Read from the member, since the parameter has already been moved from.
    const bool failed = m_outcome.failed;
    setWindowTitle(failed ? QStringLiteral("Échec de la transformation")
                          : QStringLiteral("Résultat de la transformation"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
    layout->setSpacing(12);
    auto* title = new QLabel(windowTitle(), this);
    QFont headline = title->font();
    headline.setWeight(QFont::DemiBold);
    headline.setPointSizeF(headline.pointSizeF() * 1.1);
    title->setFont(headline);
    layout->addWidget(title);

    m_text = new QPlainTextEdit(this);
    m_text->setObjectName(QStringLiteral("resultText"));
    m_text->setAccessibleName(failed ? QStringLiteral("Message d'erreur") : QStringLiteral("Texte transformé"));
    m_text->setReadOnly(true);
    m_text->setPlainText(m_outcome.text);
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: palette(base); border: none; border-radius: 8px; padding: 10px; }"));
    if (failed) {
        // The style sheet above sets no text colour; the red for a failure comes from the palette.
        QPalette error = m_text->palette();
        error.setColor(QPalette::Text, QColor(0xd7, 0x26, 0x2e));
        m_text->setPalette(error);
    }
    layout->addWidget(m_text, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // The copy and replace buttons are created only for a success, so code that uses them must
    // allow for a failed outcome.
    if (!failed) {
        m_copy = new QPushButton(QStringLiteral("Copier"), this);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one. Turning this off on all the buttons makes copying or replacing a deliberate
        // act.
        m_copy->setAutoDefault(false);
        connect(m_copy, &QPushButton::clicked, this, [this] { MarkdownClipboard::copy(m_outcome.text); });
        buttons->addWidget(m_copy);
        m_replace = new QPushButton(QStringLiteral("Remplacer le texte final"), this);
        m_replace->setAutoDefault(false);
        QFont prominent = m_replace->font();
        prominent.setWeight(QFont::DemiBold);
        m_replace->setFont(prominent);
        connect(m_replace, &QPushButton::clicked, this, [this] {
            // Into the dictation the text was taken from, whatever is selected now.
            if (m_transformer)
                m_transformer->replaceFinalText(m_outcome.dictationID, m_outcome.text);
            // Closes the dialog, and with it deletes it, so nothing may follow that relies on it
            // staying open. Copying, by contrast, leaves it open.
            accept();
        });
        buttons->addWidget(m_replace);
    }
    m_close = new QPushButton(QStringLiteral("Fermer"), this);
    m_close->setAutoDefault(false);
    // Leaves the dictation as it was.
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(m_close);
    layout->addLayout(buttons);
}

QString TransformResultDialog::shownText() const
{
    // For a failed outcome this is the error message.
    return m_text->toPlainText();
}

} // namespace tirn
