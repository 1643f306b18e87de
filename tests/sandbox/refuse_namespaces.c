/*
 * Preloaded into the sandbox by its tests to play a kernel that refuses
 * namespaces, as one with unprivileged user namespaces switched off does.
 */
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>

int unshare(int flags)
{
	(void)flags;
	errno = EPERM;
	return -1;
}
