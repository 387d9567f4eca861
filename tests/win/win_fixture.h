// A headless window system for one test: a temporary folder, a script and
// the transcript it writes.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/win/driver.h"

class WinTest : public ::testing::Test {
  protected:
    std::string dir;
    std::string startDir;
    HINSTANCE inst = 0;

    void SetUp() override {
        char tmpl[] = "/tmp/kino-win-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        char cwd[4096];
        startDir = getcwd(cwd, sizeof cwd) ? cwd : "/";
        setenv("KINO_WIN_DRIVER", "headless", 1);
        setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
        unsetenv("KINO_WIN_TICK_START");
    }

    void TearDown() override {
        WinShutdown();
        // KINO_WIN_TEST_SHOW=1 prints each test's transcript, for reading.
        if (getenv("KINO_WIN_TEST_SHOW")) printf("%s", Transcript().c_str());
        unsetenv("KINO_WIN_SCRIPT");
        unsetenv("KINO_WIN_TRANSCRIPT");
        if (chdir(startDir.c_str()) != 0) ADD_FAILURE() << "cannot go back to " << startDir;
        std::string cmd = "rm -rf '" + dir + "'";
        if (system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
    }

    // Starts the window system with the script (lines joined by newlines).
    void Start(const std::string& script, const char* name = "TestProg") {
        std::string path = dir + "/script.txt";
        std::ofstream(path) << script;
        setenv("KINO_WIN_SCRIPT", path.c_str(), 1);
        setenv("KINO_WIN_TRANSCRIPT", (dir + "/transcript.txt").c_str(), 1);
        char arg0[] = "test";
        char* argv[] = {arg0, nullptr};
        inst = WinStartup(1, argv, name);
        ASSERT_NE(inst, 0);
    }

    std::string Transcript() {
        std::ifstream in(dir + "/transcript.txt");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Runs a message loop until WM_QUIT; answers its wParam.
    int Loop() {
        MSG msg;
        while (GetMessage(&msg, 0, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        return int(msg.wParam);
    }
};
