// The one voice of quellar-db's messages, as err(3) is a program's: the
// program's name and ": ", then the message.
#pragma once

#include <cstdio>

// The name every message of quellar-db starts with.
constexpr const char kProgramName[] = "quellar-db";

// Writes "quellar-db: " and then `format` filled in as printf fills it, on
// `to`. Adds no newline, so that a message may be finished by later writes.
__attribute__((format(printf, 2, 3))) void say(FILE *to, const char *format, ...);
