// The WinINet calls the engine's HTTP client makes, over a back end
// (backend.h): http and https only, certificates always checked, connect
// and total time-outs, a cap on what is received.
#pragma once

#include <cstddef>

#include "host/win32/types.h"

typedef void* HINTERNET;
typedef WORD INTERNET_PORT;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;

constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

// Error codes (GetLastError) of the calls below.
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_SEC_INVALID_CERT = 12169;
// A redirect was not followed: it would take a request with a form body or
// credentials to another scheme, host or port, lead from https to http, or
// there were too many.
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;
// What arrived went past the receive cap: the answer was cut off.
constexpr DWORD ERROR_INTERNET_ANSWER_TOO_LARGE = ERROR_INTERNET_INTERNAL_ERROR;

struct URL_COMPONENTSA {
  DWORD dwStructSize;
  char* lpszHostName;  // caller's buffer
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;  // 0 when the URL names none
  char* lpszUrlPath;  // caller's buffer: the path with its query
  DWORD dwUrlPathLength;
};

HINTERNET InternetOpenA(const char* agent, DWORD accessType, const char* proxy, const char* bypass, DWORD flags);
BOOL InternetCloseHandle(HINTERNET handle);
BOOL InternetCrackUrlA(const char* url, DWORD length, DWORD flags, URL_COMPONENTSA* parts);
HINTERNET InternetConnectA(HINTERNET session, const char* host, INTERNET_PORT port, const char* user,
                           const char* password, DWORD service, DWORD flags, uintptr_t context);
HINTERNET HttpOpenRequestA(HINTERNET connection, const char* verb, const char* path, const char* version,
                           const char* referrer, const char** acceptTypes, DWORD flags, uintptr_t context);
BOOL HttpAddRequestHeadersA(HINTERNET request, const char* headers, DWORD length, DWORD modifiers);
BOOL HttpSendRequestA(HINTERNET request, const char* headers, DWORD headersLength, const void* optional,
                      DWORD optionalLength);
HINTERNET InternetOpenUrlA(HINTERNET session, const char* url, const char* headers, DWORD headersLength,
                           DWORD flags, uintptr_t context);
// The HTTP status of an answer (with HTTP_QUERY_FLAG_NUMBER: as a DWORD).
BOOL HttpQueryInfoA(HINTERNET request, DWORD level, void* buffer, DWORD* length, DWORD* index);
BOOL InternetQueryDataAvailable(HINTERNET request, DWORD* available, DWORD flags, uintptr_t context);
BOOL InternetReadFile(HINTERNET request, void* buffer, DWORD toRead, DWORD* read);
