/* line_client PORT|TTY COUNT DESCRIPTION TEXT: one goods line from a native
 * client. Sends the line 0x01 DESCRIPTION 0x09 TEXT 0x04 to device-sim on
 * 127.0.0.1:PORT, or on the serial line at the path TTY (set raw), and waits
 * for its answer byte, COUNT times, and prints the mean round trip in
 * microseconds. */
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include "hostapi/host_records.h"

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: line_client PORT|TTY COUNT DESCRIPTION TEXT\n");
        return 2;
    }
    char line[GoodsLineSize];
    int length = snprintf(line, sizeof line, "%c%s%c%s%c", LineSoh, argv[3], LineTab, argv[4], LineEot);
    int count = atoi(argv[2]);
    if (count < 1 || length < 0 || length >= (int)sizeof line) {
        fprintf(stderr, "line_client: at least one line, and texts that fit %d bytes\n", (int)sizeof line - 1);
        return 2;
    }
    int s;
    if (strchr(argv[1], '/') != NULL) {
        s = open(argv[1], O_RDWR | O_NOCTTY);
        struct termios raw;
        if (s < 0 || tcgetattr(s, &raw) != 0) {
            perror("line_client: the line");
            return 1;
        }
        cfmakeraw(&raw);
        tcsetattr(s, TCSANOW, &raw);
    } else {
        struct sockaddr_in address = {0};
        address.sin_family = AF_INET;
        address.sin_port = htons((unsigned short)atoi(argv[1]));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        s = socket(AF_INET, SOCK_STREAM, 0);
        int on = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        if (connect(s, (struct sockaddr *)&address, sizeof address) != 0) {
            perror("line_client: connect");
            return 1;
        }
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (int i = 0; i < count; ++i) {
        char answer;
        if (write(s, line, (size_t)length) != (ssize_t)length || read(s, &answer, 1) != 1) {
            fprintf(stderr, "line_client: the device went away after %d lines\n", i);
            return 1;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    double us = ((end.tv_sec - start.tv_sec) * 1e9 + (end.tv_nsec - start.tv_nsec)) / 1e3 / count;
    printf("%.1f\n", us);
    close(s);
    return 0;
}
