#include "spine_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "platform/pc/headless.h"
#include "platform/pc/pc.h"
#include "player/control.h"
#include "player/display.h"
#include "player/playlist.h"

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
    previous_ = fs::current_path().string();
    char pattern[] = "/tmp/kino_spine_XXXXXX";
    path_ = mkdtemp(pattern);
    fs::current_path(path_);
}

ScratchFolder::~ScratchFolder() {
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

void ScratchFolder::Write(const std::string& name, const std::string& bytes) const {
    fs::path full = fs::path(path_) / name;
    fs::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary) << bytes;
}

std::string ScratchFolder::Read(const std::string& name) const {
    std::ifstream in(fs::path(path_) / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ScratchFolder::Exists(const std::string& name) const {
    return fs::exists(fs::path(path_) / name);
}

static std::vector<StandInCall> calls;
static std::vector<uint32_t> waitTimes;

std::vector<StandInCall>& StandInCalls() { return calls; }
std::vector<uint32_t>& StandInWaitTimes() { return waitTimes; }

std::string StandInNames() {
    std::string names;
    for (const StandInCall& call : calls)
        names += (names.empty() ? "" : " ") + call.name;
    return names;
}

std::string StandInLpf(const std::string& name, int frames, int answer) {
    return "LPF " + name + " " + std::to_string(frames) + " " + std::to_string(answer) + "\n";
}

std::string StandInIff(const std::string& name, int frames, int answer) {
    return "FORM" + name + " " + std::to_string(frames) + " " + std::to_string(answer) + "\n";
}

// Plays like the decoders: an "LPF " file sets mode 13h with a palette of
// its own (faded in and out with fades), a "FORM" file the planar screen;
// then for each frame poll, draw, wait. Loops 0 plays until a poll says stop.
static int16_t StandInDecoder(DosFile* file, int16_t loops, int fades) {
    char text[200] = {};
    DosRead(file, text, sizeof text - 1);
    char name[100] = {};
    int frames = 1;
    int answer = 1;
    std::sscanf(text + 4, "%99s %d %d", name, &frames, &answer);
    calls.push_back({name, loops, fades, Playback.FrameRate, Playback.MouseAbort, 0});
    if (answer == 0) return 0;
    bool planar = std::strncmp(text, "FORM", 4) == 0;
    if (planar) {
        PlaneBitmap bitmap;
        OpenPlanarScreen(&bitmap);
        LoadPalette();
    } else {
        SetVideoMode(0x13);
        for (uint32_t k = 0; k < kPaletteBytes; k++)
            Display.ScreenPalette[k] = uint8_t(k % 64);
        if (fades)
            FadeIn();
        else
            LoadPalette();
        ResetFrameClock();
    }
    uint8_t* screen = DisplayMemory();
    bool stopped = false;
    for (int pass = 0; !stopped && (loops == 0 || pass < loops); pass++) {
        for (int frame = 0; frame < frames; frame++) {
            if (PollInput() != 0) {
                stopped = true;
                break;
            }
            screen[calls.back().framesShown % 8000] = uint8_t(frame + 1);
            calls.back().framesShown++;
            CountFrameShown();
            WaitNextFrame();
            waitTimes.push_back(PcReadTimer());
        }
    }
    if (fades && !planar) FadeOut();
    PcDecoderReturned();
    return int16_t(answer);
}

void UseStandInDecoders() {
    calls.clear();
    waitTimes.clear();
    KinovueSetDecoders(StandInDecoder, StandInDecoder);
}

void UseRealDecoders() { KinovueSetDecoders(nullptr, nullptr); }

int RunKinovue(const std::vector<std::string>& words, const std::string& script,
               std::string* output) {
    std::vector<std::string> storage = {"kinovue"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    PcHeadlessOptions options;
    options.script = script;
    PcHeadlessUse(options);
    testing::internal::CaptureStdout();
    int status = KinovueMain(int(storage.size()), argv.data());
    std::string printed = testing::internal::GetCapturedStdout();
    PcHeadlessRelease();
    if (output != nullptr) *output = printed;
    return status;
}

int RunKinovueWith(const std::vector<std::string>& words, const PcHeadlessOptions& options,
                   std::string* output, std::string* errors) {
    std::vector<std::string> storage = {"kinovue"};
    storage.insert(storage.end(), words.begin(), words.end());
    std::vector<char*> argv;
    for (std::string& word : storage)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    PcHeadlessUse(options);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int status = KinovueMain(int(storage.size()), argv.data());
    std::string printed = testing::internal::GetCapturedStdout();
    std::string said = testing::internal::GetCapturedStderr();
    PcHeadlessRelease();
    if (output != nullptr) *output = printed;
    if (errors != nullptr) *errors = said;
    return status;
}

void StartHeadless(const std::string& script, bool withPalettes) {
    PcHeadlessOptions options;
    options.script = script;
    PcHeadlessUse(options);
    if (withPalettes) {
        ASSERT_TRUE(KinovueOpen());
    } else {
        KinovueReset();
        ASSERT_TRUE(PcStart());
    }
}

void StopHeadless() {
    KinovueClose();
    PcHeadlessRelease();
}

std::vector<std::string> LogLines(const std::string& log, const std::string& kind) {
    std::vector<std::string> lines;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, kind.size() + 1, kind + " ") == 0) lines.push_back(line);
    return lines;
}
