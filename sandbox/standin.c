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
 *
 * The state folder may hold anything by the time a call comes (a link
 * planted where one of our files belongs, a full disk), so every file is
 * reached relative to a folder descriptor opened once, never through a
 * link, and every write of a record is checked: a call whose record cannot
 * be started does not run, and one whose record cannot be finished keeps
 * the `incomplete` mark it was started with.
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

/* Room for a call folder's name (the number, a dash, at most 64 bytes of
   the program's name) and for its path from the state link. */
enum { CALL_NAME_MAX = 80, DIR_MAX = 256 };

/* What a call's output record keeps of a long output: its first and its
   last mebibyte, with a line between them saying how much was left out. */
enum { OUTPUT_HEAD = 1 << 20, OUTPUT_TAIL = 1 << 20 };

/* Which of the files a call folder may hold, for cleaning up after a call
   whose record could not be started. */
static const char *const record_files[] = {"argv", "fds", "output", "incomplete", "status", "status.tmp"};

static int state_fd = -1, calls_fd = -1;
static char state_name[PATH_MAX] = STATE; /* the state folder as its owner knows it */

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

static int is_full(int err)
{
	return err == ENOSPC || err == EDQUOT;
}

/* Ends the call before its tool runs because its record cannot be started:
   `what` is the part of the record that could not be written. */
static void cannot_record(const char *what, int err)
{
	if (is_full(err))
		fail("the state folder %s is full: cannot start the record of this call (%s: %s)", state_name, what,
		     strerror(err));
	fail("cannot start the record of this call in %s (%s: %s)", state_name, what, strerror(err));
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

/* The programs the stand-in is, by the path it is started from. */
static const struct {
	const char *path, *name;
} known[] = {
    {"/usr/cdrtools/bin/cdrecord", "cdrecord"},
    {"/Applications/ABrowse/ABrowse", "ABrowse"},
    {"/Applications/Kilnwright/Kilnwright", "Kilnwright"},
};

static const char *program_name(const char *argv0)
{
	static char exe[PATH_MAX];
	ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
	exe[n > 0 ? n : 0] = '\0';
	for (size_t i = 0; i < sizeof known / sizeof known[0]; i++)
		if (strcmp(exe, known[i].path) == 0)
			return known[i].name;
	const char *slash = strrchr(argv0, '/');
	return slash ? slash + 1 : argv0;
}

/* Writes all of `data`; 0, or -1 with errno (ENOSPC for a write that a full
   disk cut short). */
static int write_all(int fd, const char *data, size_t size)
{
	while (size > 0) {
		ssize_t n = write(fd, data, size);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		if (n == 0) {
			errno = ENOSPC;
			return -1;
		}
		data += n;
		size -= (size_t)n;
	}
	return 0;
}

static int pwrite_all(int fd, const char *data, size_t size, off_t at)
{
	while (size > 0) {
		ssize_t n = pwrite(fd, data, size, at);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0)
			return -1;
		if (n == 0) {
			errno = ENOSPC;
			return -1;
		}
		data += n;
		size -= (size_t)n;
		at += n;
	}
	return 0;
}

/* Makes `name` in folder `dir` as a new file. Whatever was there (a
   leftover of a call that failed, a link someone planted) is removed first,
   never written through. */
static int create_new(int dir, const char *name)
{
	if (unlinkat(dir, name, 0) < 0 && errno != ENOENT)
		return -1;
	return openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

/* Writes `name` in `dir` as a new file holding `data`; 0, or -1 with errno
   and no file. */
static int put_file(int dir, const char *name, const char *data, size_t size)
{
	int fd = create_new(dir, name);
	if (fd < 0)
		return -1;
	if (write_all(fd, data, size) < 0 || close(fd) < 0) {
		int err = errno;
		close(fd);
		unlinkat(dir, name, 0);
		errno = err;
		return -1;
	}
	return 0;
}

/* Writes `name` in `dir` so that a reader sees it whole or not at all. */
static int publish_file(int dir, const char *name, const char *data, size_t size)
{
	char tmp[NAME_MAX + 1];
	snprintf(tmp, sizeof tmp, "%s.tmp", name);
	if (put_file(dir, tmp, data, size) < 0)
		return -1;
	if (renameat(dir, tmp, dir, name) < 0) {
		int err = errno;
		unlinkat(dir, tmp, 0);
		errno = err;
		return -1;
	}
	return 0;
}

enum { NOT_PLAIN = -2 };

/* Opens `name` in `dir` with `flags` when it is a plain file with no other
   name: NOT_PLAIN for anything else there (a link, a folder, a device or a
   FIFO, which is never opened), -1 with errno when it cannot be opened. */
static int open_plain(int dir, const char *name, int flags)
{
	struct stat st;
	if (fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode))
		return NOT_PLAIN;
	int fd = openat(dir, name, flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
	if (fd < 0)
		return errno == ELOOP ? NOT_PLAIN : -1;
	if (fstat(fd, &st) < 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1) {
		close(fd);
		return NOT_PLAIN;
	}
	return fd;
}

/* Opens (or makes) the plain file `name` of ours in `dir`. Anything else
   found there is removed and a new file made in its place; the calls
   folder's own lock makes that one change, however many calls find it at
   once. -1 with errno when that cannot be done. */
static int open_ours(int dir, const char *name, int flags)
{
	int fd = open_plain(dir, name, flags | O_CREAT);
	if (fd != NOT_PLAIN)
		return fd;
	if (flock(calls_fd, LOCK_EX) < 0)
		return -1;
	fd = open_plain(dir, name, flags | O_CREAT);
	if (fd == NOT_PLAIN) {
		if (unlinkat(dir, name, 0) < 0 && errno != ENOENT)
			fd = -1;
		else
			fd = open_plain(dir, name, flags | O_CREAT);
		if (fd == NOT_PLAIN) {
			errno = EEXIST;
			fd = -1;
		}
	}
	int err = errno;
	flock(calls_fd, LOCK_UN);
	errno = err;
	return fd;
}

/* Takes the lock the calls of this state share for numbering and for
   calls.log; its descriptor, or -1 with errno. */
static int lock_calls(void)
{
	int fd = open_ours(calls_fd, ".lock", O_RDWR);
	if (fd < 0)
		return -1;
	while (flock(fd, LOCK_EX) < 0)
		if (errno != EINTR) {
			int err = errno;
			close(fd);
			errno = err;
			return -1;
		}
	return fd;
}

/* Finds the state folder and its calls folder, each opened once: everything
   the stand-in writes is reached from them. */
static void open_state(void)
{
	ssize_t n = readlink(STATE, state_name, sizeof state_name - 1);
	if (n > 0)
		state_name[n] = '\0';
	else
		strcpy(state_name, STATE);
	state_fd = open(STATE, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (state_fd < 0)
		fail("cannot open the state folder %s: %s", state_name, strerror(errno));
	calls_fd = openat(state_fd, "calls", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (calls_fd < 0)
		fail("cannot open %s/calls: %s", state_name,
		     errno == ELOOP || errno == ENOTDIR ? "it is not a folder of the state's own" : strerror(errno));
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

/* A call's record while it is made. */
struct record {
	unsigned number;
	char name[CALL_NAME_MAX];       /* NNNN-<program>, in calls/ */
	char path[DIR_MAX];             /* the same as the recorder is told it */
	int dir;                        /* the call's folder */
	int output;                     /* its output file */
	int whole;                      /* nothing failed to be written so far */
	unsigned long long output_size; /* bytes the call wrote, kept or not */
	int head_ends_line;
};

/* The highest call number among the folders of calls/, finished or not. */
static unsigned long highest_folder(void)
{
	unsigned long highest = 0;
	int copy = dup(calls_fd);
	DIR *dir = copy >= 0 ? fdopendir(copy) : NULL;
	if (!dir)
		cannot_record("calls", errno);
	rewinddir(dir);
	for (struct dirent *e; (e = readdir(dir));) {
		const char *p = e->d_name + (e->d_name[0] == '.');
		char *end;
		if (*p < '0' || *p > '9')
			continue;
		unsigned long n = strtoul(p, &end, 10);
		if (*end == '-' && n > highest)
			highest = n;
	}
	closedir(dir);
	return highest;
}

/* Whether a call folder of that number, of this program or a known one, or
   its hidden form, is there already (anything by that name, a link too). */
static int number_taken(unsigned number, const char *program)
{
	const size_t count = sizeof known / sizeof known[0];
	for (size_t i = 0; i <= count; i++) {
		char name[CALL_NAME_MAX + 1];
		struct stat st;
		snprintf(name, sizeof name, ".%04u-%.64s", number, i < count ? known[i].name : program);
		if (fstatat(calls_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 ||
		    fstatat(calls_fd, name + 1, &st, AT_SYMLINK_NOFOLLOW) == 0)
			return 1;
	}
	return 0;
}

/* The number after every call this state has seen: calls/.last says it;
   without a .last of ours, or when that number's folder is there already,
   the folders of calls/ do, so that neither a lost .last nor a folder left
   by a failed start makes numbering restart or two calls share a number. */
static unsigned next_number(const char *program)
{
	unsigned long last = 0;
	int fd = open_plain(calls_fd, ".last", O_RDONLY);
	if (fd >= 0) {
		char text[32];
		ssize_t n = read(fd, text, sizeof text - 1);
		text[n > 0 ? n : 0] = '\0';
		last = strtoul(text, NULL, 10);
		close(fd);
	}
	if (last == 0 || last >= UINT_MAX || number_taken((unsigned)last + 1, program))
		last = highest_folder();
	if (last >= UINT_MAX)
		cannot_record("calls/.last", EOVERFLOW);
	return (unsigned)last + 1;
}

/* Removes what a record that could not be started left in calls/. */
static void drop_hidden(int dir, const char *hidden)
{
	if (dir >= 0) {
		for (size_t i = 0; i < sizeof record_files / sizeof record_files[0]; i++)
			unlinkat(dir, record_files[i], 0);
		close(dir);
	}
	unlinkat(calls_fd, hidden, AT_REMOVEDIR);
}

/* Claims the next call number and publishes the call's folder with its
   argv and fds records, an empty output and the `incomplete` mark. Any of
   that failing ends the call with 125 before its tool runs. */
static void start_record(struct record *r, const char *program, int argc, char **argv, const int *fds, size_t fd_count)
{
	int lock = lock_calls();
	if (lock < 0)
		cannot_record("calls/.lock", errno);
	r->number = next_number(program);
	snprintf(r->name, sizeof r->name, "%04u-%.64s", r->number, program);
	snprintf(r->path, sizeof r->path, STATE "/calls/%s", r->name);
	char hidden[CALL_NAME_MAX + 1], what[CALL_NAME_MAX + 32];
	snprintf(hidden, sizeof hidden, ".%s", r->name);
	snprintf(what, sizeof what, "calls/%s", hidden);
	if (mkdirat(calls_fd, hidden, 0755) < 0)
		cannot_record(what, errno);
	r->dir = openat(calls_fd, hidden, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (r->dir < 0) {
		int err = errno;
		drop_hidden(-1, hidden);
		cannot_record(what, err);
	}

	struct text t = {0};
	for (int i = 0; i < argc; i++)
		append(&t, argv[i], strlen(argv[i]) + 1);
	const char *failed = NULL;
	if (put_file(r->dir, "incomplete", "", 0) < 0)
		failed = "incomplete";
	else if (put_file(r->dir, "argv", t.data ? t.data : "", t.size) < 0)
		failed = "argv";
	if (!failed) {
		t.size = 0;
		for (size_t i = 0; i < fd_count; i++)
			appendf(&t, "%d\n", fds[i]);
		if (put_file(r->dir, "fds", t.data ? t.data : "", t.size) < 0)
			failed = "fds";
	}
	free(t.data);
	if (!failed && (r->output = create_new(r->dir, "output")) < 0)
		failed = "output";
	if (failed) {
		int err = errno;
		snprintf(what, sizeof what, "calls/%s/%s", hidden, failed);
		drop_hidden(r->dir, hidden);
		cannot_record(what, err);
	}
	char last[32];
	snprintf(last, sizeof last, "%u\n", r->number);
	if (publish_file(calls_fd, ".last", last, strlen(last)) < 0) {
		int err = errno;
		drop_hidden(r->dir, hidden);
		cannot_record("calls/.last", err);
	}
	if (renameat(calls_fd, hidden, calls_fd, r->name) < 0) {
		int err = errno;
		snprintf(what, sizeof what, "calls/%s", r->name);
		drop_hidden(r->dir, hidden);
		cannot_record(what, err);
	}
	close(lock);
	r->whole = 1;
}

/* The last OUTPUT_TAIL bytes of the output past its head, in a ring. */
static char output_tail[OUTPUT_TAIL];

/* Takes `size` more bytes of the call's output into its record: the first
   OUTPUT_HEAD + OUTPUT_TAIL bytes are written as they come, and the tail is
   kept aside to end the record with once the output turns out longer (see
   finish_output). A write that fails leaves the record marked incomplete;
   the call goes on. */
static void record_output(struct record *r, const char *data, size_t size)
{
	const unsigned long long room = (unsigned long long)OUTPUT_HEAD + OUTPUT_TAIL;
	unsigned long long at = r->output_size;
	r->output_size += size;
	if (at < room && r->whole) {
		size_t now = (size_t)(room - at < size ? room - at : size);
		if (write_all(r->output, data, now) < 0)
			r->whole = 0;
	}
	if (at < OUTPUT_HEAD && r->output_size >= OUTPUT_HEAD)
		r->head_ends_line = data[OUTPUT_HEAD - 1 - at] == '\n';
	if (r->output_size <= OUTPUT_HEAD)
		return;
	size_t skip = at < OUTPUT_HEAD ? (size_t)(OUTPUT_HEAD - at) : 0;
	data += skip;
	size -= skip;
	at += skip;
	if (size > OUTPUT_TAIL) {
		at += size - OUTPUT_TAIL;
		data += size - OUTPUT_TAIL;
		size = OUTPUT_TAIL;
	}
	while (size > 0) {
		size_t slot = (size_t)((at - OUTPUT_HEAD) % OUTPUT_TAIL);
		size_t part = OUTPUT_TAIL - slot < size ? OUTPUT_TAIL - slot : size;
		memcpy(output_tail + slot, data, part);
		data += part;
		size -= part;
		at += part;
	}
}

/* An output longer than what the record keeps: its middle is replaced by a
   line saying how much of it was left out, and the tail follows. */
static void finish_output(struct record *r)
{
	const unsigned long long room = (unsigned long long)OUTPUT_HEAD + OUTPUT_TAIL;
	if (r->whole && r->output_size > room) {
		char line[96];
		int n = snprintf(line, sizeof line, "%s[torchlet-standin: %llu bytes of output left out]\n",
		                 r->head_ends_line ? "" : "\n", r->output_size - room);
		size_t oldest = (size_t)((r->output_size - OUTPUT_HEAD) % OUTPUT_TAIL);
		off_t at = OUTPUT_HEAD;
		if (pwrite_all(r->output, line, (size_t)n, at) < 0 ||
		    pwrite_all(r->output, output_tail + oldest, OUTPUT_TAIL - oldest, at + n) < 0 ||
		    pwrite_all(r->output, output_tail, oldest, at + n + (off_t)(OUTPUT_TAIL - oldest)) < 0 ||
		    ftruncate(r->output, at + n + OUTPUT_TAIL) < 0)
			r->whole = 0;
	}
	if (close(r->output) < 0)
		r->whole = 0;
}

/* Appends the call's line to calls.log, whole or not at all. */
static int log_call(const struct text *line)
{
	int lock = lock_calls();
	if (lock < 0)
		return 0;
	int fd = open_ours(state_fd, "calls.log", O_WRONLY | O_APPEND);
	int ok = fd >= 0;
	if (ok) {
		struct stat st;
		ok = fstat(fd, &st) == 0;
		if (ok && write_all(fd, line->data, line->size) < 0) {
			ok = 0;
			if (ftruncate(fd, st.st_size) < 0) {
				/* a torn line stays; the mark says the record is not whole */
			}
		}
		if (close(fd) < 0)
			ok = 0;
	}
	close(lock);
	return ok;
}

/* Ends the record with the call's status and its line of calls.log. The
   `incomplete` mark goes just before `status` appears, when all of it was
   written; whatever could not be written leaves the mark. */
static void finish_record(struct record *r, const char *program, int argc, char **argv, int status)
{
	if (r->output >= 0)
		finish_output(r);
	char text[16];
	snprintf(text, sizeof text, "%d\n", status);
	int have_status = put_file(r->dir, "status.tmp", text, strlen(text)) == 0;

	struct text line = {0};
	appendf(&line, "%04u %s %d", r->number, program, status);
	for (int i = 0; i < argc; i++) {
		append(&line, " ", 1);
		append_quoted(&line, argv[i]);
	}
	append(&line, "\n", 1);
	if (!log_call(&line))
		r->whole = 0;
	free(line.data);

	if (r->whole && have_status)
		unlinkat(r->dir, "incomplete", 0);
	if (have_status && renameat(r->dir, "status.tmp", r->dir, "status") < 0) {
		put_file(r->dir, "incomplete", "", 0);
		unlinkat(r->dir, "status.tmp", 0);
	}
	close(r->dir);
}

static volatile pid_t child_pid;

static void forward_signal(int sig)
{
	if (child_pid > 0)
		kill(child_pid, sig);
}

/* Runs the simulation with our arguments; its standard output and error go
   to the record's output file and to our standard error. */
static int run_recorder(int argc, char **argv, struct record *r, int *signal_out)
{
	char **args = calloc((size_t)argc + 5, sizeof *args);
	if (!args)
		fail("out of memory");
	args[0] = "torchlet-recorder";
	args[1] = STATE;
	args[2] = r->path;
	args[3] = "--";
	for (int i = 1; i < argc; i++)
		args[3 + i] = argv[i];

	int pipe_fds[2];
	if (pipe2(pipe_fds, O_CLOEXEC) < 0)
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
	char buf[65536];
	for (;;) {
		ssize_t n = read(pipe_fds[0], buf, sizeof buf);
		if (n < 0 && errno == EINTR)
			continue;
		if (n <= 0)
			break;
		record_output(r, buf, (size_t)n);
		write_all(2, buf, (size_t)n); /* a closed stderr of the caller is not our failure */
	}
	close(pipe_fds[0]);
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
	open_state();
	struct record record = {.dir = -1, .output = -1};
	start_record(&record, program, argc, argv, fds, fd_count);
	int sig = 0;
	int status = strcmp(program, "cdrecord") == 0 ? run_recorder(argc, argv, &record, &sig) : 0;
	finish_record(&record, program, argc, argv, status);
	if (sig) {
		/* the recorder was ended by a signal: end the same way, as the
		   caller would see it of the real tool */
		signal(sig, SIG_DFL);
		raise(sig);
	}
	return status;
}
