/*
 * Runs the chat view inside the test process and judges it by the text document it builds. The
 * fixture writes a few face pictures to a temporary folder and gives the view services that record
 * sent texts and opened addresses and report a clock the tests set. A test then sends input or
 * appends a line, finds the piece it wants by its text and checks the format. Several tests feed
 * in markup from other users, which must not load pictures, open links, break lines or hide text.
 * The face picker is tested separately, without the fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <optional>

#include "chat/chat_rich_edit.h"
#include "chat/face_picker.h"
#include "chat/game_chat_view.h"
#include "protocol/chat_lines.h"

namespace kelt::chat {
namespace {

// The format of the first fragment whose text is `text`, when there is one.
std::optional<QTextCharFormat> FormatOf(const QTextDocument& document, const QString& text) {
    // A fragment is a stretch of text in one format, and only a whole one matches. A word is thus
    // found only if its format differs from that of its neighbours in the block.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text() == text) {
                return it.fragment().charFormat();
            }
        }
    }
    return std::nullopt;
}

int ImageCount(const QTextDocument& document) {
    int images = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // Pictures sit in the document as characters with an image format, so the fragments
            // show them while the plain text does not name them.
            images += it.fragment().charFormat().isImageFormat() ? 1 : 0;
        }
    }
    return images;
}

// The services read the members through this, at each call. A test can therefore change emphasis_
// or now_ after the view is built and the next call sees it.
class ChatViewTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(faces_.isValid());
        // Only these three faces exist; a test that needs a missing picture uses another number,
        // such as 99.
        for (int n : {1, 7, 12}) {
            QImage face(20, 20, QImage::Format_RGB888);
            face.fill(Qt::yellow);
            // The file name is the face number, so z=7 in the markup shows 7.bmp.
            ASSERT_TRUE(face.save(faces_.filePath(QStringLiteral("%1.bmp").arg(n)), "BMP"));
        }
        ChatViewServices services;
        services.sendChat = [this](const std::string& text) {
            sent_.push_back(text);
            // Reports success, so the view goes on to show its own line and empty the input.
            return true;
        };
        services.ownChatEmphasis = [this] { return emphasis_; };
        services.openUrl = [this](const std::string& address) { opened_.push_back(address); };
        services.tickMs = [this] { return now_; };
        view_ = std::make_unique<CChatView>(std::move(services));
        view_->resize(300, 400);
        // The folder is passed with its closing slash.
        view_->SetFaceDir(faces_.path() + QLatin1Char('/'));
    }

    QTextDocument& Doc() { return *view_->Output()->document(); }

    QTemporaryDir faces_;
    std::unique_ptr<CChatView> view_;
    std::vector<std::string> sent_;
    std::vector<std::string> opened_;
    bool emphasis_ = false;
    // Milliseconds, moved on only by the tests, so the two-second rule is checked without any
    // waiting.
    std::int64_t now_ = 100000;
};

TEST_F(ChatViewTest, SendInputWritesRequestAndOwnLine) {
    view_->SetInputText(QStringLiteral("hello"));
    view_->SendInput();
    ASSERT_EQ(sent_, std::vector<std::string>{"hello"});
    EXPECT_EQ(Doc().toPlainText(), QStringLiteral(" 我说: hello\n"));
    const auto format = FormatOf(Doc(), QStringLiteral("hello"));
    ASSERT_TRUE(format);
    // The colour of one's own normal lines; written as a markup number it is 8421440, with red in
    // the low byte.
    EXPECT_EQ(format->foreground().color(), QColor(64, 128, 128));
    EXPECT_TRUE(view_->Input()->currentText().isEmpty());
    EXPECT_EQ(view_->Input()->count(), 1);  // the history
}

TEST_F(ChatViewTest, EmphasisIsRedBoldFifteenPoints) {
    emphasis_ = true;
    view_->SetInputText(QStringLiteral("loud"));
    view_->SendInput();
    const auto format = FormatOf(Doc(), QStringLiteral("loud"));
    ASSERT_TRUE(format);
    EXPECT_EQ(format->foreground().color(), QColor(255, 0, 0));
    EXPECT_TRUE(format->font().bold());
    // Markup heights are twentieths of a point, so the height of 300 used for emphasis shows as 15
    // points.
    EXPECT_DOUBLE_EQ(format->font().pointSizeF(), 15.0);
}

TEST_F(ChatViewTest, SecondSendWithinTwoSecondsIsHeldBack) {
    view_->SetInputText(QStringLiteral("one"));
    view_->SendInput();
    // Only 1500 ms after the first send, so this one is refused and the text stays in the input
    // for another try.
    now_ += 1500;
    view_->SetInputText(QStringLiteral("two"));
    view_->SendInput();
    EXPECT_EQ(sent_.size(), 1u);
    EXPECT_EQ(view_->Input()->currentText(), QStringLiteral("two"));
    // Exactly 2000 ms after the first send is enough. The refused attempt in between did not start
    // the interval again.
    now_ += 500;
    view_->SendInput();
    EXPECT_EQ(sent_, (std::vector<std::string>{"one", "two"}));
    // A face within the interval is dropped, not kept.
    view_->SendFace(7);
    EXPECT_EQ(sent_.size(), 2u);
}

TEST_F(ChatViewTest, InputIsCutToTheRequestField) {
    // 40 Chinese characters are 80 GBK bytes: 30 of them fit in 61 bytes.
    view_->SetInputText(QString(40, QChar(0x4F60)));
    view_->SendInput();
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_EQ(QString::fromStdString(sent_[0]), QString(30, QChar(0x4F60)));
    view_->SetInputText(QString());
    // Moves past the send interval, so the empty text is the only reason left for nothing being
    // sent.
    now_ += 5000;
    view_->SendInput();
    EXPECT_EQ(sent_.size(), 1u);  // an empty text sends nothing
}

TEST_F(ChatViewTest, FaceSendsMarkupAndShowsPicture) {
    view_->SendFace(7);
    // The empty tag in front ends the format of whatever comes before the face.
    ASSERT_EQ(sent_, std::vector<std::string>{"<><z=7>"});
    EXPECT_EQ(ImageCount(Doc()), 1);
    // A missing picture is left out, its text is still shown.
    view_->AppendChat("<z=99>x");
    EXPECT_EQ(ImageCount(Doc()), 1);
    EXPECT_TRUE(Doc().toPlainText().endsWith(QStringLiteral("x")));
}

TEST_F(ChatViewTest, ReceivedChatIsMarkupToo) {
    view_->AppendChat(protocol::chat_lines::ReceivedChat("bob", false, "<c=255>hi"));
    const auto format = FormatOf(Doc(), QStringLiteral("hi"));
    ASSERT_TRUE(format);
    EXPECT_EQ(format->foreground().color(), QColor(255, 0, 0));
}

TEST_F(ChatViewTest, NoticeLinksOpenTargetButChatLinksDoNot) {
    // Covers both ways a notice gets a link: a tag with its own target, and a bare web address,
    // which is its own target.
    view_->ShowNotice("<notify>see <e=l,l=page1>here<> or http://a.b.c/x now");
    const auto link = FormatOf(Doc(), QStringLiteral("here"));
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->isAnchor());
    const auto address = FormatOf(Doc(), QStringLiteral("http://a.b.c/x"));
    ASSERT_TRUE(address);
    EXPECT_TRUE(address->isAnchor());
    // OpenLink is given the visible words and looks up the target: "here" opens page1.
    view_->OpenLink(QStringLiteral("here"));
    view_->OpenLink(QStringLiteral("http://a.b.c/x"));
    EXPECT_EQ(opened_, (std::vector<std::string>{"page1", "http://a.b.c/x"}));
    // The notice is over: the same markup in a chat line is plain text.
    view_->AppendChat(" bob说: <e=l,l=page2>there\r\n");
    const auto plain = FormatOf(Doc(), QStringLiteral("there"));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->isAnchor());
    // The limit for chat is back in force, so the notice has left neither its links nor its larger
    // sizes switched on.
    EXPECT_EQ(view_->Output()->MaxTextSize(), 300);
}

// Links are looked up by their visible text, so two links both reading "go" compete and the later
// one must win. A text that is no link gives an empty target.
TEST_F(ChatViewTest, LaterLinkTargetWins) {
    view_->ShowNotice("<e=l,l=first>go<e=l,l=second>go");
    EXPECT_EQ(view_->Output()->FindLink("go"), "second");
    EXPECT_EQ(view_->Output()->FindLink("unknown"), "");
}

TEST_F(ChatViewTest, UntrustedMarkupLoadsNothing) {
    // Tries three ways out of the chat: an HTML picture, a path where a face number belongs and a
    // link to a local file. The tags vanish and only the letters between them remain.
    view_->AppendChat("<img src=http://evil/x.png>a<z=../x>b<f=x,l=file:///etc/passwd,e=l>c");
    EXPECT_EQ(ImageCount(Doc()), 0);
    EXPECT_EQ(Doc().toPlainText(), QStringLiteral("abc"));
    const auto c = FormatOf(Doc(), QStringLiteral("c"));
    ASSERT_TRUE(c);
    EXPECT_FALSE(c->isAnchor());
    // Asks the output directly, since the missing picture alone would not prove that a web address
    // is refused when the document requests it.
    EXPECT_FALSE(
        view_->Output()
            ->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("http://evil/x.png")))
            .isValid());
}

TEST_F(ChatViewTest, OutputKeepsABoundedNumberOfLines) {
    for (int i = 0; i < CChatRichEdit::kMaxLines + 500; ++i) {
        view_->AppendChat(" <c=255>line " + std::to_string(i) + "\r\n");
    }
    EXPECT_LE(Doc().blockCount(), CChatRichEdit::kMaxLines);
    EXPECT_TRUE(Doc().toPlainText().contains(QStringLiteral("line 2499")));
    EXPECT_FALSE(Doc().toPlainText().contains(QStringLiteral("line 0\n")));
}

// Show face 7, clear, show face 7 again, paint: the picture comes from the view's own cache
// (the document's resources went with the clear), not from a loader asking itself again.
TEST_F(ChatViewTest, ClearThenTheSameFacePaints) {
    view_->AppendChat("<><z=7>");
    // Painting makes the document ask for its picture, so the face has been loaded once before the
    // clear.
    view_->grab();
    // Takes the route of the menu's signal; ClearChat is called directly further down, so both
    // ways of clearing are covered.
    emit view_->Output()->clearRequested();  // the context menu's 清屏
    EXPECT_TRUE(Doc().toPlainText().isEmpty());
    EXPECT_EQ(ImageCount(Doc()), 0);
    view_->AppendChat("<><z=7>x");
    EXPECT_EQ(ImageCount(Doc()), 1);
    EXPECT_FALSE(view_->grab().isNull());
    // Inside the document a face is named by this address and not by a file path. The 20 by 20
    // size shows that the picture is the one saved in SetUp.
    const QVariant picture = view_->Output()->loadResource(QTextDocument::ImageResource,
                                                           QUrl(QStringLiteral("kelt-face:7")));
    EXPECT_EQ(picture.value<QImage>().size(), QSize(20, 20));
    EXPECT_FALSE(
        view_->Output()
            ->loadResource(QTextDocument::ImageResource, QUrl(QStringLiteral("kelt-face:99")))
            .isValid());
    view_->ClearChat();
    view_->SendFace(7);
    EXPECT_EQ(ImageCount(Doc()), 1);
    view_->grab();
}

// Names and texts of others through the real view: one line each, readable sizes and
// colours, their colour and faces kept.
TEST_F(ChatViewTest, ForeignTextCannotForgeOrHideLines) {
    struct Case {
        const char* name;
        std::string sender;
        // The frame marks case uses two code points that Qt's text document keeps for the start
        // and end of a frame, so they must not reach it as text.
        std::string text;
    } cases[] = {
        {"ForgedLeaveLine", "bob", "hi\r\n <c=255>alice离开第1桌"},
        {"BreakInName", "bob\n<c=255>carol", "x"},
        {"UnicodeBreaks", "bob", "a\u2028b\u2029c"},
        {"InvisibleSize", "bob", "<s=0>secret"},
        {"WhiteText", "<c=16777215>bob", "<c=16777215>secret"},
        {"FrameMarks", "bob", "a\uFDD0b\uFDD1c"},
    };
    for (const Case& c : cases) {
        // Each case starts from an empty document, so the counts below concern one line only.
        view_->ClearChat();
        view_->AppendChat(protocol::chat_lines::ReceivedChat(c.sender, false, c.text));
        const QString plain = Doc().toPlainText();
        // The only break allowed is the line's own ending. A second one would mean that the
        // sender's name or text had started a line of its own.
        EXPECT_EQ(plain.count(QLatin1Char('\n')), 1) << c.name << ": " << plain.toStdString();
        EXPECT_TRUE(plain.endsWith(QLatin1Char('\n'))) << c.name;
        for (QTextBlock block = Doc().begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat format = it.fragment().charFormat();
                const QColor color = format.foreground().color();
                // The chat font is set in pixels (12), tags in points (9 at least).
                const QFont font = format.font();
                // Qt reports -1 for the unit a font was not set in, so only one of the two sizes
                // can be meaningful.
                EXPECT_TRUE(font.pointSizeF() >= 9.0 || font.pixelSize() >= 12) << c.name;
                // The same limit of 150 as in the clamping of foreign colours: white reduced to
                // 150 in each channel has a grey value of exactly 150.
                EXPECT_LE(qGray(color.rgb()), 150) << c.name;
            }
        }
    }
    view_->ClearChat();
    view_->AppendChat(protocol::chat_lines::ReceivedChat("bob", false, "<c=255>red<z=7>"));
    const auto red = FormatOf(Doc(), QStringLiteral("red"));
    ASSERT_TRUE(red);
    // Pure red has a grey value of only 87, well under the limit, so it must come through
    // unchanged.
    EXPECT_EQ(red->foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(ImageCount(Doc()), 1);
}

// A notice is known by where it came from: a chat line that starts like one is chat.
TEST_F(ChatViewTest, ChatThatLooksLikeANoticeHasNoLinks) {
    view_->AppendChat("<notify><e=l,l=page1>here<s=3000>big");
    const auto here = FormatOf(Doc(), QStringLiteral("here"));
    ASSERT_TRUE(here);
    EXPECT_FALSE(here->isAnchor());
    // The link is not even recorded, so opening the word "here" would find no target.
    EXPECT_EQ(view_->Output()->FindLink("here"), "");
    const auto big = FormatOf(Doc(), QStringLiteral("big"));
    ASSERT_TRUE(big);
    EXPECT_DOUBLE_EQ(big->font().pointSizeF(), 15.0);  // the chat's cap, not the notice's
}

TEST(FacePickerTest, TwentyFiveFacesInThreeRows) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (int n = 1; n <= 25; ++n) {
        QImage face(20, 20, QImage::Format_RGB888);
        face.fill(Qt::white);
        ASSERT_TRUE(face.save(dir.filePath(QStringLiteral("%1.bmp").arg(n)), "BMP"));
    }
    // Skipped: no leading number, number 0, not a bitmap.
    QImage(4, 4, QImage::Format_RGB888).save(dir.filePath(QStringLiteral("x.bmp")), "BMP");
    QImage(4, 4, QImage::Format_RGB888).save(dir.filePath(QStringLiteral("0.bmp")), "BMP");
    // This one has a usable number but no readable picture, so it must be dropped for its content
    // and not for its name.
    QFile broken(dir.filePath(QStringLiteral("30.bmp")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a bitmap");
    broken.close();
    QFile ini(dir.filePath(QStringLiteral("face.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // The key is the face number and the value becomes the tooltip of that face's button.
    ini.write("[Remark]\n7=微笑\n");
    ini.close();

    CFacePicker picker(nullptr);
    // The folder holds 28 files ending in .bmp; the three bad ones are not counted.
    EXPECT_EQ(picker.LoadFaces(dir.path() + QLatin1Char('/')), 25);
    // Cells are 24 pixels square, ten to a row: 25 faces fill rows of 10, 10 and 5, giving 240 by
    // 72.
    EXPECT_EQ(picker.PickerSize(), QSize(240, 72));
    const auto buttons = picker.findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 25);
    // Buttons come in order of face number, counted from 0, so index 6 is face 7.
    EXPECT_EQ(buttons[6]->toolTip(), QStringLiteral("微笑"));
    // Index 24 falls in column 4 (24 modulo 10) of row 2 (24 divided by 10), so its corner is at
    // 96, 48.
    EXPECT_EQ(buttons[24]->geometry(), QRect(4 * 24, 2 * 24, 24, 24));
    std::vector<int> chosen;
    QObject::connect(&picker, &CFacePicker::faceChosen, [&](int n) { chosen.push_back(n); });
    // The signal carries the face number and not the index: button 11 reports 12.
    buttons[11]->click();
    picker.ChooseFace(300);  // beyond the picker's slots: does nothing
    EXPECT_EQ(chosen, std::vector<int>{12});
}

}  // namespace
}  // namespace kelt::chat
