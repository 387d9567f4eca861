// A stand-in for the player in IdleReel's tests: it notes its arguments in
// player.log of its current folder and ends as FAKE_PLAYER asks:
//   write (default)  writes "not blanking" to kinovue.zvt and ends
//   silent           ends without writing anything
//   killed           is killed by SIGKILL without writing anything
//   hold             waits (up to 30 s) until a file "release" appears, then writes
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

} // namespace

int main(int argc, char** argv) {
    if (FILE* log = std::fopen("player.log", "ab")) {
        for (int i = 1; i < argc; i++)
            std::fprintf(log, "%s%s", i > 1 ? " " : "", argv[i]);
        std::fputc('\n', log);
        std::fclose(log);
    }
    const char* mode = std::getenv("FAKE_PLAYER");
    if (mode == nullptr || std::strcmp(mode, "write") == 0) {
        WriteState();
    } else if (std::strcmp(mode, "killed") == 0) {
        raise(SIGKILL);
    } else if (std::strcmp(mode, "hold") == 0) {
        for (int i = 0; i < 3000 && access("release", F_OK) != 0; i++)
            usleep(10000);
        WriteState();
    }
    return 0;
}
