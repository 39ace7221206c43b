#include <errno.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/base/thread.h"

bool RaiseCurrentThreadPriority(int niceness, std::string* reason) {
  // On Linux a thread's niceness is its own; lowering it below the
  // process's start needs the privilege (or a nice limit) to do so.
  pid_t tid = (pid_t)syscall(SYS_gettid);
  errno = 0;
  if (setpriority(PRIO_PROCESS, (id_t)tid, niceness) == 0) return true;
  if (reason) *reason = strerror(errno);
  return false;
}
