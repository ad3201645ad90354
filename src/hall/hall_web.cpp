#include "hall/hall_web.h"

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace kelt::hall {

CHallWebServer::CHallWebServer() = default;
CHallWebServer::~CHallWebServer() {
    Stop();
}

bool CHallWebServer::Start(const std::string& root, int port, std::string* error) {
    if (!std::filesystem::is_directory(root)) {
        *error = "web root not found: " + root;
        return false;
    }
    server_ = std::make_unique<httplib::Server>();
    // The mount point refuses paths that leave the root.
    if (!server_->set_mount_point("/", root)) {
        *error = "cannot serve " + root;
        return false;
    }
    // The client joins the notice host and the path with a '/', and the path starts with one:
    // accept the doubled slash for the notice file.
    const std::string notices = root + "/notify/game/";
    server_->Get(R"(/+notify/game/(\d{1,9})\.txt)", [notices](const httplib::Request& req,
                                                              httplib::Response& res) {
        std::ifstream in(notices + req.matches[1].str() + ".txt", std::ios::binary);
        if (!in) {
            res.status = 404;
            return;
        }
        std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        res.set_content(body, "text/plain; charset=gbk");
    });
    server_->set_file_extension_and_mimetype_mapping("txt", "text/plain; charset=gbk");
    server_->set_file_extension_and_mimetype_mapping("htm", "text/html; charset=utf-8");
    server_->set_file_extension_and_mimetype_mapping("html", "text/html; charset=utf-8");
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (port_ <= 0) {
        *error = "cannot listen for the web pages";
        server_.reset();
        return false;
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

void CHallWebServer::Stop() {
    if (server_) {
        server_->stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    server_.reset();
}

std::string CHallWebServer::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace kelt::hall
