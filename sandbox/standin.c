/*
 * torchlet-standin: the program at /usr/cdrtools/bin/cdrecord,
 * /Applications/ABrowse/ABrowse and /Applications/Kilnwright/Kilnwright in
 * the sandbox; which one it is follows from the path it was started from.
 *
 * Every call is recorded in STATE/calls/NNNN-<program>/ (argv, fds, output,
 * status; see README.md) and as a line of STATE/calls.log. The recorder hands
 * its arguments to the simulation (torchlet-recorder) and ends with its
 * status; the two applications only record and end with 0.
 *
 * It is a compiled program, not a script, so that the descriptors it lists
 * are exactly those its caller left open. It reads nothing from the
 * environment: the state folder is found at a fixed place of the view.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#define STATE "/.torchlet-sandbox/state"
#define RECORDER "/.torchlet-sandbox/libexec/torchlet-recorder"

/* Room for a call directory's path: the state link, the number, a name. */
enum { DIR_MAX = 256 };

static void fail(const char *fmt, ...)
{
	va_list ap;
	fputs("torchlet-standin: ", stderr);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
	exit(125);
}

static int compare_ints(const void *a, const void *b)
{
	int x = *(const int *)a, y = *(const int *)b;
	return (x > y) - (x < y);
}

/* The descriptors open at start, sorted, without the one used to list them. */
static size_t inherited_fds(int *fds, size_t max)
{
	DIR *dir = opendir("/proc/self/fd");
	if (!dir)
		fail("cannot list /proc/self/fd: %s", strerror(errno));
	size_t n = 0;
	for (struct dirent *e; (e = readdir(dir));) {
		if (e->d_name[0] == '.')
			continue;
		int fd = atoi(e->d_name);
		if (fd != dirfd(dir) && n < max)
			fds[n++] = fd;
	}
	closedir(dir);
	qsort(fds, n, sizeof *fds, compare_ints);
	return n;
}

static const char *program_name(const char *argv0)
{
	static const struct {
		const char *path, *name;
	} known[] = {
	    {"/usr/cdrtools/bin/cdrecord", "cdrecord"},
	    {"/Applications/ABrowse/ABrowse", "ABrowse"},
	    {"/Applications/Kilnwright/Kilnwright", "Kilnwright"},
	};
	static char exe[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
	exe[n > 0 ? n : 0] = '\0';
	for (size_t i = 0; i < sizeof known / sizeof known[0]; i++)
		if (strcmp(exe, known[i].path) == 0)
			return known[i].name;
	const char *slash = strrchr(argv0, '/');
	return slash ? slash + 1 : argv0;
}

static void write_all(int fd, const char *data, size_t size)
{
	while (size > 0) {
		ssize_t n = write(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			return; /* a closed stderr of the caller is not our failure */
		data += n;
		size -= (size_t)n;
	}
}

static void write_file(const char *path, const char *data, size_t size)
{
	int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
	if (fd < 0)
		fail("cannot write %s: %s", path, strerror(errno));
	write_all(fd, data, size);
	close(fd);
}

/* Writes `path` so that a reader sees it whole or not at all. */
static void publish_file(const char *path, const char *data, size_t size)
{
	char tmp[PATH_MAX];
	snprintf(tmp, sizeof tmp, "%s.tmp", path);
	write_file(tmp, data, size);
	if (rename(tmp, path) < 0)
		fail("cannot write %s: %s", path, strerror(errno));
}

static int lock_calls(void)
{
	int fd = open(STATE "/calls/.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0644);
	if (fd < 0 || flock(fd, LOCK_EX) < 0)
		fail("cannot lock the call records in " STATE ": %s", strerror(errno));
	return fd;
}

/* A growing text buffer; allocation failure ends the program. */
struct text {
	char *data;
	size_t size, cap;
};

static void append(struct text *t, const char *data, size_t size)
{
	if (t->size + size + 1 > t->cap) {
		t->cap = (t->size + size + 1) * 2;
		t->data = realloc(t->data, t->cap);
		if (!t->data)
			fail("out of memory");
	}
	memcpy(t->data + t->size, data, size);
	t->size += size;
	t->data[t->size] = '\0';
}

static void appendf(struct text *t, const char *fmt, ...)
{
	char buf[64];
	va_list ap;
	va_start(ap, fmt);
	int n = vsnprintf(buf, sizeof buf, fmt, ap);
	va_end(ap);
	append(t, buf, (size_t)n);
}

/* An argument as a readable word of calls.log: in single quotes, with \\, \'
   and C escapes for bytes that are not printable ASCII. */
static void append_quoted(struct text *t, const char *arg)
{
	append(t, "'", 1);
	for (const unsigned char *p = (const unsigned char *)arg; *p; p++) {
		if (*p == '\\' || *p == '\'')
			appendf(t, "\\%c", *p);
		else if (*p == '\n')
			append(t, "\\n", 2);
		else if (*p == '\t')
			append(t, "\\t", 2);
		else if (*p < 0x20 || *p >= 0x7f)
			appendf(t, "\\x%02x", *p);
		else
			append(t, (const char *)p, 1);
	}
	append(t, "'", 1);
}

/* Claims the next call number and publishes the call's directory with its
   argv and fds records. Returns the number; `dir` gets the path. */
static unsigned start_record(const char *program, int argc, char **argv, const int *fds, size_t fd_count, char *dir)
{
	int lock = lock_calls();
	char last[32] = "0";
	int fd = open(STATE "/calls/.last", O_RDONLY | O_CLOEXEC);
	if (fd >= 0) {
		ssize_t n = read(fd, last, sizeof last - 1);
		last[n > 0 ? n : 0] = '\0';
		close(fd);
	}
	unsigned number = (unsigned)strtoul(last, NULL, 10) + 1;
	snprintf(last, sizeof last, "%u\n", number);
	publish_file(STATE "/calls/.last", last, strlen(last));

	char hidden[DIR_MAX];
	snprintf(hidden, DIR_MAX, STATE "/calls/.%04u-%.64s", number, program);
	snprintf(dir, DIR_MAX, STATE "/calls/%04u-%.64s", number, program);
	if (mkdir(hidden, 0755) < 0)
		fail("cannot create %s: %s", hidden, strerror(errno));

	struct text t = {0};
	for (int i = 0; i < argc; i++)
		append(&t, argv[i], strlen(argv[i]) + 1);
	char path[PATH_MAX];
	snprintf(path, sizeof path, "%s/argv", hidden);
	write_file(path, t.data ? t.data : "", t.size);
	t.size = 0;
	for (size_t i = 0; i < fd_count; i++)
		appendf(&t, "%d\n", fds[i]);
	snprintf(path, sizeof path, "%s/fds", hidden);
	write_file(path, t.data ? t.data : "", t.size);
	snprintf(path, sizeof path, "%s/output", hidden);
	write_file(path, "", 0);
	free(t.data);

	if (rename(hidden, dir) < 0)
		fail("cannot create %s: %s", dir, strerror(errno));
	close(lock);
	return number;
}

static void finish_record(unsigned number, const char *program, int argc, char **argv, const char *dir, int status)
{
	char path[PATH_MAX], text[16];
	snprintf(path, sizeof path, "%s/status", dir);
	snprintf(text, sizeof text, "%d\n", status);
	publish_file(path, text, strlen(text));

	struct text line = {0};
	appendf(&line, "%04u %s %d", number, program, status);
	for (int i = 0; i < argc; i++) {
		append(&line, " ", 1);
		append_quoted(&line, argv[i]);
	}
	append(&line, "\n", 1);
	int lock = lock_calls();
	int fd = open(STATE "/calls.log", O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
	if (fd >= 0) {
		write_all(fd, line.data, line.size);
		close(fd);
	}
	close(lock);
	free(line.data);
}

static volatile pid_t child_pid;

static void forward_signal(int sig)
{
	if (child_pid > 0)
		kill(child_pid, sig);
}

/* Runs the simulation with our arguments; its standard output and error go
   to the record's output file and to our standard error. */
static int run_recorder(int argc, char **argv, const char *dir, int *signal_out)
{
	char **args = calloc((size_t)argc + 5, sizeof *args);
	if (!args)
		fail("out of memory");
	args[0] = "torchlet-recorder";
	args[1] = STATE;
	args[2] = (char *)dir;
	args[3] = "--";
	for (int i = 1; i < argc; i++)
		args[3 + i] = argv[i];

	char path[PATH_MAX];
	snprintf(path, sizeof path, "%s/output", dir);
	int out = open(path, O_WRONLY | O_APPEND | O_CLOEXEC);
	int pipe_fds[2];
	if (out < 0 || pipe2(pipe_fds, O_CLOEXEC) < 0)
		fail("cannot capture the output: %s", strerror(errno));

	static const int forwarded[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
	struct sigaction sa = {.sa_handler = forward_signal};
	sigemptyset(&sa.sa_mask);
	for (size_t i = 0; i < sizeof forwarded / sizeof forwarded[0]; i++)
		sigaction(forwarded[i], &sa, NULL);

	pid_t pid = fork();
	if (pid < 0)
		fail("cannot start the recorder: %s", strerror(errno));
	if (pid == 0) {
		signal(SIGPIPE, SIG_DFL);
		dup2(pipe_fds[1], 1);
		dup2(pipe_fds[1], 2);
		execv(RECORDER, args);
		dprintf(2, "torchlet-standin: cannot run " RECORDER ": %s\n", strerror(errno));
		_exit(125);
	}
	child_pid = pid;
	close(pipe_fds[1]);
	char buf[4096];
	for (;;) {
		ssize_t n = read(pipe_fds[0], buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		write_all(out, buf, (size_t)n);
		write_all(2, buf, (size_t)n);
	}
	close(pipe_fds[0]);
	close(out);
	int wstatus;
	while (waitpid(pid, &wstatus, 0) < 0)
		if (errno != EINTR)
			fail("lost the recorder: %s", strerror(errno));
	free(args);
	if (WIFEXITED(wstatus))
		return WEXITSTATUS(wstatus);
	*signal_out = WTERMSIG(wstatus);
	return 128 + *signal_out;
}

int main(int argc, char **argv)
{
	int fds[1024];
	size_t fd_count = inherited_fds(fds, sizeof fds / sizeof fds[0]);
	signal(SIGPIPE, SIG_IGN);

	const char *program = program_name(argc > 0 ? argv[0] : "standin");
	char dir[DIR_MAX];
	unsigned number = start_record(program, argc, argv, fds, fd_count, dir);
	int sig = 0;
	int status = strcmp(program, "cdrecord") == 0 ? run_recorder(argc, argv, dir, &sig) : 0;
	finish_record(number, program, argc, argv, dir, status);
	if (sig) {
		/* the recorder was ended by a signal: end the same way, as the
		   caller would see it of the real tool */
		signal(sig, SIG_DFL);
		raise(sig);
	}
	return status;
}
