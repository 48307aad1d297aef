/* bench_line_client PORT COUNT DESCRIPTION TEXT: the floor of the socket road
 * for a Windows program under Wine. Connects to device-sim on 127.0.0.1:PORT,
 * drops what the device sent since the last answer (as every host must, so
 * that a byte that came early is not taken for this line's answer: one
 * FIONREAD, and a recv of what it counts), sends the goods line 0x01
 * DESCRIPTION 0x09 TEXT 0x04 and waits for its answer byte with a blocking
 * recv, COUNT times, and prints the mean time of
 * a line in microseconds from the tenth of the lines to the last, as
 * bench/serial.sh times tarvik-sim's lines from its trace. */
#include <winsock2.h>
#include <ws2tcpip.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "hostapi/host_records.h"

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: bench_line_client PORT COUNT DESCRIPTION TEXT\n");
        return 2;
    }
    int port = atoi(argv[1]), count = atoi(argv[2]);
    char line[GoodsLineSize];
    int length = snprintf(line, sizeof line, "%c%s%c%s%c", LineSoh, argv[3], LineTab, argv[4], LineEot);
    if (port < 1 || port > 65535 || count < 10 || length < 0 || length >= (int)sizeof line) {
        fprintf(stderr, "bench_line_client: a port, at least 10 lines, and texts that fit %d bytes\n", (int)sizeof line - 1);
        return 2;
    }
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) {
        fprintf(stderr, "bench_line_client: no Winsock\n");
        return 1;
    }
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_port = htons((unsigned short)port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    BOOL on = TRUE;
    /* As tarvik-sim's link does: each line goes out at once. */
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, (const char *)&on, sizeof on);
    if (s == INVALID_SOCKET || connect(s, (struct sockaddr *)&address, sizeof address) != 0) {
        fprintf(stderr, "bench_line_client: cannot connect to 127.0.0.1:%d (error %d)\n", port, WSAGetLastError());
        return 1;
    }
    LARGE_INTEGER frequency, start = {0}, end;
    QueryPerformanceFrequency(&frequency);
    int first = count / 10;
    for (int i = 0; i < count; ++i) {
        if (i == first) QueryPerformanceCounter(&start);
        u_long stray = 0;
        if (ioctlsocket(s, FIONREAD, &stray) != 0) {
            fprintf(stderr, "bench_line_client: cannot count waiting bytes (error %d)\n", WSAGetLastError());
            return 1;
        }
        while (stray > 0) {
            char dropped[256];
            int got = recv(s, dropped, stray < sizeof dropped ? (int)stray : (int)sizeof dropped, 0);
            if (got <= 0) break;
            stray -= (u_long)got;
        }
        char answer;
        if (send(s, line, length, 0) != length || recv(s, &answer, 1, 0) != 1) {
            fprintf(stderr, "bench_line_client: the device went away after %d lines\n", i);
            return 1;
        }
    }
    QueryPerformanceCounter(&end);
    printf("%.1f\n", 1e6 * (double)(end.QuadPart - start.QuadPart) / (double)frequency.QuadPart / (count - first));
    closesocket(s);
    WSACleanup();
    return 0;
}
