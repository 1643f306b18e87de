/*
 * torchlet-sandbox: runs a command in a private view of the file system where
 * the plug-in's fixed paths exist (the recorder, the drives, the browser and
 * Kilnwright) and HOME is a fresh folder, without touching the machine's own
 * files. See README.md.
 *
 *   torchlet-sandbox [--drives LETTERS | --real-drives [--recorder PATH]] [--kilnwright] [--state DIR] [--delay MS]
 * [--no-verify] -- COMMAND [ARG...]
 *
 * One program does it all, from reading the options to executing COMMAND,
 * so that a start costs no more than its mounts: it lays out the state
 * folder, enters the namespaces, builds the view and execs COMMAND. Its
 * helpers (the stand-in and the simulated recorder) are found in
 * SANDBOX_HELPERS, relative to this program's own folder.
 *
 * With --real-drives, the drives are the machine's: the i-th drive letter is
 * the i-th of its srN, bound at /dev/disk/ata/cd<letter>/raw, and the
 * recorder runs the machine's tool on it; /.torchlet-sandbox/real/ tells the
 * recorder both (a link "tool", and one "cd<letter>" to each device).
 *
 * The view is a fresh tmpfs root in which every folder of the machine's root
 * is bind-mounted at its usual path, except along the few paths we add: there
 * the folders (/, /usr, /dev, /root, ...) are rebuilt in the tmpfs with the
 * machine's folders bound in one by one, its other entries as links to the
 * same entry of the machine's root (kept at /.torchlet-sandbox/host), and our
 * files beside them. Nothing of the machine is written; the mounts vanish
 * with the last process of the namespace.
 *
 * Exit status: that of COMMAND (this program execs it); 125 for the
 * sandbox's own failures, 126/127 when COMMAND cannot be run, each with one
 * line on standard error.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sched.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef SANDBOX_HELPERS
#define SANDBOX_HELPERS "../libexec/torchlet-sandbox"
#endif
#ifndef SANDBOX_VERSION
#define SANDBOX_VERSION "0"
#endif

/* Where the machine's root stays in the view: entries of a rebuilt folder
   that are no folders are links into it, which costs no mount each. */
#define HOST_ROOT "/.torchlet-sandbox/host"

enum { EXIT_SANDBOX = 125 };
/* Drive letters a to z; where to look for the machine's srN. */
enum { MAX_DRIVES = 26, DEVICE_PROBES = 64 };
/* The longest delay a test may ask of the recorder: a day. */
#define MAX_DELAY_MS 86400000ul

/* Room for one line of ours: a message and two paths. */
enum { LINE_MAX_BYTES = 3 * PATH_MAX };

/*
 * Writes "torchlet-sandbox: MESSAGE\n" to standard error in one write, so
 * that the lines of sandboxes started together never interleave mid-line.
 * A message too long for one line is cut, still ending with its newline.
 */
static void vsay(const char *fmt, va_list ap)
{
	static const char prefix[] = "torchlet-sandbox: ";
	char line[LINE_MAX_BYTES];
	size_t n = sizeof prefix - 1;
	memcpy(line, prefix, n);
	int m = vsnprintf(line + n, sizeof line - n - 1, fmt, ap);
	if (m > 0)
		n += (size_t)m < sizeof line - n - 1 ? (size_t)m : sizeof line - n - 2;
	line[n++] = '\n';
	while (write(2, line, n) < 0 && errno == EINTR)
		;
}

static void say(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vsay(fmt, ap);
	va_end(ap);
}

static void die(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vsay(fmt, ap);
	va_end(ap);
	exit(EXIT_SANDBOX);
}

static void die_errno(const char *what, const char *path)
{
	die("%s %s: %s", what, path, strerror(errno));
}

/*
 * What we add to the view. Folders on the way to a leaf are implied and show
 * the machine's entries too; a G_DIR is ours alone, fresh even where the
 * machine has one (as it does for a sandbox started inside a sandbox).
 */
enum graft_kind { G_DIR, G_BIND, G_EMPTY, G_SYMLINK };

struct graft {
	char path[PATH_MAX]; /* absolute path inside the view */
	enum graft_kind kind;
	char source[PATH_MAX]; /* G_BIND: file to bind; G_SYMLINK: link text */
};

static struct graft grafts[96];
static size_t graft_count;

static void add_graft(enum graft_kind kind, const char *path, const char *source)
{
	if (graft_count == sizeof grafts / sizeof grafts[0])
		die("too many entries to add to the view");
	struct graft *g = &grafts[graft_count++];
	if (snprintf(g->path, sizeof g->path, "%s", path) >= (int)sizeof g->path ||
	    snprintf(g->source, sizeof g->source, "%s", source ? source : "") >= (int)sizeof g->source)
		die("path too long: %s", source ? source : path);
	g->kind = kind;
}

static void join(char *out, const char *dir, const char *name)
{
	if (snprintf(out, PATH_MAX, "%s/%s", strcmp(dir, "/") ? dir : "", name) >= PATH_MAX)
		die("path too long: %s/%s", dir, name);
}

/*
 * The graft whose path is exactly `path`, or NULL. When none is, *below is set
 * to whether some graft lies under `path` (so it must be a rebuilt directory).
 */
static const struct graft *graft_at(const char *path, int *below)
{
	size_t n = strlen(path);
	*below = 0;
	for (size_t i = 0; i < graft_count; i++) {
		if (strcmp(grafts[i].path, path) == 0)
			return &grafts[i];
		if (strncmp(grafts[i].path, path, n) == 0 && grafts[i].path[n] == '/')
			*below = 1;
	}
	return NULL;
}

static void make_placeholder(const char *path)
{
	int fd = open(path, O_CREAT | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0644);
	if (fd < 0)
		die_errno("cannot create", path);
	close(fd);
}

static void bind_into(const char *host, const char *target, int is_dir)
{
	if (mount(host, target, NULL, MS_BIND | (is_dir ? MS_REC : 0), NULL) < 0)
		die_errno("cannot bind", host);
}

/* Puts the machine's entry `host` at `target` in the view, unchanged.
   `type` is what the folder's listing says it is (DT_UNKNOWN: it does not
   say): an entry that is neither a folder nor a link needs no look of its
   own, which spares one call for each of the hundred entries of a /dev. */
static void mirror_entry(const char *host, const char *target, unsigned char type)
{
	struct stat st;
	if (type == DT_LNK)
		st.st_mode = S_IFLNK;
	else if (type != DT_DIR && type != DT_UNKNOWN)
		st.st_mode = S_IFREG;
	else if (lstat(host, &st) < 0)
		return; /* vanished meanwhile */
	if (S_ISLNK(st.st_mode)) {
		char link[PATH_MAX];
		ssize_t n = readlink(host, link, sizeof link - 1);
		if (n < 0 && errno == ENOENT)
			return; /* vanished meanwhile */
		if (n < 0)
			die_errno("cannot read link", host);
		link[n] = '\0';
		if (symlink(link, target) < 0)
			die_errno("cannot create", target);
	} else if (S_ISDIR(st.st_mode)) {
		if (mkdir(target, st.st_mode & 07777) < 0)
			die_errno("cannot create", target);
		bind_into(host, target, 1);
	} else {
		/* A device node or file: a link to the machine's own, as good as a
		   bind of it for anyone who opens it, and no mount (a /dev holds
		   a hundred of them). */
		char link[PATH_MAX];
		if (snprintf(link, sizeof link, HOST_ROOT "%s", host) >= (int)sizeof link)
			die("path too long: %s", host);
		if (symlink(link, target) < 0)
			die_errno("cannot create", target);
	}
}

static void build_dir(const char *view_path, const char *host_dir, const char *target);

static void create_graft(const char *view_path, const char *target)
{
	int below;
	const struct graft *g = graft_at(view_path, &below);
	if (!g || g->kind == G_DIR) {
		if (mkdir(target, 0755) < 0)
			die_errno("cannot create", target);
		build_dir(view_path, NULL, target);
		return;
	}
	switch (g->kind) {
	case G_BIND:
		make_placeholder(target);
		bind_into(g->source, target, 0);
		break;
	case G_EMPTY:
		make_placeholder(target);
		break;
	case G_SYMLINK:
		if (symlink(g->source, target) < 0)
			die_errno("cannot create", target);
		break;
	case G_DIR:
		break;
	}
}

static int name_seen(char names[][NAME_MAX + 1], size_t count, const char *name)
{
	for (size_t i = 0; i < count; i++)
		if (strcmp(names[i], name) == 0)
			return 1;
	return 0;
}

/*
 * Fills `target` (an empty directory of the view for `view_path`) with the
 * entries of the machine's `host_dir` (NULL: there is none) and the grafts
 * that lie directly in it.
 */
static void build_dir(const char *view_path, const char *host_dir, const char *target)
{
	char done[64][NAME_MAX + 1];
	size_t done_count = 0;

	DIR *dir = host_dir ? opendir(host_dir) : NULL;
	/* A folder we may not read (the machine's /root, seen as a user) is taken
	   as empty: its entries were out of reach anyway. */
	if (host_dir && !dir && errno != EACCES && errno != ENOENT)
		die_errno("cannot read", host_dir);
	for (struct dirent *e; dir && (e = readdir(dir));) {
		if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
			continue;
		char vpath[PATH_MAX], hpath[PATH_MAX], tpath[PATH_MAX];
		join(vpath, view_path, e->d_name);
		join(hpath, host_dir, e->d_name);
		join(tpath, target, e->d_name);
		int below;
		const struct graft *g = graft_at(vpath, &below);
		if (!g && !below) {
			mirror_entry(hpath, tpath, e->d_type);
			continue;
		}
		if (done_count == sizeof done / sizeof done[0])
			die("too many entries to add under %s", view_path);
		snprintf(done[done_count++], NAME_MAX + 1, "%s", e->d_name);
		struct stat st;
		if (!g && lstat(hpath, &st) == 0 && S_ISDIR(st.st_mode)) {
			if (mkdir(tpath, st.st_mode & 07777) < 0)
				die_errno("cannot create", tpath);
			build_dir(vpath, hpath, tpath);
		} else {
			create_graft(vpath, tpath); /* ours replaces the machine's entry */
		}
	}
	if (dir)
		closedir(dir);

	size_t n = strcmp(view_path, "/") ? strlen(view_path) : 0;
	for (size_t i = 0; i < graft_count; i++) {
		const char *p = grafts[i].path;
		if (strncmp(p, view_path, n) != 0 || p[n] != '/')
			continue;
		char name[NAME_MAX + 1];
		const char *start = p + n + 1, *end = strchr(start, '/');
		size_t len = end ? (size_t)(end - start) : strlen(start);
		if (len == 0 || len > NAME_MAX)
			die("bad path to add: %s", p);
		memcpy(name, start, len);
		name[len] = '\0';
		if (name_seen(done, done_count, name))
			continue;
		if (done_count == sizeof done / sizeof done[0])
			die("too many entries to add under %s", view_path);
		snprintf(done[done_count++], NAME_MAX + 1, "%s", name);
		char vpath[PATH_MAX], tpath[PATH_MAX];
		join(vpath, view_path, name);
		join(tpath, target, name);
		create_graft(vpath, tpath);
	}
}

static void write_file(const char *path, const char *text)
{
	int fd = open(path, O_WRONLY | O_CLOEXEC);
	if (fd < 0)
		die_errno("cannot open", path);
	ssize_t n = write(fd, text, strlen(text));
	if (n != (ssize_t)strlen(text))
		die_errno("cannot write", path);
	close(fd);
}

/*
 * As root a mount namespace is enough. A user gets one inside a user
 * namespace in which they are root, which the kernel may refuse; so may it
 * refuse a root without CAP_SYS_ADMIN (some containers), who tries the same.
 */
static void enter_namespaces(void)
{
	uid_t uid = geteuid();
	gid_t gid = getegid();
	if (uid == 0 && unshare(CLONE_NEWNS) == 0)
		return;
	if (unshare(CLONE_NEWUSER | CLONE_NEWNS) < 0)
		die("cannot make a private view: the kernel gives this user no user namespace (%s); "
		    "run as root or allow unprivileged user namespaces",
		    strerror(errno));
	char map[64];
	write_file("/proc/self/setgroups", "deny");
	snprintf(map, sizeof map, "0 %u 1\n", (unsigned)uid);
	write_file("/proc/self/uid_map", map);
	snprintf(map, sizeof map, "0 %u 1\n", (unsigned)gid);
	write_file("/proc/self/gid_map", map);
}

static void usage(void)
{
	fputs(
	    "usage: torchlet-sandbox [--drives LETTERS | --real-drives [--recorder PATH]] [--kilnwright] [--state DIR] "
	    "[--delay MS] [--no-verify] -- COMMAND [ARG...]\n"
	    "  --drives LETTERS  drives /dev/disk/ata/cd<letter>/raw to simulate (default: a; may be empty)\n"
	    "  --real-drives     the machine's optical drives (/dev/sr0, /dev/sr1, ... as cda, cdb, ...) and its\n"
	    "                    own cdrecord, wodim or cdrskin (the first on PATH) instead; calls still recorded\n"
	    "  --recorder PATH   with --real-drives: the cdrecord-compatible tool to run\n"
	    "  --kilnwright      also install /Applications/Kilnwright/Kilnwright\n"
	    "  --state DIR       keep records, discs and home in DIR (default: a new temporary folder)\n"
	    "  --delay MS        the recorder waits MS milliseconds (at most a day) before each call's work\n"
	    "  --no-verify       a burn is not read back and compared with its image\n"
	    "  --version         print the version and exit\n",
	    stdout);
}

/*
 * Descriptors 0, 1 and 2 open (on /dev/null where closed) before anything
 * else is opened: a closed one would be handed to the next file opened, by
 * us or by COMMAND, which would then write its output into that file.
 */
static void open_standard_fds(void)
{
	for (int fd = 0; fd <= 2; fd++) {
		if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
			continue;
		int null = open("/dev/null", O_RDWR);
		if (null >= 0 && null != fd) {
			dup2(null, fd);
			close(null);
		}
	}
}

/*
 * mkdir -p: every missing folder of `path`, the last one (the state folder)
 * 0700 whatever the umask, the others as the umask has them; 0, or -1 with
 * errno set. A folder that a racing start has just made is taken.
 */
static int make_folders(const char *path)
{
	char buf[PATH_MAX];
	if (snprintf(buf, sizeof buf, "%s", path) >= (int)sizeof buf) {
		errno = ENAMETOOLONG;
		return -1;
	}
	for (size_t n = strlen(buf); n > 1 && buf[n - 1] == '/'; n--)
		buf[n - 1] = '\0';
	/* A state used again has them all already. */
	struct stat whole;
	if (stat(buf, &whole) == 0 && S_ISDIR(whole.st_mode))
		return 0;
	for (char *p = buf + 1;; p++) {
		if (*p != '/' && *p != '\0')
			continue;
		char c = *p;
		*p = '\0';
		struct stat st;
		mode_t mask = c == '\0' ? umask(077) : 0;
		int made = mkdir(buf, c == '\0' ? 0700 : 0777);
		int err = errno;
		if (c == '\0')
			umask(mask);
		if (made < 0 && err != EEXIST) {
			errno = err;
			return -1;
		}
		if (stat(buf, &st) < 0)
			return -1;
		if (!S_ISDIR(st.st_mode)) {
			errno = ENOTDIR;
			return -1;
		}
		*p = c;
		if (c == '\0')
			return 0;
	}
}

/*
 * The state folder is the caller's own: nothing we or the stand-ins write
 * there may be followed out of it, and nobody else may change it under us.
 * Its parts are reached from a descriptor of the folder opened once, never
 * through a link, and each is refused when it is not the caller's alone.
 */
static uid_t caller_uid;
static char state[PATH_MAX];

/* The state's part `name` ("" is the folder itself), for a message. */
static const char *part_path(const char *name)
{
	static char buf[PATH_MAX];
	if (!*name)
		return state;
	join(buf, state, name);
	return buf;
}

static void check_ours(const struct stat *st, const char *name)
{
	if (st->st_uid != caller_uid)
		die("refusing the state folder: %s belongs to uid %u, not to you (uid %u)", part_path(name),
		    (unsigned)st->st_uid, (unsigned)caller_uid);
	if (st->st_mode & (S_IWGRP | S_IWOTH))
		die("refusing the state folder: %s may be written by others (mode %04o); it must be yours alone",
		    part_path(name), (unsigned)(st->st_mode & 07777));
}

/* The folder `name` of the state, made 0700 when missing (or taken as a
   racing start has just made it); a link, or a folder not the caller's
   alone, is refused. Returns a descriptor of it. */
static int open_part_folder(int at, const char *name)
{
	if (mkdirat(at, name, 0700) < 0 && errno != EEXIST)
		die("cannot lay out the state folder %s: %s", state, strerror(errno));
	int fd = openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	struct stat st;
	if (fd < 0 || fstat(fd, &st) < 0) {
		int err = errno;
		if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
			die("refusing the state folder: %s is a link, where a folder of its own belongs",
			    part_path(name));
		if (err == ENOTDIR)
			die("refusing the state folder: %s is not a folder", part_path(name));
		die("cannot lay out the state folder %s: %s", state, strerror(err));
	}
	check_ours(&st, name);
	return fd;
}

/* A file of ours that need not be there: none, or a plain file of the
   caller's alone; a link there is refused, as what it leads to is not the
   state's (`shown` names it in the state). */
static void check_part_file(int at, const char *name, const char *shown)
{
	struct stat st;
	if (fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) < 0) {
		if (errno == ENOENT)
			return;
		die("cannot read the state folder's %s: %s", part_path(shown), strerror(errno));
	}
	if (S_ISLNK(st.st_mode))
		die("refusing the state folder: %s is a link, where a file of its own belongs", part_path(shown));
	if (!S_ISREG(st.st_mode))
		die("refusing the state folder: %s is not a plain file", part_path(shown));
	check_ours(&st, shown);
}

/* The disc of drive `letter` in the folder `discs`, made empty when missing
   (or taken as a racing start has just made it); *st gets what it is. */
static void make_disc(int discs, char letter, struct stat *st)
{
	char name[8], shown[16];
	snprintf(name, sizeof name, "cd%c", letter);
	snprintf(shown, sizeof shown, "discs/%s", name);
	int fd = openat(discs, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	if (fd >= 0)
		close(fd);
	else if (errno != EEXIST)
		die("cannot make the disc %s: %s", part_path(shown), strerror(errno));
	check_part_file(discs, name, shown);
	if (fstatat(discs, name, st, AT_SYMLINK_NOFOLLOW) < 0 || !S_ISREG(st->st_mode))
		die("cannot make the disc %s: it changed meanwhile", part_path(shown));
}

/*
 * A descriptor of the part `name` of the state (`at`: -1 for the state
 * itself) that is still the file or folder `was` checked before. Opened in
 * our own mount namespace, as a bind may take only a source from there; a
 * part that was replaced meanwhile (through any folder on its path) is
 * refused rather than bound.
 */
static int reopen_part(int at, const char *name, const char *shown, const struct stat *was)
{
	int fd = at < 0 ? open(state, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
	                : openat(at, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
	struct stat st;
	if (fd < 0 || fstat(fd, &st) < 0 || st.st_dev != was->st_dev || st.st_ino != was->st_ino)
		die("refusing the state folder: %s changed while the sandbox started", part_path(shown));
	return fd;
}

/*
 * Sets control/delay to `text` unless it says that already. The new text is
 * written beside it and renamed over it: a recorder reading it never finds
 * it half written, starts at the same time each put a whole one, and a link
 * found there is replaced, never written through.
 */
static void write_delay(int control, const char *text, size_t size)
{
	/* A state used again mostly holds this delay already. Rewriting it
	   anyway would cost the start a flush of the file to disk (a file
	   replaced by another is, on some file systems), so it is written only
	   when it says something else. */
	char held[64];
	ssize_t had = -1;
	int fd = openat(control, "delay", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd >= 0) {
		struct stat st;
		if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == caller_uid &&
		    !(st.st_mode & (S_IWGRP | S_IWOTH)))
			had = read(fd, held, sizeof held);
		close(fd);
	}
	if (had == (ssize_t)size && memcmp(held, text, size) == 0)
		return;
	char tmp[32];
	snprintf(tmp, sizeof tmp, ".delay.%ld", (long)getpid());
	unlinkat(control, tmp, 0); /* left by an earlier start of this number that was killed */
	fd = openat(control, tmp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
	int ok = fd >= 0 && write(fd, text, size) == (ssize_t)size;
	if (fd >= 0 && close(fd) < 0)
		ok = 0;
	if (!ok || renameat(control, tmp, control, "delay") < 0) {
		int err = errno;
		unlinkat(control, tmp, 0);
		die("cannot write %s: %s", part_path("control/delay"), strerror(err));
	}
}

static int is_program(const char *path)
{
	struct stat st;
	return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

/* The first `name` in the folders of `path` (an empty one is the current
   folder), as the shell would find it; 0 when there is none. */
static int find_on_path(const char *path, const char *name, char *out)
{
	for (const char *p = path; p;) {
		const char *colon = strchr(p, ':');
		size_t len = colon ? (size_t)(colon - p) : strlen(p);
		if (len == 0)
			snprintf(out, PATH_MAX, "./%s", name);
		else if (snprintf(out, PATH_MAX, "%.*s/%s", (int)len, p, name) >= PATH_MAX)
			out[0] = '\0';
		if (out[0] && is_program(out))
			return 1;
		p = colon ? colon + 1 : NULL;
	}
	return 0;
}

/* The value of an option: "--opt VALUE" or "--opt=VALUE"; NULL when this
   argument is not `name`. Stops with a message when the value is missing. */
static const char *option_value(int argc, char **argv, int *i, const char *name, const char *missing)
{
	size_t n = strlen(name);
	if (strncmp(argv[*i], name, n) != 0)
		return NULL;
	if (argv[*i][n] == '=')
		return argv[*i] + n + 1;
	if (argv[*i][n] != '\0')
		return NULL;
	/* "--" ends the options: taken as the value, it would make a folder
	 * of that name and run the word after it as the command. */
	if (*i + 1 >= argc || strcmp(argv[*i + 1], "--") == 0)
		die("%s needs %s", name, missing);
	return argv[++*i];
}

static int all_in(const char *text, const char *first, const char *last)
{
	for (; *text; text++)
		if (*text < *first || *text > *last)
			return 0;
	return 1;
}

/* What the command line asks for. */
struct options {
	const char *drives, *recorder, *state, *delay;
	int drives_given, real, kilnwright, verify;
	char **command;
};

/*
 * Reads the options up to COMMAND into *o; --help and --version are
 * answered here and end the program. Stops with a message on an unknown
 * option or when no COMMAND follows.
 */
static void read_options(int argc, char **argv, struct options *o)
{
	*o = (struct options){.drives = "a", .delay = "0", .verify = 1};
	int i = 1;
	for (; i < argc; i++) {
		const char *a = argv[i], *v;
		if (strcmp(a, "--") == 0) {
			i++;
			break;
		} else if ((v = option_value(argc, argv, &i, "--drives", "LETTERS"))) {
			o->drives = v;
			o->drives_given = 1;
		} else if (strcmp(a, "--real-drives") == 0) {
			o->real = 1;
		} else if ((v = option_value(argc, argv, &i, "--recorder", "PATH"))) {
			o->recorder = v;
		} else if (strcmp(a, "--kilnwright") == 0) {
			o->kilnwright = 1;
		} else if (strcmp(a, "--no-verify") == 0) {
			o->verify = 0;
		} else if ((v = option_value(argc, argv, &i, "--state", "DIR"))) {
			o->state = v;
		} else if ((v = option_value(argc, argv, &i, "--delay", "MS"))) {
			o->delay = v;
		} else if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
			usage();
			exit(0);
		} else if (strcmp(a, "--version") == 0) {
			printf("torchlet-sandbox %s\n", SANDBOX_VERSION);
			exit(0);
		} else if (a[0] == '-') {
			die("unknown option %s (see --help)", a);
		} else {
			break;
		}
	}
	if (i >= argc)
		die("no COMMAND given (see --help)");
	o->command = argv + i;
}

/* Stops with a message on values the options may not take together or at
   all; the delay loses its leading zeros. */
static void check_options(struct options *o)
{
	if (!all_in(o->drives, "a", "z"))
		die("--drives takes lower-case letters a to z, not '%s'", o->drives);
	if (strlen(o->drives) > MAX_DRIVES)
		die("--drives takes at most %d letters, not '%s'", MAX_DRIVES, o->drives);
	if (!*o->delay || !all_in(o->delay, "0", "9"))
		die("--delay takes a number of milliseconds, not '%s'", o->delay);
	/* The recorder's shell reckons in 64 bits, where a longer number
	 * wraps round to another delay, or to none. */
	while (o->delay[0] == '0' && o->delay[1])
		o->delay++; /* and the shell would read leading zeros as octal */
	if (strlen(o->delay) > 9 || strtoul(o->delay, NULL, 10) > MAX_DELAY_MS)
		die("--delay takes at most %lu milliseconds (a day), not '%s'", MAX_DELAY_MS, o->delay);
	if (!o->real && o->recorder)
		die("--recorder goes with --real-drives");
	if (o->real && o->drives_given)
		die("--drives and --real-drives exclude each other");
}

/* The machine's drives and the tool that writes to them (--real-drives). */
struct real_drives {
	char tool[PATH_MAX];
	const char *devices[MAX_DRIVES];
	char paths[MAX_DRIVES][PATH_MAX];
	char letters[MAX_DRIVES + 1];
	size_t count;
};

/* The recorder --recorder names (relative to `cwd`), or the first known
   one on PATH, into r->tool; stops when there is none that can run. */
static void find_recorder(const char *recorder, const char *cwd, struct real_drives *r)
{
	if (recorder) {
		if (recorder[0] == '/')
			snprintf(r->tool, sizeof r->tool, "%s", recorder);
		else
			join(r->tool, cwd, recorder);
		if (!is_program(r->tool))
			die("--recorder %s is no program that can be run", r->tool);
		return;
	}
	const char *path = getenv("PATH");
	static const char *const names[] = {"cdrecord", "wodim", "cdrskin"};
	size_t n = 0;
	while (n < 3 && !(path && find_on_path(path, names[n], r->tool)))
		n++;
	if (n == 3)
		die("--real-drives: no cdrecord, wodim or cdrskin on PATH (name one with --recorder "
		    "PATH)");
}

/* The machine's srN, one drive letter each from a; stops when there is
   none. */
static void find_devices(struct real_drives *r)
{
	/* TORCHLET_SANDBOX_DEVICES names another folder to look in in place
	   of /dev; it is for tests, which have no burner and use stand-ins
	   (any file that is not a folder counts there). */
	const char *folder = getenv("TORCHLET_SANDBOX_DEVICES");
	if (!folder || !*folder)
		folder = "/dev";
	for (int n = 0; n < DEVICE_PROBES && r->count < MAX_DRIVES; n++) {
		struct stat st;
		char *p = r->paths[r->count];
		if (snprintf(p, PATH_MAX, "%s/sr%d", folder, n) < PATH_MAX && stat(p, &st) == 0 &&
		    !S_ISDIR(st.st_mode)) {
			r->devices[r->count] = p;
			r->letters[r->count] = (char)('a' + r->count);
			r->count++;
		}
	}
	if (r->count == 0)
		die("--real-drives: no optical drive (%s/sr0 is not there)", folder);
}

/* The helpers, beside this program as the build and the install lay them
   out; stops when one is missing. */
struct helpers {
	char libexec[PATH_MAX], standin[PATH_MAX], recorder[PATH_MAX];
};

static void find_helpers(struct helpers *h)
{
	char self[PATH_MAX], libexec_path[PATH_MAX];
	ssize_t self_len = readlink("/proc/self/exe", self, sizeof self - 1);
	if (self_len < 0)
		die("cannot tell where this program is: %s", strerror(errno));
	self[self_len] = '\0';
	*strrchr(self, '/') = '\0';
	join(libexec_path, self, SANDBOX_HELPERS);
	if (!realpath(libexec_path, h->libexec))
		snprintf(h->libexec, sizeof h->libexec, "%s", libexec_path);
	join(h->standin, h->libexec, "torchlet-standin");
	join(h->recorder, h->libexec, "torchlet-recorder");
	if (access(h->standin, X_OK) < 0)
		die("missing helper %s", h->standin);
	if (access(h->recorder, X_OK) < 0)
		die("missing helper %s", h->recorder);
}

/* What the state's layout found, to be bound later only if still the same. */
struct layout {
	struct stat folder, discs, disc[MAX_DRIVES];
};

/*
 * Makes and checks the state folder (`given`, or a fresh one under TMPDIR)
 * and its parts, a disc for each of the simulated `drives` (none when
 * `real`), and the recorder's delay; sets HOME and TORCHLET_SANDBOX_STATE.
 */
static void lay_out_state(const char *given, const char *drives, int real, const char *delay, struct layout *l)
{
	char path[PATH_MAX];
	if (!given) {
		const char *tmp = getenv("TMPDIR");
		if (!tmp || !*tmp)
			tmp = "/tmp";
		if (snprintf(path, sizeof path, "%s/torchlet-sandbox.XXXXXX", tmp) >= (int)sizeof path ||
		    !mkdtemp(path))
			die("cannot make a state folder under %s", tmp);
		say("state %s", path);
		given = path;
	}
	caller_uid = geteuid();
	if (make_folders(given) < 0)
		die("cannot make the state folder %s: %s", given, strerror(errno));
	if (!realpath(given, state))
		die("cannot make the state folder %s: %s", given, strerror(errno));
	int state_fd = open(state, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	if (state_fd < 0 || fstat(state_fd, &l->folder) < 0)
		die("cannot make the state folder %s: %s", state, strerror(errno));
	check_ours(&l->folder, "");
	/* Our own parts are the caller's alone, whatever the umask. */
	mode_t caller_mask = umask(077);
	int calls_fd = open_part_folder(state_fd, "calls");
	int discs_fd = open_part_folder(state_fd, "discs");
	int control_fd = open_part_folder(state_fd, "control");
	int home_fd = open_part_folder(state_fd, "home");
	close(open_part_folder(state_fd, ".root"));
	if (mkdirat(home_fd, "Settings", 0700) < 0 && errno != EEXIST)
		die("cannot lay out the state folder %s: %s", state, strerror(errno));
	check_part_file(state_fd, "calls.log", "calls.log");
	check_part_file(calls_fd, ".last", "calls/.last");
	check_part_file(calls_fd, ".lock", "calls/.lock");
	check_part_file(control_fd, "fail", "control/fail");
	if (fstat(discs_fd, &l->discs) < 0)
		die("cannot lay out the state folder %s: %s", state, strerror(errno));
	if (!real)
		for (const char *d = drives; *d; d++)
			make_disc(discs_fd, *d, &l->disc[d - drives]);
	{
		char text[64];
		int n = snprintf(text, sizeof text, "%.62s\n", delay);
		write_delay(control_fd, text, (size_t)n);
	}
	umask(caller_mask);
	close(calls_fd);
	close(discs_fd);
	close(control_fd);
	close(home_fd);
	close(state_fd);
	join(path, state, "home");
	if (setenv("HOME", path, 1) < 0 || setenv("TORCHLET_SANDBOX_STATE", state, 1) < 0)
		die("cannot set the environment: %s", strerror(errno));
}

/* What the view adds to the machine's: the grafts. A simulated drive's
   disc is named later (bind_discs), once we are in our own namespace. */
static void plan_view(const struct options *o, const struct real_drives *r, const struct helpers *h)
{
	char path[PATH_MAX];
	add_graft(G_DIR, "/usr/cdrtools", NULL);
	add_graft(G_DIR, "/Applications", NULL);
	add_graft(G_DIR, "/root/cdrskin_permissions", NULL);
	add_graft(G_DIR, "/.torchlet-sandbox", NULL);
	add_graft(G_DIR, HOST_ROOT, NULL);
	add_graft(G_BIND, "/usr/cdrtools/bin/cdrecord", h->standin);
	add_graft(G_BIND, "/Applications/ABrowse/ABrowse", h->standin);
	if (o->kilnwright)
		add_graft(G_BIND, "/Applications/Kilnwright/Kilnwright", h->standin);
	add_graft(G_DIR, "/dev/disk/ata", NULL);
	for (const char *d = o->drives; *d; d++) {
		snprintf(path, sizeof path, "/dev/disk/ata/cd%c/raw", *d);
		if (o->real) {
			const char *device = r->devices[d - o->drives];
			add_graft(G_BIND, path, device);
			snprintf(path, sizeof path, "/.torchlet-sandbox/real/cd%c", *d);
			add_graft(G_SYMLINK, path, device);
		} else {
			/* Named for now: the source is settled once we are in
			   our own mount namespace (see bind_discs). */
			add_graft(G_BIND, path, "");
		}
	}
	if (o->real)
		add_graft(G_SYMLINK, "/.torchlet-sandbox/real/tool", r->tool);
	/* cdrskin run as root writes to a stdio: drive only with this file. */
	add_graft(G_EMPTY, "/root/cdrskin_permissions/allow_emulated_drives", NULL);
	/* Told to the recorder by the view, not the state folder, as it holds
	   for this run only. */
	if (!o->verify)
		add_graft(G_EMPTY, "/.torchlet-sandbox/no-verify", NULL);
	/* The fixed place where the stand-ins find the state and their helpers,
	   whatever the environment of the process that runs them. */
	add_graft(G_SYMLINK, "/.torchlet-sandbox/state", state);
	add_graft(G_SYMLINK, "/.torchlet-sandbox/libexec", h->libexec);
}

/* Each simulated disc is bound by a descriptor of the very file the layout
   checked, never by a name that could lead elsewhere by now. */
static void bind_discs(const char *drives, const struct layout *l)
{
	char path[PATH_MAX];
	int here = reopen_part(-1, "", "", &l->folder);
	int discs_here = reopen_part(here, "discs", "discs", &l->discs);
	for (const char *d = drives; *d; d++) {
		char name[8], shown[16];
		snprintf(name, sizeof name, "cd%c", *d);
		snprintf(shown, sizeof shown, "discs/%s", name);
		int fd = reopen_part(discs_here, name, shown, &l->disc[d - drives]);
		snprintf(path, sizeof path, "/dev/disk/ata/%s/raw", name);
		for (size_t n = 0; n < graft_count; n++)
			if (strcmp(grafts[n].path, path) == 0)
				snprintf(grafts[n].source, sizeof grafts[n].source, "/proc/self/fd/%d", fd);
	}
	close(discs_here);
	close(here);
}

/* Builds the view on a tmpfs in the state, switches to it and goes back to
   the folder `cwd` there. In our own mount namespace only. */
static void enter_view(const char *cwd)
{
	char root[PATH_MAX];
	join(root, state, ".root");
	if (mount("torchlet-sandbox", root, "tmpfs", 0, "mode=0755,size=64m") < 0)
		die_errno("cannot mount a tmpfs on", root);
	/* Unbindable, so that binding a folder that holds the state (/tmp, say)
	   does not copy the view into itself. */
	if (mount(NULL, root, NULL, MS_UNBINDABLE, NULL) < 0)
		die_errno("cannot make unbindable", root);
	mode_t mask = umask(0); /* rebuilt folders keep the machine's modes */
	build_dir("/", "/", root);
	umask(mask);
	/* Our part of the view stays writable: a test may add a drive or a
	   Kilnwright of its own, or take one away, for the rest of its run.
	   What it writes there lives in memory and goes with the sandbox. The
	   machine's root stays below ours, where the links of the rebuilt
	   folders lead. */
	if (chdir(root) < 0 || syscall(SYS_pivot_root, ".", "." HOST_ROOT) < 0 || chdir("/") < 0)
		die("cannot switch to the private view: %s", strerror(errno));
	if (chdir(cwd) < 0)
		die_errno("cannot enter the current directory", cwd);
}

int main(int argc, char **argv)
{
	open_standard_fds();
	struct options o;
	read_options(argc, argv, &o);
	check_options(&o);

	char cwd[PATH_MAX];
	if (!getcwd(cwd, sizeof cwd))
		die("cannot tell the current directory: %s", strerror(errno));
	static struct real_drives real;
	if (o.real) {
		find_recorder(o.recorder, cwd, &real);
		find_devices(&real);
		o.drives = real.letters;
	}
	struct helpers helpers;
	find_helpers(&helpers);
	static struct layout layout;
	lay_out_state(o.state, o.drives, o.real, o.delay, &layout);
	plan_view(&o, &real, &helpers);

	enter_namespaces();
	if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) < 0)
		die("cannot make the mounts private: %s", strerror(errno));
	if (!o.real)
		bind_discs(o.drives, &layout);
	enter_view(cwd);

	execvp(o.command[0], o.command);
	int err = errno;
	say("cannot run %s: %s", o.command[0], strerror(err));
	return err == ENOENT ? 127 : 126;
}
