// Chat markup from other players and notices: the parser, the taming of others' markup and,
// where Qt is at hand, the rendering into the chat view's document, headless. The first byte
// sets the view's options; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "markup/chat_markup.h"
#include "markup/foreign_markup.h"

#ifdef KELT_FUZZ_RENDER
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTextDocument>
#include <memory>

#include "chat/chat_rich_edit.h"
#endif

using namespace kelt::markup;
#ifdef KELT_FUZZ_RENDER
using kelt::chat::CChatRichEdit;
#endif

namespace {

#ifdef KELT_FUZZ_RENDER
struct Renderer {
    QTemporaryDir faces;
    std::unique_ptr<CChatRichEdit> view;
    QImage canvas{200, 120, QImage::Format_RGB32};

    Renderer() {
        QImage face(20, 20, QImage::Format_RGB888);
        face.fill(Qt::yellow);
        face.save(faces.filePath(QStringLiteral("7.bmp")), "BMP");
        view = std::make_unique<CChatRichEdit>();
        view->resize(200, 120);
        view->SetFaceDir(faces.path() + QLatin1Char('/'));
    }
};
Renderer* g_renderer = nullptr;
#endif

// A rendered run's text never holds a '<' that started a tag, and a tamed text stays tamed.
void CheckParse(std::string_view text, const MarkupOptions& options) {
    for (const ChatRun& run : ParseMarkup(text, options)) {
        if (run.format.tagged && run.format.height > options.maxTextSize)
            __builtin_trap();
        if (run.format.face.size() > 4 * ChatRunFormat::kMaxFaceChars ||
            run.format.linkTarget.size() > 4 * ChatRunFormat::kMaxTargetChars)
            __builtin_trap();
        if (run.format.link && !options.linksEnabled)
            __builtin_trap();
    }
    const ForeignMarkupLimits limits;
    const std::string tamed = TameForeignMarkup(text, limits);
    if (TameForeignMarkup(tamed, limits) != tamed)
        __builtin_trap();
    for (const ChatRun& run : ParseMarkup(tamed, {limits.maxHeight, true})) {
        if (run.text.find_first_of("\r\n") != std::string::npos || run.format.link ||
            !run.format.linkTarget.empty())
            __builtin_trap();
        if (run.format.tagged &&
            (run.format.height < limits.minHeight || run.format.height > limits.maxHeight))
            __builtin_trap();
    }
}

}  // namespace

#ifdef KELT_FUZZ_RENDER
// The cache that fontconfig keeps until the process ends (as in the tests'
// suppressions); leaks of kelt's own code are still reported.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
#endif

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
#ifdef KELT_FUZZ_RENDER
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(*argc, *argv);
    g_renderer = new Renderer;  // lives for the whole run
#else
    (void)argc;
    (void)argv;
#endif
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16)
        return 0;
    const bool links = (data[0] & 1) != 0;
    const int maxTextSize = (data[0] & 2) != 0 ? 3000 : 300;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    CheckParse(text, {maxTextSize, links});
#ifdef KELT_FUZZ_RENDER
    CChatRichEdit& view = *g_renderer->view;
    if ((data[0] & 4) != 0)
        view.ClearChat();  // a clear between lines, as the user may ask for it
    view.SetMaxTextSize(maxTextSize);
    view.EnableLinks(links);
    view.AppendMarkup(std::string(text));
    view.AppendMarkup(TameForeignMarkup(text));
    view.render(&g_renderer->canvas);
    if (view.document()->blockCount() > CChatRichEdit::kMaxLines)
        __builtin_trap();
#endif
    return 0;
}
