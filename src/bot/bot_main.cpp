// kelt-bot: a computer player for one seat. The hall starts it with the launch line as its
// single argument; options before the line (or KELT_BOT_* variables) tune it.
#include <string>
#include <vector>

#include "bot/bot_app.h"
#include "bot/bot_options.h"

extern char** environ;

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::vector<std::string> environment;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) environment.emplace_back(*e);
    kelt::bot::BotOptions options;
    if (const auto exit = kelt::bot::ParseBotOptions(args, environment, options)) {
        return *exit;
    }
    kelt::bot::CBotApp app(options);
    return app.Run();
}
