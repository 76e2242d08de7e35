/*
 * Gives each test a temporary folder of its own, named with the process id and the test's name so
 * that parallel runs and different tests do not collide. SetUp creates the folder, and TearDown
 * removes it with everything in it. path joins a file name onto the folder, while read and write
 * move whole files as binary strings; a file that cannot be opened reads as empty.
 */
#pragma once
// A test fixture with a fresh folder of its own, removed after each test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <unistd.h>

namespace bootsim::test {

class ScratchFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = std::filesystem::temp_directory_path() /
                ("bootsim-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string path(const char* name) const { return (m_dir / name).string(); }
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void write(const std::string& file, const std::string& content) {
        std::ofstream(file, std::ios::binary) << content;
    }

    std::filesystem::path m_dir;
};

}  // namespace bootsim::test
