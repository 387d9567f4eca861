// Shared pieces of the player spine's tests: a scratch folder to run in,
// in-process headless runs, and a stand-in decoder that plays like a real
// one (poll, draw, wait) and records what it was asked to do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/player/crc_hex.h"
#include "platform/dos/dos.h"

// A fresh folder that becomes the current directory for one test.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& path() const { return path_; }
    // Writes a file (binary) below the folder, making its folders.
    void Write(const std::string& name, const std::string& bytes) const;
    std::string Read(const std::string& name) const;
    bool Exists(const std::string& name) const;

  private:
    std::string path_;
    std::string previous_;
};

// What the stand-in decoder saw on one call.
struct StandInCall {
    std::string name; // the word after the tag in the file
    int16_t loops;
    int fades;
    int16_t rate;    // Playback.FrameRate when the call began
    bool mouseAbort; // Playback.MouseAbort when the call began
    int framesShown; // frames drawn in all its loops
};

// Stand-in file contents: "LPF <name> <frames> <answer>" or the FORM twin.
// The stand-in answers <answer> (0 refuses, before drawing anything).
std::string StandInLpf(const std::string& name, int frames = 1, int answer = 1);
std::string StandInIff(const std::string& name, int frames = 1, int answer = 1);

// Installs the stand-in for both kinds and clears the record.
void UseStandInDecoders();
void UseRealDecoders();
std::vector<StandInCall>& StandInCalls();
// Names of the calls in order, joined by blanks.
std::string StandInNames();
// Clock after each frame wait of the stand-in, all calls.
std::vector<uint32_t>& StandInWaitTimes();

// Runs KinovueMain on the words given (the program name is added) with the
// headless driver and the script; stdout is captured into *output.
int RunKinovue(const std::vector<std::string>& words, const std::string& script,
               std::string* output = nullptr);

// RunKinovue with the headless options given whole; standard output and
// standard error are captured into *output and *errors.
struct PcHeadlessOptions;
int RunKinovueWith(const std::vector<std::string>& words, const PcHeadlessOptions& options,
                   std::string* output, std::string* errors);

// Starts the headless machine alone for the tests of single operations,
// with the palettes the decoders need when asked; StopHeadless frees them.
void StartHeadless(const std::string& script, bool withPalettes = false);
void StopHeadless();

// The log's lines whose first word is kind.
std::vector<std::string> LogLines(const std::string& log, const std::string& kind);
