/*
 * Gives a log test a directory of its own, named from the process id and the test name so that
 * parallel runs do not share log files, and reads the text back from the path the logger reports.
 */
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "net/nxl_log.h"

namespace kelt::net {

// Sends the log to a fresh folder for the test and reads it back.
class LogToTempDir : public testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("kelt-net-log-" + std::to_string(getpid()) + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        NxlLogSetDirectory(dir_.string());
    }
    void TearDown() override {
        // The logger is redirected and shut down first, so the folder is deleted last.
        NxlLogSetDirectory({});
        NxlLogExit();
        std::filesystem::remove_all(dir_);
    }
    std::string LogText() const {
        std::ifstream in(NxlLogCurrentPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::string LastLogLine() const {
        std::string text = LogText();
        // One trailing CRLF is dropped, so "a\r\nb\r\n" yields "b"; text without a CRLF comes back
        // whole.
        if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) {
            text.resize(text.size() - 2);
        }
        const size_t start = text.rfind("\r\n");
        return start == std::string::npos ? text : text.substr(start + 2);
    }

    std::filesystem::path dir_;
};

}  // namespace kelt::net
