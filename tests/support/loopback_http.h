// The loopback servers live in tools/skvlobbyd; this name stays for the
// tests that still include it from here, with the socket headers they
// used to get through it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "tools/skvlobbyd/http_server.h"
