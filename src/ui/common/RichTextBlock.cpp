/*
 * Shows rich text in a browser widget as tall as its content. fitHeight lays the document out at
 * the viewport's width and fixes the widget's height to the result; it runs when the document's
 * size changes, when the widget is resized and after Markdown is set. Clicked links arrive through
 * anchorClicked and have to pass isOpenableLink.
 */
#include "ui/common/RichTextBlock.h"

#include <QAbstractTextDocumentLayout>
#include <QDesktopServices>
#include <QResizeEvent>

#include <cmath>

namespace tirn {

namespace {

// The document's own fallback would read a local file that an image or a link names.
class SealedDocument : public QTextDocument {
public:
    using QTextDocument::QTextDocument;

protected:
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

} // namespace

RichTextBlock::RichTextBlock(QWidget* parent) : QTextBrowser(parent)
{
    // Replaced first, since the margin and the size connection below belong to whichever document
    // is in place.
    setDocument(new SealedDocument(this));
    // With both off the browser follows no link by itself, and a click arrives as anchorClicked
    // alone.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::LinksAccessibleByMouse);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTextBrowser { background: transparent; }"));
    document()->setDocumentMargin(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fitHeight(); });
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (!isOpenableLink(url))
            return;
        Q_EMIT linkOpened(url);
        QDesktopServices::openUrl(url);
    });
}

void RichTextBlock::setMarkdownText(const QString& markdown)
{
    document()->setMarkdown(
        markdown,
        QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub | QTextDocument::MarkdownNoHTML));
    fitHeight();
}

bool RichTextBlock::isOpenableLink(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// QTextBrowser loads its pages through this method, so it is closed as well as the document's own
// loader.
QVariant RichTextBlock::loadResource(int, const QUrl&)
{
    return {};
}

QSize RichTextBlock::sizeHint() const
{
    return {QTextBrowser::sizeHint().width(), int(std::ceil(document()->size().height())) + 2 * frameWidth()};
}

QSize RichTextBlock::minimumSizeHint() const
{
    return {40, sizeHint().height()};
}

void RichTextBlock::resizeEvent(QResizeEvent* event)
{
    QTextBrowser::resizeEvent(event);
    fitHeight();
}

void RichTextBlock::fitHeight()
{
    // The width comes first because line wrapping decides the height. That is rounded up, 40.2
    // giving 41 before the frame, as there is no scroll bar to reach a cut last line.
    document()->setTextWidth(viewport()->width());
    const int height = int(std::ceil(document()->size().height())) + 2 * frameWidth();
    // Fixing the height resizes the widget and leads back here through resizeEvent; an unchanged
    // height ends the loop.
    if (height != this->height())
        setFixedHeight(height);
}

} // namespace tirn
