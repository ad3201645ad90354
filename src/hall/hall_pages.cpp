#include "hall/hall_pages.h"

#include <unistd.h>

#include "hall/local_setup.h"
#include "platform/folders.h"
#include "platform/profile.h"
#include "shell/local_paths.h"
#ifdef KELT_HALL_WRITES_DOMAINS
#include "webfilter/url_filter.h"
#endif

namespace kelt::hall {

bool CHallPages::Start(const HallPagesOptions& options, std::string* error) {
    HallWebOptions web;
    web.root = options.webRoot;
    web.port = options.httpPort;
    // An installed game's data folder holds links into the package's tree.
    const std::string installed = platform::GetInstalledDataDir(options.programDir);
    web.dataTree = installed.empty() ? std::string() : installed + "web";
    if (!web_.Start(web, error)) {
        return false;
    }
    running_ = true;
    // The clients open the rules and skin pages below this address, and their browser panes
    // may go to the hall's pages only.
    platform::WritePrivateProfileString("SYSTEM", "WebRoot", web_.BaseAddress() + "/",
                                        platform::GetPlatformIniPath());
    WriteDomainFile(options.hallWindow);
    return true;
}

void CHallPages::WriteDomainFile([[maybe_unused]] int32_t hallWindow) {
#ifdef KELT_HALL_WRITES_DOMAINS
    const std::string hallDir = platform::GetHallDir();
    if (hallDir.empty()) {
        return;  // no hall folder configured: nothing to write beside it
    }
    const std::string ini = platform::GetPlatformIniPath();
    webfilter::DomainKey key{};
    if (!webfilter::ReadDomainKey(ini, key)) {
        std::string hex;
        if (!MakeRandomKeyHex(&hex) ||
            !platform::WritePrivateProfileString("SYSTEM", "DomainKey", hex, ini) ||
            !webfilter::ReadDomainKey(ini, key)) {
            return;
        }
    }
    // A file of this game's own: another local game at the same time serves its pages on
    // another port and must not replace this one's list.
    domainFile_ = shell::GetDomainFilePath(hallWindow);
    platform::MakeDirectories(platform::DirectoryOf(domainFile_));
    const std::string host = "127.0.0.1:" + std::to_string(web_.Port());
    webfilter::WriteAllowedDomains(domainFile_, key, {host, "127.0.0.1", "localhost"});
#endif
}

void CHallPages::Stop() {
    running_ = false;
    web_.Stop();
    if (!domainFile_.empty()) {
        ::unlink(domainFile_.c_str());
        domainFile_.clear();
    }
}

}  // namespace kelt::hall
