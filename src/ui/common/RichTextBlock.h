#pragma once

#include <QTextBrowser>
#include <QUrl>

namespace tirn {

// Styled, selectable text that takes the height of its content: a chat bubble's Markdown or
// a proposal's marked-up changes. Text that comes from a language model is shown, never
// obeyed: Markdown is read with HTML off, nothing (image, style sheet) is ever loaded, and a
// link opens in the browser on click only when it is http or https.
class RichTextBlock : public QTextBrowser {
    Q_OBJECT
public:
    explicit RichTextBlock(QWidget* parent = nullptr);

    void setMarkdownText(const QString& markdown);
    static bool isOpenableLink(const QUrl& url);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    QVariant loadResource(int type, const QUrl& name) override;

Q_SIGNALS:
    // An http(s) link was clicked (it is opened too).
    void linkOpened(const QUrl& url);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitHeight();
};

} // namespace tirn
