/*
 * Turns chat markup into formatted text, links and face pictures at the end of a read-only Qt
 * document, and reports clicks on the links. The markup is parsed into runs, which are formatted
 * and inserted one by one. A link's raw run text ties the parts together: it is the key of the
 * stored target and also travels on the inserted characters, so that a click can hand it out for
 * the lookup. The size limit and the link switch take effect while text is appended, so they must
 * be set before it arrives.
 */
#include "chat/chat_rich_edit.h"

#include <QAbstractTextDocumentLayout>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace kelt::chat {

namespace {

constexpr int kRunTextProperty = QTextFormat::UserProperty + 1;
const QString kFaceScheme = QStringLiteral("kelt-face");

QStringList FontFamilies(const QString& first) {
    // Chat fonts fall back to the CJK fonts a Linux desktop has.
    return {first, QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei"),
            QStringLiteral("Noto Sans CJK SC")};
}

// The low byte is red, then green, then blue: 255 gives pure red and 16711680 (0xFF0000) pure
// blue. The top byte is ignored, so -1 gives white.
QColor FromColorNumber(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF),
                  static_cast<int>((v >> 16) & 0xFF));
}

QString LineBreaks(const std::string& utf8) {
    QString text = QString::fromStdString(utf8);
    // Pairs go first, so that "\r\n" leaves one break; a lone "\r" is then dropped and "a\rb"
    // becomes "ab".
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.remove(QLatin1Char('\r'));
    // Other controls and the document's own frame and object marks would be taken as its
    // structure, not as text.
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\n' && u != '\t') || u == 0x7F || (u >= 0xFDD0 && u <= 0xFDEF) ||
            u == 0xFFFC) {
            c = QLatin1Char(' ');
        }
    }
    return text;
}

const QRegularExpression& WebAddress() {
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:https?://|ftp://|www\.)[^\s<>"']+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

}  // namespace

CChatRichEdit::CChatRichEdit(QWidget* parent) : QTextBrowser(parent) {
    setReadOnly(true);
    // The mouse handlers below report link clicks themselves, so the browser must not navigate to
    // the "#" that links carry as their address.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    document()->setMaximumBlockCount(kMaxLines);
    QFont chatFont;
    chatFont.setFamilies(FontFamilies(QStringLiteral("宋体")));
    chatFont.setPixelSize(12);
    chatFont.setWeight(QFont::Normal);
    setFont(chatFont);
    document()->setDefaultFont(chatFont);
    m_defaultFormat.setFont(chatFont);
    m_defaultFormat.setForeground(Qt::black);
}

void CChatRichEdit::SetFaceDir(const QString& folder) {
    m_faceDir = folder;
    // InsertFace joins folder and file name directly, so the slash is needed: "faces" becomes
    // "faces/". An empty folder stays empty and switches the pictures off.
    if (!m_faceDir.isEmpty() && !m_faceDir.endsWith(QLatin1Char('/'))) {
        m_faceDir += QLatin1Char('/');
    }
    // The cache is keyed by number alone, so pictures and failed loads of the old folder would
    // otherwise answer for the new one.
    m_faces.clear();
}

// Untagged runs share the default format. For tagged ones a height of 240 gives 12 points, while
// 10 would give 0.5 and is raised to 1.
QTextCharFormat CChatRichEdit::CharFormatFor(const markup::ChatRunFormat& format) const {
    if (!format.tagged) {
        return m_defaultFormat;
    }
    QTextCharFormat out;
    QFont font;
    font.setFamilies(FontFamilies(QString::fromStdString(format.face)));
    // Twips are 1/20 point; a height of zero or below cannot be drawn, so it shows at the
    // smallest size instead.
    font.setPointSizeF(std::max(1.0, format.height / 20.0));
    font.setBold(format.bold);
    font.setItalic(format.italic);
    font.setUnderline(format.underline || format.link);
    out.setFont(font);
    out.setForeground(FromColorNumber(format.color));
    return out;
}

void CChatRichEdit::AppendMarkup(const std::string& utf8) {
    const std::vector<markup::ChatRun> runs =
        markup::ParseMarkup(utf8, {m_maxTextSize, m_linksEnabled});
    for (const markup::ChatRun& run : runs) {
        RenderRun(run);
    }
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void CChatRichEdit::RenderRun(const markup::ChatRun& run) {
    QTextCursor cursor(document());
    // A run goes in where the document ends, not where the user last clicked or selected.
    cursor.movePosition(QTextCursor::End);
    if (run.HasFace()) {
        InsertFace(cursor, run.face);
    }
    if (run.text.empty()) {
        return;
    }
    const QTextCharFormat format = CharFormatFor(run.format);
    if (run.format.link) {
        // The raw text, not the cleaned one, is both the map key and the text stored on the
        // characters, so the lookup after a click matches.
        RememberLink(run.text, run.format);
        InsertText(cursor, LineBreaks(run.text), format, run.text, true);
        return;
    }
    const QString text = LineBreaks(run.text);
    if (!m_linksEnabled) {
        InsertText(cursor, text, format, {}, false);
        return;
    }
    // While links are on, web addresses in plain runs become links to themselves.
    int done = 0;
    QRegularExpressionMatchIterator it = WebAddress().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Inserts the plain stretch before the match. With a match from 4 to 14, characters 0 to 3
        // go in here, the link follows, and the next stretch starts at 14. InsertText ignores an
        // empty stretch.
        InsertText(cursor, text.mid(done, match.capturedStart() - done), format, {}, false);
        QTextCharFormat linkFormat = format;
        QFont font = linkFormat.font();
        font.setUnderline(true);
        linkFormat.setFont(font);
        // These addresses get no entry in the link map; a caller that finds no target can open the
        // text itself.
        InsertText(cursor, match.captured(), linkFormat, match.captured().toStdString(), true);
        done = static_cast<int>(match.capturedEnd());
    }
    InsertText(cursor, text.mid(done), format, {}, false);
}

void CChatRichEdit::InsertText(QTextCursor& cursor, const QString& text,
                               const QTextCharFormat& format, const std::string& runText,
                               bool isLink) {
    if (text.isEmpty()) {
        return;
    }
    QTextCharFormat applied = format;
    if (isLink) {
        // LinkAt recognises a link by the anchor flag. The shown text can differ from the run text
        // after the clean-up, which is why the run text travels as a property.
        applied.setAnchor(true);
        applied.setAnchorHref(QStringLiteral("#"));
        applied.setProperty(kRunTextProperty, QString::fromStdString(runText));
    }
    cursor.insertText(text, applied);
}

void CChatRichEdit::InsertFace(QTextCursor& cursor, int number) {
    if (m_faceDir.isEmpty()) {
        return;
    }
    auto known = m_faces.constFind(number);
    if (known == m_faces.constEnd()) {
        // The path is built from the number alone: no text of the markup reaches it.
        QImage picture;
        if (!picture.load(m_faceDir + QString::number(number) + QStringLiteral(".bmp"), "BMP")) {
            picture = QImage();
        }
        // A failed load is cached as a null picture too, so a missing file is tried once, not at
        // every use.
        known = m_faces.insert(number, picture);
    }
    if (known.value().isNull()) {
        return;
    }
    // Number 7 becomes "kelt-face:7", the form loadResource takes apart again.
    const QUrl name(kFaceScheme + QLatin1Char(':') + QString::number(number));
    // Added every time: a chat clear empties the document's resources.
    document()->addResource(QTextDocument::ImageResource, name, known.value());
    QTextImageFormat image;
    image.setName(name.toString());
    cursor.insertImage(image);
}

void CChatRichEdit::RememberLink(const std::string& runText, const markup::ChatRunFormat& format) {
    auto found = m_links.find(runText);
    if (found != m_links.end()) {
        found->second = format;  // the later target wins
        return;
    }
    // Makes room before inserting, so the map stays within kMaxLinks. The entry stored first goes
    // first, even if its target was replaced since. Map and deque must hold the same keys.
    if (m_links.size() >= kMaxLinks) {
        // front() is a reference into the deque, so the map entry must go before the pop.
        m_links.erase(m_linkOrder.front());
        m_linkOrder.pop_front();
    }
    m_links.emplace(runText, format);
    m_linkOrder.push_back(runText);
}

std::string CChatRichEdit::FindLink(const std::string& runText) const {
    const auto found = m_links.find(runText);
    return found == m_links.end() ? std::string() : found->second.linkTarget;
}

void CChatRichEdit::ClearChat() {
    document()->clear();
}

QVariant CChatRichEdit::loadResource(int type, const QUrl& name) {
    if (type != QTextDocument::ImageResource || name.scheme() != kFaceScheme) {
        return {};
    }
    bool isNumber = false;
    const int number = name.path().toInt(&isNumber);
    const auto found = isNumber ? m_faces.constFind(number) : m_faces.constEnd();
    if (found == m_faces.constEnd() || found.value().isNull()) {
        return {};
    }
    return found.value();
}

void CChatRichEdit::contextMenuEvent(QContextMenuEvent* event) {
    std::unique_ptr<QMenu> menu(createStandardContextMenu(event->pos()));
    menu->addSeparator();
    menu->addAction(QStringLiteral("清屏"), this, [this] { emit clearRequested(); });
    menu->exec(event->globalPos());
}

bool CChatRichEdit::LinkAt(const QPoint& point, QString& text, int& start) const {
    // Mouse positions are relative to the visible area, so the scroll offsets are added: a click
    // at y 30 with the view scrolled down by 500 tests y 530.
    const QPoint inDocument =
        point + QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const int hit = document()->documentLayout()->hitTest(inDocument, Qt::ExactHit);
    if (hit < 0) {
        return false;
    }
    const QTextBlock block = document()->findBlock(hit);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        if (fragment.contains(hit) && fragment.charFormat().isAnchor()) {
            text = fragment.charFormat().property(kRunTextProperty).toString();
            start = fragment.position();
            return true;
        }
    }
    return false;
}

void CChatRichEdit::mousePressEvent(QMouseEvent* event) {
    QString text;
    int start = 0;
    // Links react to the press. The base class does not see it, so no selection starts there.
    if (event->button() == Qt::LeftButton && LinkAt(event->position().toPoint(), text, start)) {
        event->accept();
        emit linkClicked(text, start);
        return;
    }
    QTextBrowser::mousePressEvent(event);
}

void CChatRichEdit::mouseReleaseEvent(QMouseEvent* event) {
    QString text;
    int start = 0;
    if (event->button() == Qt::LeftButton && LinkAt(event->position().toPoint(), text, start)) {
        event->accept();  // handled on the press
        return;
    }
    QTextBrowser::mouseReleaseEvent(event);
}

}  // namespace kelt::chat
