#pragma once

#include <QHash>
#include <QImage>
#include <QString>
#include <QTextBrowser>
#include <deque>
#include <string>
#include <unordered_map>

#include "markup/chat_markup.h"

namespace kelt::chat {

// The chat's output: a read-only rich-text view that renders chat markup run by run. Text is
// only ever inserted as plain text with a character format, so no run can carry markup of
// the view itself; the only pictures are face bitmaps looked up by number in the face folder,
// and nothing is fetched from anywhere else. The document keeps at most kMaxLines lines, so
// a long evening drops its oldest lines instead of growing without end.
class CChatRichEdit : public QTextBrowser {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 2000;
    static constexpr std::size_t kMaxLinks = 256;
    static constexpr int kInitialMaxTextSize = 2000;

    explicit CChatRichEdit(QWidget* parent = nullptr);

    // Appends the text at the end, rendered, and scrolls to it.
    void AppendMarkup(const std::string& utf8);
    void SetMaxTextSize(int twips) { m_maxTextSize = twips; }
    int MaxTextSize() const { return m_maxTextSize; }
    // While links are enabled the effect "l" makes a link and web addresses in the text
    // become links too.
    void EnableLinks(bool on) { m_linksEnabled = on; }
    bool LinksEnabled() const { return m_linksEnabled; }
    // The face folder, ending with '/'.
    void SetFaceDir(const QString& folder);
    // The target stored for a link run's text; empty when unknown or without target.
    std::string FindLink(const std::string& runText) const;
    // Empties the output (the chat clear). The face pictures stay cached; the link map stays.
    void ClearChat();

    // The character format a run gets (the default format for untagged runs).
    QTextCharFormat CharFormatFor(const markup::ChatRunFormat& format) const;

    // Only the face pictures the view loaded itself; nothing is read from disk or network.
    // Answers from the view's own cache, never by asking the document again (which would
    // come back here for a picture the document no longer holds).
    QVariant loadResource(int type, const QUrl& name) override;

signals:
    // The user asked for the chat clear (the output's context menu).
    void clearRequested();
    // A left click on a link run: its text and its first position in the document.
    void linkClicked(const QString& text, int start);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void RenderRun(const markup::ChatRun& run);
    void InsertText(QTextCursor& cursor, const QString& text, const QTextCharFormat& format,
                    const std::string& runText, bool isLink);
    void InsertFace(QTextCursor& cursor, int number);
    void RememberLink(const std::string& runText, const markup::ChatRunFormat& format);
    bool LinkAt(const QPoint& point, QString& text, int& start) const;

    QTextCharFormat m_defaultFormat;
    int m_maxTextSize = kInitialMaxTextSize;
    bool m_linksEnabled = true;
    QString m_faceDir;
    QHash<int, QImage> m_faces;  // picture number -> its picture, null when it did not load
    std::unordered_map<std::string, markup::ChatRunFormat> m_links{17};
    std::deque<std::string> m_linkOrder;  // oldest first, to bound the map
};

}  // namespace kelt::chat
