/*
 * torchlet-sandbox-enter: builds the private view of the file system and runs
 * the command in it. Started by the torchlet-sandbox script, which has laid
 * out the state folder already.
 *
 *   torchlet-sandbox-enter STATE LIBEXEC DRIVES KILNWRIGHT [--real TOOL DEVICE...] -- COMMAND [ARG...]
 *
 * With --real, the drives are the machine's: the i-th letter of DRIVES is
 * the i-th DEVICE, bound at /dev/disk/ata/cd<letter>/raw, and the recorder
 * runs TOOL on it; /.torchlet-sandbox/real/ tells the recorder both (a link
 * "tool" to TOOL, and one "cd<letter>" to each DEVICE).
 *
 * The view is a fresh tmpfs root in which every entry of the machine's root is
 * bind-mounted at its usual path, except along the few paths we add: there the
 * directories (/, /usr, /dev, /root, ...) are rebuilt in the tmpfs with the
 * machine's entries bound in one by one, and our files beside them. Nothing
 * of the machine is written; the mounts vanish with the last process of the
 * namespace.
 *
 * Exit status: that of COMMAND (this program execs it); 125 when the view
 * cannot be built, 126/127 when COMMAND cannot be run, each with one line on
 * standard error.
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

enum { EXIT_SANDBOX = 125 };

static void die(const char *fmt, ...)
{
	va_list ap;
	fputs("torchlet-sandbox: ", stderr);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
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

/* Puts the machine's entry `host` at `target` in the view, unchanged. */
static void mirror_entry(const char *host, const char *target)
{
	struct stat st;
	if (lstat(host, &st) < 0)
		return; /* vanished meanwhile */
	if (S_ISLNK(st.st_mode)) {
		char link[PATH_MAX];
		ssize_t n = readlink(host, link, sizeof link - 1);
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
		make_placeholder(target);
		bind_into(host, target, 0);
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
			mirror_entry(hpath, tpath);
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

int main(int argc, char **argv)
{
	int dashes = 5;
	const char *tool = NULL;
	char **devices = NULL;
	if (argc > 6 && strcmp(argv[5], "--real") == 0) {
		tool = argv[6];
		devices = argv + 7;
		for (dashes = 7; dashes < argc && strcmp(argv[dashes], "--") != 0; dashes++)
			;
	}
	if (argc < dashes + 2 || strcmp(argv[dashes], "--") != 0)
		die("usage: torchlet-sandbox-enter STATE LIBEXEC DRIVES KILNWRIGHT [--real TOOL DEVICE...] -- COMMAND "
		    "[ARG...]");
	const char *state = argv[1], *libexec = argv[2], *drives = argv[3];
	int kilnwright = strcmp(argv[4], "1") == 0;
	char **command = argv + dashes + 1;
	if (tool && (size_t)(dashes - 7) != strlen(drives))
		die("--real needs one DEVICE for each drive letter");

	char cwd[PATH_MAX];
	if (!getcwd(cwd, sizeof cwd))
		die("cannot tell the current directory: %s", strerror(errno));

	char standin[PATH_MAX], path[PATH_MAX], source[PATH_MAX];
	join(standin, libexec, "torchlet-standin");
	if (access(standin, X_OK) < 0)
		die_errno("missing helper", standin);

	add_graft(G_DIR, "/usr/cdrtools", NULL);
	add_graft(G_DIR, "/Applications", NULL);
	add_graft(G_DIR, "/root/cdrskin_permissions", NULL);
	add_graft(G_DIR, "/.torchlet-sandbox", NULL);
	add_graft(G_BIND, "/usr/cdrtools/bin/cdrecord", standin);
	add_graft(G_BIND, "/Applications/ABrowse/ABrowse", standin);
	if (kilnwright)
		add_graft(G_BIND, "/Applications/Kilnwright/Kilnwright", standin);
	add_graft(G_DIR, "/dev/disk/ata", NULL);
	for (const char *d = drives; *d; d++) {
		if (*d < 'a' || *d > 'z')
			die("bad drive letter '%c'", *d);
		snprintf(path, sizeof path, "/dev/disk/ata/cd%c/raw", *d);
		if (tool) {
			const char *device = devices[d - drives];
			add_graft(G_BIND, path, device);
			snprintf(path, sizeof path, "/.torchlet-sandbox/real/cd%c", *d);
			add_graft(G_SYMLINK, path, device);
		} else {
			snprintf(source, sizeof source, "%s/discs/cd%c", state, *d);
			add_graft(G_BIND, path, source);
		}
	}
	if (tool)
		add_graft(G_SYMLINK, "/.torchlet-sandbox/real/tool", tool);
	/* cdrskin run as root writes to a stdio: drive only with this file. */
	add_graft(G_EMPTY, "/root/cdrskin_permissions/allow_emulated_drives", NULL);
	/* The fixed place where the stand-ins find the state and their helpers,
	   whatever the environment of the process that runs them. */
	add_graft(G_SYMLINK, "/.torchlet-sandbox/state", state);
	add_graft(G_SYMLINK, "/.torchlet-sandbox/libexec", libexec);

	enter_namespaces();
	if (mount(NULL, "/", NULL, MS_REC | MS_PRIVATE, NULL) < 0)
		die("cannot make the mounts private: %s", strerror(errno));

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
	   What it writes there lives in memory and goes with the sandbox. */
	if (chdir(root) < 0 || syscall(SYS_pivot_root, ".", ".") < 0 || umount2(".", MNT_DETACH) < 0)
		die("cannot switch to the private view: %s", strerror(errno));
	if (chdir(cwd) < 0)
		die_errno("cannot enter the current directory", cwd);

	execvp(command[0], command);
	int err = errno;
	fprintf(stderr, "torchlet-sandbox: cannot run %s: %s\n", command[0], strerror(err));
	return err == ENOENT ? 127 : 126;
}
