/* Prints how long the keyboard and the mouse have been idle, once a second.
 * With an argument, stops after that many seconds. */
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include "naphook.h"

int main(int argc, char** argv) {
    int seconds = argc > 1 ? atoi(argv[1]) : -1;
    INSTALLJRNLHOOK(1);
    for (int i = 0; seconds < 0 || i < seconds; i++) {
        uint32_t idle = GETTICKCOUNT() - GETLASTEVENTTIME();
        printf("idle %u.%03u s (last event at %u)\n", idle / 1000, idle % 1000, GETLASTEVENTTIME());
        fflush(stdout);
        sleep(1);
    }
    INSTALLJRNLHOOK(0);
    return 0;
}
