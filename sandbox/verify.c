/*
 * torchlet-verify IMAGE DRIVE: reads a burnt disc back and compares it with
 * its image, byte for byte. The recorder (torchlet-recorder) runs it after a
 * burn the tool reported done, on simulated and real drives alike.
 *
 * Exactly the image's sectors are read: its size rounded up to whole
 * 2048-byte sectors, the part of the last sector past the image's end
 * compared with zeros, and nothing after it, so the padding of a short
 * track and the run-out sectors of a TAO track never count. They are read
 * from the drive itself, not from a cache: DRIVE is opened afresh here, after
 * the writer has closed it; an optical drive is read with SCSI READ(10) with
 * FUA (the drive's own cache is passed by, and the last sector of an
 * odd-length track, which read(2) cannot deliver, is read), anything else
 * with O_DIRECT, or, where the file system refuses that, after its cached
 * pages are dropped. A DRIVE that is a plain file and ends at or past the
 * image's end counts what it lacks of the last sector as zeros (the
 * simulated disc holds the image exactly); one that ends before lacks the
 * sector where it ends.
 *
 * Standard error (all of it; it ends in the verdict):
 *   verify: reading N sectors of DRIVE with HOW
 *   \rverify: D of T MB checked.     progress, the carriage return first,
 *                                    D and T in whole MiB rounded down
 *   verified: N sectors identical                          status 0
 *   verify: first difference at sector S (K sectors differ)    status 1
 *     ("1 sector identical", "1 sector differs" for one)
 *   verify: sector S could not be read                     status 2
 *   verify: cannot ...                                     status 3
 */
#define _GNU_SOURCE
#include <errno.h>
#include <pthread.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum {
	SECTOR = 2048,
	/* One read's worth: what `dd bs=1M` reads at a time. */
	CHUNK_SECTORS = 512,
	/* One READ(10) of an optical drive: 64 KiB is within every
	   controller's largest transfer. */
	SCSI_CHUNK_SECTORS = 32,
	/* The buffers' alignment: a huge page's (which also suits O_DIRECT's
	   alignment to the logical block). */
	HUGE_PAGE = 2 << 20,
	SCSI_TIMEOUT_MS = 60000,
};
#define MIB 1048576ll

enum { VERIFIED = 0, DIFFERS = 1, UNREADABLE = 2, TROUBLE = 3 };

static void say(const char *fmt, ...)
{
	va_list ap;
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fflush(stderr);
}

static void trouble(const char *fmt, ...)
{
	va_list ap;
	fputs("verify: ", stderr);
	va_start(ap, fmt);
	vfprintf(stderr, fmt, ap);
	va_end(ap);
	fputc('\n', stderr);
	exit(TROUBLE);
}

enum how { SCSI, DIRECT, DROPPED };

/* The drive being read back. */
struct drive {
	const char *path;
	int fd;
	enum how how;
};

/* Whole sectors at `sector`, `count` of them, into `buf` with READ(10) and
   FUA. Returns 0, or -1 on any failure of the command. */
static int scsi_read(struct drive *d, long long sector, int count, unsigned char *buf)
{
	unsigned char cdb[10] = {0x28,
	                         0x08 /* FUA */,
	                         (unsigned char)(sector >> 24),
	                         (unsigned char)(sector >> 16),
	                         (unsigned char)(sector >> 8),
	                         (unsigned char)sector,
	                         0,
	                         (unsigned char)(count >> 8),
	                         (unsigned char)count,
	                         0};
	unsigned char sense[32];
	struct sg_io_hdr io;
	memset(&io, 0, sizeof io);
	io.interface_id = 'S';
	io.dxfer_direction = SG_DXFER_FROM_DEV;
	io.cmd_len = sizeof cdb;
	io.cmdp = cdb;
	io.mx_sb_len = sizeof sense;
	io.sbp = sense;
	io.dxfer_len = (unsigned)count * SECTOR;
	io.dxferp = buf;
	io.timeout = SCSI_TIMEOUT_MS;
	while (ioctl(d->fd, SG_IO, &io) < 0)
		if (errno != EINTR)
			return -1;
	if ((io.info & SG_INFO_OK_MASK) != SG_INFO_OK || io.resid != 0)
		return -1;
	return 0;
}

/* Opens the drive for reading past every cache there is to pass. */
static void open_drive(struct drive *d)
{
	struct stat st;
	if (stat(d->path, &st) < 0)
		trouble("cannot open %s: %s", d->path, strerror(errno));
	if (S_ISBLK(st.st_mode)) {
		/* No wait for a disc the tray may still be settling; an
		   optical drive answers SCSI commands either way. */
		d->fd = open(d->path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
		int version;
		if (d->fd >= 0 && ioctl(d->fd, SG_GET_VERSION_NUM, &version) == 0) {
			d->how = SCSI;
			return;
		}
		if (d->fd >= 0)
			close(d->fd);
	}
	d->fd = open(d->path, O_RDONLY | O_DIRECT | O_CLOEXEC);
	d->how = DIRECT;
	if (d->fd < 0 && errno == EINVAL) {
		d->fd = open(d->path, O_RDONLY | O_CLOEXEC);
		d->how = DROPPED;
	}
	if (d->fd < 0)
		trouble("cannot open %s: %s", d->path, strerror(errno));
	if (d->how == DROPPED)
		posix_fadvise(d->fd, 0, 0, POSIX_FADV_DONTNEED);
}

/* Some file systems take O_DIRECT at the open and refuse it at the read:
   then the drive is read with its cached pages dropped instead. */
static void fall_back_to_dropped(struct drive *d)
{
	close(d->fd);
	d->fd = open(d->path, O_RDONLY | O_CLOEXEC);
	if (d->fd < 0)
		trouble("cannot open %s: %s", d->path, strerror(errno));
	posix_fadvise(d->fd, 0, 0, POSIX_FADV_DONTNEED);
	d->how = DROPPED;
	say("verify: %s refuses O_DIRECT: reading it with its cached pages dropped\n", d->path);
}

/* Reads up to `size` bytes at `offset` (whole sectors) through the file
   interface. Returns the bytes read, fewer at the drive's end, or -1 on an
   error (errno set). */
static ssize_t file_read(struct drive *d, long long offset, size_t size, unsigned char *buf)
{
	size_t got = 0;
	while (got < size) {
		ssize_t n = pread(d->fd, buf + got, size - got, offset + (off_t)got);
		if (n < 0 && errno == EINTR)
			continue;
		if (n < 0 && errno == EINVAL && d->how == DIRECT && got == 0) {
			fall_back_to_dropped(d);
			continue;
		}
		if (n < 0)
			return got > 0 ? (ssize_t)got : -1;
		if (n == 0)
			break;
		got += (size_t)n;
		/* A direct read that ends off a block boundary ended at the end
		   of the file; another read from there would be refused. */
		if (d->how == DIRECT && got % 512 != 0)
			break;
	}
	return (ssize_t)got;
}

/* Reads `count` sectors at `sector` into `buf`. Returns how many of them it
   got: all, or fewer where the drive ends or a read fails (then `*failed`
   is set). A sector the drive holds only a part of counts as got; the
   bytes it lacks are zeros in `buf`, and `*data_end` becomes the offset
   where the drive's data ends. */
static int read_sectors(struct drive *d, long long sector, int count, unsigned char *buf, int *failed,
                        long long *data_end)
{
	*failed = 0;
	if (d->how == SCSI) {
		if (scsi_read(d, sector, count, buf) == 0)
			return count;
		*failed = 1;
		return 0;
	}
	size_t want = (size_t)count * SECTOR;
	ssize_t n = file_read(d, sector * SECTOR, want, buf);
	if (n < 0) {
		*failed = 1;
		return 0;
	}
	if ((size_t)n < want) {
		*data_end = sector * SECTOR + n;
		memset(buf + n, 0, want - (size_t)n);
		/* A read that stops short, at the drive's end or at an error
		   after some sectors, ends the drive's data there. */
		return (int)((n + SECTOR - 1) / SECTOR);
	}
	return count;
}

/* Reads the chunk of `count` sectors at `at` into `buf`. Returns how many
   of them the drive gave: all, or fewer where it ends or a sector cannot be
   read. `*data_end` keeps where a plain file's data ends once a read has
   come short of it. */
static int read_chunk(struct drive *d, long long at, int count, unsigned char *buf, long long size, long long *data_end)
{
	int failed;
	int got = read_sectors(d, at, count, buf, &failed, data_end);
	if (got < count && *data_end < 0 && failed) {
		/* One sector at a time, to tell the one that cannot be read
		   from those that can and may differ. */
		for (got = 0; got < count; got++) {
			int one_failed;
			if (read_sectors(d, at + got, 1, buf + (size_t)got * SECTOR, &one_failed, data_end) < 1)
				break;
			if (*data_end >= 0) {
				got++;
				break;
			}
		}
	}
	/* A file that ends before the image's end lacks the sector its data
	   ends in; one that ends at or past it lacks nothing but zeros. */
	if (*data_end >= 0 && *data_end < size && at + got > *data_end / SECTOR)
		got = (int)(*data_end / SECTOR - at);
	return got;
}

/*
 * The drive and the image are each read a few chunks ahead of the
 * comparison, by a thread of their own, so that the drive never waits while
 * the image is read and compared: the read-back goes at the drive's pace.
 * Chunk k of either is in slot k % SLOTS of its ring.
 */
enum { SLOTS = 4 };
struct ring {
	unsigned char *buf[SLOTS];
	int got[SLOTS];   /* the sectors of its chunk each slot holds */
	long long filled; /* chunks filled */
};
struct pipeline {
	struct drive *drive;
	int image;
	long long sectors, size;
	int chunk;
	struct ring disc, want;
	long long used; /* chunks the comparison is through with */
	int stop;       /* the comparison has ended: fill no more */
	pthread_mutex_t lock;
	pthread_cond_t changed;
};

static int chunk_count(const struct pipeline *p, long long k)
{
	long long left = p->sectors - k * p->chunk;
	return (int)(left < p->chunk ? left : p->chunk);
}

/* Waits for a free slot for chunk k; false once the comparison has ended. */
static int wait_for_slot(struct pipeline *p, long long k)
{
	pthread_mutex_lock(&p->lock);
	while (k - p->used >= SLOTS && !p->stop)
		pthread_cond_wait(&p->changed, &p->lock);
	int go = !p->stop;
	pthread_mutex_unlock(&p->lock);
	return go;
}

static void publish(struct pipeline *p, struct ring *r, long long k, int got)
{
	pthread_mutex_lock(&p->lock);
	r->got[k % SLOTS] = got;
	r->filled = k + 1;
	pthread_cond_broadcast(&p->changed);
	pthread_mutex_unlock(&p->lock);
}

static void *read_drive(void *arg)
{
	struct pipeline *p = arg;
	long long data_end = -1;
	for (long long k = 0; k * p->chunk < p->sectors && wait_for_slot(p, k); k++) {
		int count = chunk_count(p, k);
		int got = read_chunk(p->drive, k * p->chunk, count, p->disc.buf[k % SLOTS], p->size, &data_end);
		publish(p, &p->disc, k, got);
		if (got < count)
			break; /* the comparison stops there */
	}
	return NULL;
}

/* The image's sectors, the last one padded with zeros; got -1 for an image
   that cannot be read or has shrunk. */
static void *read_image(void *arg)
{
	struct pipeline *p = arg;
	for (long long k = 0; k * p->chunk < p->sectors && wait_for_slot(p, k); k++) {
		int count = chunk_count(p, k);
		unsigned char *buf = p->want.buf[k % SLOTS];
		long long offset = k * p->chunk * SECTOR;
		size_t bytes = (size_t)count * SECTOR;
		size_t in_image = p->size - offset < (long long)bytes ? (size_t)(p->size - offset) : bytes;
		size_t got = 0;
		while (got < in_image) {
			ssize_t n = pread(p->image, buf + got, in_image - got, offset + (off_t)got);
			if (n < 0 && errno == EINTR)
				continue;
			if (n <= 0)
				break;
			got += (size_t)n;
		}
		memset(buf + in_image, 0, bytes - in_image);
		publish(p, &p->want, k, got == in_image ? count : -1);
		if (got != in_image)
			break;
	}
	return NULL;
}

static void progress(long long done, long long total)
{
	say("\rverify: %4lld of %4lld MB checked.", done / MIB, total / MIB);
}

int main(int argc, char **argv)
{
	if (argc != 3) {
		fputs("usage: torchlet-verify IMAGE DRIVE\n", stderr);
		return TROUBLE;
	}
	const char *image_path = argv[1];
	struct drive drive = {argv[2], -1, DIRECT};

	int image = open(image_path, O_RDONLY | O_CLOEXEC);
	struct stat st;
	if (image < 0 || fstat(image, &st) < 0)
		trouble("cannot open the image %s: %s", image_path, strerror(errno));
	if (!S_ISREG(st.st_mode))
		trouble("the image %s is no plain file", image_path);
	long long size = st.st_size;
	long long sectors = (size + SECTOR - 1) / SECTOR;

	open_drive(&drive);
	static const char *const hows[] = {"SCSI READ(10) and FUA", "O_DIRECT",
	                                   "its cached pages dropped (the file system refuses O_DIRECT)"};
	say("verify: reading %lld sectors of %s with %s\n", sectors, drive.path, hows[drive.how]);

	struct pipeline p = {.drive = &drive, .image = image, .sectors = sectors, .size = size};
	p.chunk = drive.how == SCSI ? SCSI_CHUNK_SECTORS : CHUNK_SECTORS;
	size_t chunk_bytes = (size_t)p.chunk * SECTOR;
	/* All the slots in one block of huge pages where the kernel gives
	   them: a direct read pins its buffer's pages, and with small pages
	   (256 a MiB) the read-back of a file took about 1.7 times as long as
	   `dd iflag=direct` reading it; with huge pages, as long. */
	size_t ring_bytes = SLOTS * chunk_bytes;
	unsigned char *slots;
	if (posix_memalign((void **)&slots, HUGE_PAGE, 2 * ring_bytes) != 0)
		trouble("out of memory");
	madvise(slots, 2 * ring_bytes, MADV_HUGEPAGE);
	for (int i = 0; i < SLOTS; i++) {
		p.disc.buf[i] = slots + i * chunk_bytes;
		p.want.buf[i] = slots + ring_bytes + i * chunk_bytes;
	}
	pthread_mutex_init(&p.lock, NULL);
	pthread_cond_init(&p.changed, NULL);
	pthread_t drive_thread, image_thread;
	int err = pthread_create(&drive_thread, NULL, read_drive, &p);
	if (err != 0 || (err = pthread_create(&image_thread, NULL, read_image, &p)) != 0)
		trouble("cannot start reading: %s", strerror(err));

	long long first_difference = -1, differing = 0, unreadable = -1;
	progress(0, size);
	long long last_mb = 0;
	for (long long k = 0, at = 0; at < sectors; k++) {
		int count = chunk_count(&p, k);
		pthread_mutex_lock(&p.lock);
		while (p.disc.filled <= k || p.want.filled <= k)
			pthread_cond_wait(&p.changed, &p.lock);
		int got = p.disc.got[k % SLOTS], have = p.want.got[k % SLOTS];
		pthread_mutex_unlock(&p.lock);
		if (have < 0)
			trouble("cannot read the image %s: it could not be read to its end", image_path);
		const unsigned char *disc = p.disc.buf[k % SLOTS], *want = p.want.buf[k % SLOTS];
		/* The whole chunk at once, sector by sector only where it differs. */
		if (memcmp(disc, want, (size_t)got * SECTOR) != 0) {
			for (int s = 0; s < got; s++) {
				if (memcmp(disc + (size_t)s * SECTOR, want + (size_t)s * SECTOR, SECTOR) != 0) {
					if (first_difference < 0)
						first_difference = at + s;
					differing++;
				}
			}
		}
		pthread_mutex_lock(&p.lock);
		p.used = k + 1;
		pthread_cond_broadcast(&p.changed);
		pthread_mutex_unlock(&p.lock);
		if (got < count) {
			unreadable = at + got;
			break;
		}
		at += got;
		long long done = at * SECTOR < size ? at * SECTOR : size;
		if (done / MIB != last_mb) {
			last_mb = done / MIB;
			progress(done, size);
		}
	}
	pthread_mutex_lock(&p.lock);
	p.stop = 1;
	pthread_cond_broadcast(&p.changed);
	pthread_mutex_unlock(&p.lock);
	pthread_join(drive_thread, NULL);
	pthread_join(image_thread, NULL);
	free(slots);
	say("\n");
	if (unreadable >= 0) {
		if (first_difference >= 0)
			say("verify: first difference at sector %lld (%lld sectors differ before sector %lld)\n",
			    first_difference, differing, unreadable);
		say("verify: sector %lld could not be read\n", unreadable);
		return UNREADABLE;
	}
	if (first_difference >= 0) {
		say("verify: first difference at sector %lld (%lld sector%s differ%s)\n", first_difference, differing,
		    differing == 1 ? "" : "s", differing == 1 ? "s" : "");
		return DIFFERS;
	}
	say("verified: %lld sector%s identical\n", sectors, sectors == 1 ? "" : "s");
	return VERIFIED;
}
