/* attendance: connects to a terminal over UDP, downloads its attendance log
 * and its users, prints them and closes the connection.
 *
 *   attendance HOST [PORT [KEY]]
 *
 * Written in C against the installed headers and library:
 *   cc attendance.c $(pkg-config --cflags --libs vxsdk) -o attendance */
#include <stdio.h>
#include <stdlib.h>

#include "vxsdk.h"

static int printLog(void* terminal) {
  int count = 0;
  int number, year, month, day, hour, minute, second;
  unsigned char verifyMode, state;
  int result = VX_ReadLog(terminal, 0);
  if (result < 0) {
    fprintf(stderr, "attendance: downloading the attendance log failed: result %d\n", result);
    return -1;
  }
  while (VX_GetLog(terminal, &number, &verifyMode, &state, &year, &month, &day, &hour, &minute, &second) == 1) {
    printf("log %d %04d-%02d-%02d %02d:%02d:%02d verify %u state %u\n", number, year, month, day, hour, minute,
           second, (unsigned)verifyMode, (unsigned)state);
    ++count;
  }
  return count;
}

static int printUsers(void* terminal) {
  int count = 0;
  int number, privilege, enabled, pin2, group;
  int timeZones[4];
  char name[32], password[16];
  unsigned char card[8];
  int result = VX_ReadUserInfo(terminal);
  if (result < 0) {
    fprintf(stderr, "attendance: downloading the users failed: result %d\n", result);
    return -1;
  }
  while (VX_GetUserInfo(terminal, &number, name, &privilege, &enabled, password, card, &pin2, &group, timeZones) == 1) {
    printf("user %d pin2 %d name \"%s\" privilege %d %s\n", number, pin2, name, privilege,
           enabled ? "enabled" : "disabled");
    ++count;
  }
  return count;
}

int main(int argc, char** argv) {
  const char* host;
  int port = 4370, key = 0, records, users;
  void* terminal;

  if (argc < 2 || argc > 4) {
    fprintf(stderr, "usage: attendance HOST [PORT [KEY]]\n");
    return 2;
  }
  host = argv[1];
  if (argc > 2) port = atoi(argv[2]);
  if (argc > 3) key = atoi(argv[3]);

  terminal = VX_Connect_NET(host, port, NULL, 0, key);
  if (terminal == NULL) {
    fprintf(stderr, "attendance: %s:%d: connecting failed: error %d\n", host, port, VX_LastError());
    return 1;
  }
  records = printLog(terminal);
  users = records < 0 ? -1 : printUsers(terminal);
  VX_Close(terminal);
  if (records < 0 || users < 0) return 1;
  printf("%d attendance records, %d users\n", records, users);
  return 0;
}
