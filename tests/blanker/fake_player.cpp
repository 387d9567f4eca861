// A stand-in for the player in IdleReel's tests. It notes its arguments and
// what the state file held when it started in player.log of its current
// folder, then ends as FAKE_PLAYER asks:
//   write (default)  writes "not blanking" to kinovue.zvt and ends
//   delay            the same after FAKE_PLAYER_DELAY_MS milliseconds
//   silent           ends without writing anything
//   killed           is killed by SIGKILL without writing anything
//   hold             waits to be killed (30 s at most), then writes
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void WriteState() {
    if (FILE* state = std::fopen("kinovue.zvt", "wb")) {
        std::fputs("not blanking\r\n", state);
        std::fclose(state);
    }
}

// The state file's first line without its line end, "(none)" without a file.
void StateAtStart(char* line, int size) {
    std::snprintf(line, size, "(none)");
    if (FILE* state = std::fopen("kinovue.zvt", "rb")) {
        if (std::fgets(line, size, state) == nullptr) line[0] = 0;
        line[std::strcspn(line, "\r\n")] = 0;
        std::fclose(state);
    }
}

} // namespace

int main(int argc, char** argv) {
    char state[64];
    StateAtStart(state, sizeof state);
    if (FILE* log = std::fopen("player.log", "ab")) {
        std::fprintf(log, "state=%s args=", state);
        for (int i = 1; i < argc; i++)
            std::fprintf(log, "%s%s", i > 1 ? " " : "", argv[i]);
        std::fputc('\n', log);
        std::fclose(log);
    }
    const char* mode = std::getenv("FAKE_PLAYER");
    if (mode == nullptr) mode = "write";
    if (std::strcmp(mode, "delay") == 0) {
        const char* ms = std::getenv("FAKE_PLAYER_DELAY_MS");
        usleep(useconds_t(ms ? std::atoi(ms) : 1000) * 1000);
        WriteState();
    } else if (std::strcmp(mode, "killed") == 0) {
        raise(SIGKILL);
    } else if (std::strcmp(mode, "hold") == 0) {
        sleep(30);
        WriteState();
    } else if (std::strcmp(mode, "silent") != 0) {
        WriteState();
    }
    return 0;
}
