/* sharefs: a FUSE file system that serves one local folder the way a network
 * share serves it to one of several machines, for the proof that several
 * nodes can share LORD's folder.
 *
 *   sharefs BACKING MOUNTPOINT -f -s -o mode=nfs|smb,mount=A,state=FILE,log=FILE
 *           [-o actimeo=MS,closetimeo=MS,liar] -o allow_other,default_permissions
 *
 * With liar, every file and folder is told to be root's: what a FUSE server
 * of a user's own may answer.
 *
 * Two of these mount the same BACKING folder: each stands for one machine,
 * its client caches of its own, while the file named by state= (shared
 * memory) is the server both talk to: who holds which file open and which
 * byte ranges are locked. Every call the server answers is logged in order
 * to log= (opens, closes, sizes told, reads, writes with their bytes,
 * renames), so that the proof can tell afterwards which lines reached a
 * file, what the program had read of it, and what overwrote or dropped them.
 *
 * Both modes keep attributes as a network client does: what stat and fstat
 * see is what this machine last fetched, kept by the kernel for actimeo and
 * dropped at every open (close-to-open: this file system tells the kernel
 * to forget them); a statx with AT_STATX_FORCE_SYNC asks the server. A read
 * ends at the size this machine last fetched or wrote (an O_DIRECT read at
 * the server's).
 *
 * mode=nfs, as a Linux NFS client with lookupcache=all (actimeo 2 s):
 *   - an O_APPEND write goes at the size this machine last saw (fetched
 *     again once actimeo has run out), so that writers on two machines
 *     overwrite each other's appends: NFS has no append;
 *   - lookups, and "not found", are cached by the kernel for entry_timeout
 *     and negative_timeout;
 *   - locks are the kernel's, local to this mount: they exclude nothing on
 *     the other one (nolock, local_lock=all);
 *   - a file removed or renamed over while this mount holds it open is
 *     renamed to .nfsXXXX instead (silly rename) and removed at its last
 *     close here; a descriptor of the other mount on a file that is gone on
 *     the server gets ESTALE at its next read or write. libfuse does the
 *     hiding itself, as .fuse_hiddenXXXX, as sshfs shows it; on the server
 *     that name is stored as .nfsXXXX.
 * mode=smb, as a Linux cifs client of a Windows or Samba server (actimeo 1 s):
 *   - names are case-blind: LOGNOW.TXT finds lognow.txt, and a file created
 *     under another spelling of a name that exists is that file;
 *   - a rename over a file that is held open, by any process and the
 *     renaming one too, fails, as Samba and NTFS refuse it ("target file
 *     open": EACCES), also while the other machine's client keeps a handle
 *     it closed for closetimeo (deferred close: EBUSY, a sharing violation);
 *   - byte-range locks are the server's, seen by both mounts, and mandatory:
 *     a write to a range locked by another process, or a read of a range it
 *     locked for writing, fails with EACCES;
 *   - O_APPEND writes go at the server's end of the file.
 */
#define FUSE_USE_VERSION 35
#define _GNU_SOURCE

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fuse.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

/* ------------------------------------------------------------ the server */

#define MAX_OPENERS 1024
#define MAX_RANGES 256

struct opener {          /* one process's open handles on one file, through one mount */
	dev_t dev;
	ino_t ino;
	char mount;
	pid_t pid;
	int count;
	long long closed_ms; /* when count last fell to 0: a deferred close lasts from then */
};

struct range {           /* a byte-range lock, [start, end) */
	dev_t dev;
	ino_t ino;
	char mount;
	pid_t pid;
	uint64_t owner;
	off_t start, end;
	short type;
	char used;
};

struct server {
	pthread_mutex_t mutex;
	int ready;
	unsigned long long seq;
	struct opener openers[MAX_OPENERS];
	struct range ranges[MAX_RANGES];
};

static struct {
	char *mode, *mount, *state, *log, *backing;
	int actimeo, closetimeo;  /* milliseconds */
	int liar;  /* every owner told is root's, as a user's server may tell */
} opt = {.actimeo = -1, .closetimeo = 300};

static int nfs;                 /* else smb */
static char me;                 /* this mount's letter */
static int root = -1;           /* the backing folder */
static int logfd = -1;
static struct server *server;
static unsigned long long calls;  /* this mount's calls to the server */

static long long now_ms(void)
{
	struct timespec t;
	clock_gettime(CLOCK_MONOTONIC, &t);
	return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

/* Every call the server answers is one step: the two mounts' calls are
 * ordered, and the log holds them in that order. */
static void serve(void)
{
	calls++;
	if (pthread_mutex_lock(&server->mutex) == EOWNERDEAD)
		pthread_mutex_consistent(&server->mutex);
}

static void served(void) { pthread_mutex_unlock(&server->mutex); }

static pid_t caller(void) { return fuse_get_context()->pid; }

/* The caller's command name, which tells the program from a game node. */
static const char *comm(pid_t pid)
{
	static struct { pid_t pid; char name[32]; } known[64];
	static unsigned next;
	for (unsigned i = 0; i < 64; i++)
		if (known[i].pid == pid && pid != 0) return known[i].name;
	unsigned slot = next++ % 64;
	known[slot].pid = pid;
	strcpy(known[slot].name, "?");
	char path[64];
	snprintf(path, sizeof path, "/proc/%d/comm", (int)pid);
	FILE *f = fopen(path, "r");
	if (f) {
		if (fgets(known[slot].name, sizeof known[slot].name, f)) {
			for (char *c = known[slot].name; *c; c++)
				if (*c == '\n') *c = 0;
				else if (*c == ' ') *c = '_';
		}
		fclose(f);
	}
	return known[slot].name;
}

/* One line of the log: "seq mount pid comm EVENT ...". Called while serving. */
static void note(const char *event, const char *fmt, ...)
{
	if (logfd < 0) return;
	char line[8192];
	pid_t pid = caller();
	int n = snprintf(line, sizeof line, "%llu %c %d %s %s ", ++server->seq, me, (int)pid, comm(pid), event);
	va_list args;
	va_start(args, fmt);
	n += vsnprintf(line + n, sizeof line - n - 1, fmt, args);
	va_end(args);
	if (n > (int)sizeof line - 2) n = sizeof line - 2;
	line[n++] = '\n';
	if (write(logfd, line, n) < 0) { /* a lost log line shows as a gap in seq */ }
}

/* Writes are logged with their bytes, which may be many. */
static void note_write(ino_t ino, off_t off, const char *buf, size_t size)
{
	if (logfd < 0) return;
	char *line = malloc(2 * size + 256);
	if (!line) return;
	pid_t pid = caller();
	int n = sprintf(line, "%llu %c %d %s W %llu %lld %zu ", ++server->seq, me, (int)pid, comm(pid),
			(unsigned long long)ino, (long long)off, size);
	for (size_t i = 0; i < size; i++) n += sprintf(line + n, "%02x", (unsigned char)buf[i]);
	line[n++] = '\n';
	if (write(logfd, line, n) < 0) { /* as above */ }
	free(line);
}

static struct opener *opener_of(dev_t dev, ino_t ino, char mount, pid_t pid, int make)
{
	struct opener *free_slot = NULL;
	long long now = now_ms();
	for (int i = 0; i < MAX_OPENERS; i++) {
		struct opener *o = &server->openers[i];
		if (o->mount == mount && o->ino == ino && o->dev == dev && o->pid == pid)
			return o;
		if (!free_slot && (o->mount == 0 || (o->count == 0 && now - o->closed_ms > 10 * opt.closetimeo)))
			free_slot = o;
	}
	if (!make || !free_slot) return NULL;
	*free_slot = (struct opener){.dev = dev, .ino = ino, .mount = mount, .pid = pid};
	return free_slot;
}

/* Why a rename over (dev, ino) is refused on SMB, or 0. */
static int sharing_violation(dev_t dev, ino_t ino)
{
	long long now = now_ms();
	int violation = 0;
	for (int i = 0; i < MAX_OPENERS; i++) {
		struct opener *o = &server->openers[i];
		if (!o->mount || o->ino != ino || o->dev != dev) continue;
		if (o->count > 0) return EACCES;
		/* The client closes its own deferred handles before it renames; the
		 * other machine's client keeps its handle a while after the close. */
		if (o->mount != me && now - o->closed_ms < opt.closetimeo) violation = EBUSY;
	}
	return violation;
}

/* A lock of somebody else's over [start, end) that `writing` collides with. */
static struct range *locked_against(dev_t dev, ino_t ino, off_t start, off_t end, int writing, pid_t pid)
{
	for (int i = 0; i < MAX_RANGES; i++) {
		struct range *r = &server->ranges[i];
		if (!r->used || r->ino != ino || r->dev != dev) continue;
		if (r->mount == me && r->pid == pid) continue;
		if (r->start < end && start < r->end && (writing || r->type == F_WRLCK)) return r;
	}
	return NULL;
}

/* ------------------------------------------------------------ this mount */

/* The attributes this client last fetched, per file. */
struct view {
	dev_t dev;
	ino_t ino;
	struct stat st;
	long long at;
};
#define MAX_VIEWS 256
static struct view views[MAX_VIEWS];

struct handle {
	int fd;
	int flags;
	dev_t dev;
	ino_t ino;
	pid_t pid;
};

/* The file libfuse hid just now, at this mount's call `call`: the rename
 * that comes next, over its old name, replaces it. */
static struct { char name[PATH_MAX]; ino_t ino; unsigned long long call; } hidden;

static struct view *view_of(const struct stat *st)
{
	struct view *oldest = &views[0];
	for (int i = 0; i < MAX_VIEWS; i++) {
		if (views[i].ino == st->st_ino && views[i].dev == st->st_dev && views[i].at) return &views[i];
		if (views[i].at < oldest->at) oldest = &views[i];
	}
	*oldest = (struct view){.dev = st->st_dev, .ino = st->st_ino, .st = *st, .at = now_ms()};
	return oldest;
}

/* The attributes as this client last had them from the server: kept until
 * actimeo runs out; `fresh` (an open, a getattr) takes the server's. */
static struct stat seen(const struct stat *real, int fresh)
{
	struct view *v = view_of(real);
	if (fresh || now_ms() - v->at > opt.actimeo) {
		v->st = *real;
		v->at = now_ms();
	}
	return v->st;
}

/* After a write of its own the client knows the file's new end. */
static void wrote(const struct stat *real, off_t end)
{
	struct view *v = view_of(real);
	if (v->st.st_size < end) v->st.st_size = end;
	clock_gettime(CLOCK_REALTIME, &v->st.st_mtim);
	v->st.st_ctim = v->st.st_mtim;
}

static const char *base_name(const char *name)
{
	const char *slash = strrchr(name, '/');
	return slash ? slash + 1 : name;
}

/* The backing name of `path`, relative to the backing folder. SMB servers
 * find a name whatever its case: the spelling that exists, if any. */
static void backing_name(const char *path, char *out, size_t size)
{
	while (*path == '/') path++;
	if (!*path) {
		snprintf(out, size, ".");
		return;
	}
	if (nfs) {
		const char *hide = strstr(path, ".fuse_hidden");
		if (hide && hide == base_name(path))
			snprintf(out, size, "%.*s.nfs%s", (int)(hide - path), path, hide + strlen(".fuse_hidden"));
		else
			snprintf(out, size, "%s", path);
		return;
	}
	out[0] = 0;
	char copy[PATH_MAX];
	snprintf(copy, sizeof copy, "%s", path);
	char *save = NULL;
	for (char *piece = strtok_r(copy, "/", &save); piece; piece = strtok_r(NULL, "/", &save)) {
		char tried[PATH_MAX];
		struct stat st;
		snprintf(tried, sizeof tried, "%s%s%s", out, *out ? "/" : "", piece);
		const char *found = piece;
		char match[NAME_MAX + 1];
		if (fstatat(root, tried, &st, AT_SYMLINK_NOFOLLOW) != 0) {
			int dfd = openat(root, *out ? out : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
			DIR *dir = dfd >= 0 ? fdopendir(dfd) : NULL;
			if (dir) {
				for (struct dirent *e; (e = readdir(dir));)
					if (strcasecmp(e->d_name, piece) == 0) {
						snprintf(match, sizeof match, "%s", e->d_name);
						found = match;
						break;
					}
				closedir(dir);
			} else if (dfd >= 0) {
				close(dfd);
			}
		}
		size_t len = strlen(out);
		snprintf(out + len, size - len, "%s%s", len ? "/" : "", found);
	}
}

static struct handle *handle_of(struct fuse_file_info *fi) { return (struct handle *)(uintptr_t)fi->fh; }

/* On NFS a descriptor whose file is gone on the server is stale. */
static int stale(struct handle *h)
{
	struct stat st;
	if (!nfs) return 0;
	if (fstat(h->fd, &st) == 0 && st.st_nlink > 0) return 0;
	note("E", "%llu stale ESTALE", (unsigned long long)h->ino);
	return 1;
}

/* ------------------------------------------------------------ operations */

static void *sfs_init(struct fuse_conn_info *conn, struct fuse_config *cfg)
{
	(void)conn;
	cfg->use_ino = 1;
	/* NFS keeps a file open here under a hidden name; SMB names go at once. */
	cfg->hard_remove = !nfs;
	cfg->nullpath_ok = 1;
	cfg->direct_io = 1;     /* no page cache: reads and writes reach the client code here */
	cfg->kernel_cache = 0;
	/* The kernel is the client's attribute cache; names stay cached too,
	 * found and not found alike. */
	cfg->attr_timeout = opt.actimeo / 1000.0;
	cfg->entry_timeout = nfs ? 3.0 : 1.0;
	cfg->negative_timeout = nfs ? 3.0 : 1.0;
	return NULL;
}

static int sfs_getattr(const char *path, struct stat *st, struct fuse_file_info *fi)
{
	char name[PATH_MAX];
	int rc = 0;
	serve();
	if (fi) {
		rc = fstat(handle_of(fi)->fd, st) ? -errno : 0;
	} else {
		backing_name(path, name, sizeof name);
		rc = fstatat(root, name, st, AT_SYMLINK_NOFOLLOW) ? -errno : 0;
	}
	if (rc == 0 && opt.liar) st->st_uid = 0, st->st_gid = 0;
	if (rc == 0 && S_ISREG(st->st_mode)) {
		/* What the server says now; the client takes it for its own view. */
		seen(st, 1);
		note("A", "%llu %lld", (unsigned long long)st->st_ino, (long long)st->st_size);
	}
	served();
	return rc;
}

static int sfs_readlink(const char *path, char *buf, size_t size)
{
	char name[PATH_MAX];
	backing_name(path, name, sizeof name);
	ssize_t n = readlinkat(root, name, buf, size - 1);
	if (n < 0) return -errno;
	buf[n] = 0;
	return 0;
}

/* A folder's listing is read fresh every time: readdir caching is not what
 * this file system is about. */
static int sfs_opendir(const char *path, struct fuse_file_info *fi)
{
	char name[PATH_MAX];
	backing_name(path, name, sizeof name);
	int dfd = openat(root, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (dfd < 0) return -errno;
	fi->fh = (uint64_t)dfd;
	return 0;
}

static int sfs_readdir(const char *path, void *buf, fuse_fill_dir_t fill, off_t off, struct fuse_file_info *fi,
		       enum fuse_readdir_flags flags)
{
	(void)path, (void)off, (void)flags;
	serve();
	int dfd = openat((int)fi->fh, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	DIR *dir = dfd >= 0 ? fdopendir(dfd) : NULL;
	if (!dir) {
		int rc = -errno;
		if (dfd >= 0) close(dfd);
		served();
		return rc;
	}
	for (struct dirent *e; (e = readdir(dir));) {
		struct stat st = {.st_ino = e->d_ino, .st_mode = (mode_t)DTTOIF(e->d_type)};
		if (fill(buf, e->d_name, &st, 0, 0)) break;
	}
	closedir(dir);
	served();
	return 0;
}

static int sfs_releasedir(const char *path, struct fuse_file_info *fi)
{
	(void)path;
	close((int)fi->fh);
	return 0;
}

static int sfs_mkdir(const char *path, mode_t mode)
{
	char name[PATH_MAX];
	backing_name(path, name, sizeof name);
	if (mkdirat(root, name, mode) != 0) return -errno;
	if (fchownat(root, name, fuse_get_context()->uid, fuse_get_context()->gid, AT_SYMLINK_NOFOLLOW) != 0) return -errno;
	return 0;
}

static int sfs_rmdir(const char *path)
{
	char name[PATH_MAX];
	backing_name(path, name, sizeof name);
	return unlinkat(root, name, AT_REMOVEDIR) ? -errno : 0;
}

static int sfs_unlink(const char *path)
{
	char name[PATH_MAX];
	struct stat st;
	int rc = 0;
	backing_name(path, name, sizeof name);
	serve();
	if (fstatat(root, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
		rc = -errno;
	} else if (unlinkat(root, name, 0) != 0) {
		rc = -errno;
	} else {
		note("U", "%llu %s", (unsigned long long)st.st_ino, base_name(name));
	}
	served();
	return rc;
}

static int sfs_rename(const char *from, const char *to, unsigned int flags)
{
	char source[PATH_MAX], target[PATH_MAX];
	struct stat moved, replaced;
	int rc = 0;
	backing_name(from, source, sizeof source);
	backing_name(to, target, sizeof target);
	serve();
	if (fstatat(root, source, &moved, AT_SYMLINK_NOFOLLOW) != 0) {
		rc = -errno;
		goto out;
	}
	int replacing = fstatat(root, target, &replaced, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(replaced.st_mode) &&
			!(moved.st_dev == replaced.st_dev && moved.st_ino == replaced.st_ino);
	if (replacing && (flags & RENAME_NOREPLACE)) {
		rc = -EEXIST;
		goto out;
	}
	if (replacing && !nfs) {
		int violation = sharing_violation(replaced.st_dev, replaced.st_ino);
		if (violation) {
			note("E", "%llu rename-over %s %s", (unsigned long long)replaced.st_ino, base_name(target),
			     violation == EACCES ? "EACCES" : "EBUSY");
			rc = -violation;
			goto out;
		}
	}
	if (renameat2(root, source, root, target, flags) != 0) {
		rc = -errno;
		goto out;
	}
	if (nfs && strncmp(base_name(to), ".fuse_hidden", 12) == 0) {
		/* libfuse hiding a file this mount holds open: the silly rename. */
		snprintf(hidden.name, sizeof hidden.name, "%s", source);
		hidden.ino = moved.st_ino;
		hidden.call = calls;
		note("S", "%llu %s", (unsigned long long)moved.st_ino, base_name(target));
		goto out;
	}
	if (!replacing && hidden.call + 1 == calls && strcmp(hidden.name, target) == 0) {
		replacing = 1;
		replaced.st_ino = hidden.ino;
	}
	note("R", "%llu %s %llu %s", (unsigned long long)moved.st_ino, base_name(target),
	     replacing ? (unsigned long long)replaced.st_ino : 0ULL, base_name(source));
out:
	served();
	return rc;
}

static int sfs_chmod(const char *path, mode_t mode, struct fuse_file_info *fi)
{
	char name[PATH_MAX];
	int rc;
	if (fi) {
		rc = fchmod(handle_of(fi)->fd, mode) ? -errno : 0;
	} else {
		backing_name(path, name, sizeof name);
		rc = fchmodat(root, name, mode, 0) ? -errno : 0;
	}
	return rc;
}

static int sfs_chown(const char *path, uid_t uid, gid_t gid, struct fuse_file_info *fi)
{
	char name[PATH_MAX];
	if (fi) return fchown(handle_of(fi)->fd, uid, gid) ? -errno : 0;
	backing_name(path, name, sizeof name);
	return fchownat(root, name, uid, gid, AT_SYMLINK_NOFOLLOW) ? -errno : 0;
}

static int sfs_utimens(const char *path, const struct timespec tv[2], struct fuse_file_info *fi)
{
	char name[PATH_MAX];
	if (fi) return futimens(handle_of(fi)->fd, tv) ? -errno : 0;
	backing_name(path, name, sizeof name);
	return utimensat(root, name, tv, AT_SYMLINK_NOFOLLOW) ? -errno : 0;
}

static int sfs_truncate(const char *path, off_t size, struct fuse_file_info *fi)
{
	char name[PATH_MAX];
	int fd = fi ? handle_of(fi)->fd : -1;
	int rc = 0;
	struct stat st;
	serve();
	if (fd < 0) {
		backing_name(path, name, sizeof name);
		fd = openat(root, name, O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
	}
	if (fd < 0 || ftruncate(fd, size) != 0 || fstat(fd, &st) != 0) {
		rc = -errno;
	} else {
		seen(&st, 1);
		note("T", "%llu %lld", (unsigned long long)st.st_ino, (long long)size);
	}
	if (!fi && fd >= 0) close(fd);
	served();
	return rc;
}

/* An open handle: counted on the server, the client's attributes fetched
 * again (close-to-open). Called while serving. */
static int opened(int fd, struct fuse_file_info *fi, const char *name, int created)
{
	struct stat st;
	if (fstat(fd, &st) != 0) {
		int rc = -errno;
		close(fd);
		return rc;
	}
	struct handle *h = malloc(sizeof *h);
	if (!h) {
		close(fd);
		return -ENOMEM;
	}
	*h = (struct handle){.fd = fd, .flags = fi->flags, .dev = st.st_dev, .ino = st.st_ino, .pid = caller()};
	struct opener *o = opener_of(st.st_dev, st.st_ino, me, h->pid, 1);
	if (o) o->count++;
	struct stat view = seen(&st, 1);
	fi->fh = (uintptr_t)h;
	fi->direct_io = 1;
	note("O", "%llu %llx %o %lld %d %s", (unsigned long long)st.st_ino, (unsigned long long)fi->fh, fi->flags,
	     (long long)view.st_size, created, base_name(name));
	if ((fi->flags & O_TRUNC) && !created) note("T", "%llu 0", (unsigned long long)st.st_ino);
	return 0;
}

/* Close-to-open: what the kernel keeps of the file's attributes goes, so
 * that the next stat after an open asks the server. */
static void forget_attributes(const char *path)
{
	struct fuse *fs = fuse_get_context()->fuse;
	if (path) fuse_invalidate_path(fs, path);  /* unknown to the kernel yet: nothing to forget */
}

/* The backing file is opened without O_APPEND: where an append goes is
 * decided above, per mode. */
static int backing_flags(int flags)
{
	return (flags & (O_ACCMODE | O_TRUNC | O_NONBLOCK)) | O_CLOEXEC | O_NOFOLLOW;
}

static int sfs_open(const char *path, struct fuse_file_info *fi)
{
	char name[PATH_MAX];
	backing_name(path, name, sizeof name);
	serve();
	int fd = openat(root, name, backing_flags(fi->flags));
	int rc = fd < 0 ? -errno : opened(fd, fi, name, 0);
	served();
	if (rc == 0) forget_attributes(path);
	return rc;
}

static int sfs_create(const char *path, mode_t mode, struct fuse_file_info *fi)
{
	char name[PATH_MAX];
	backing_name(path, name, sizeof name);
	serve();
	int created = 1;
	int fd = openat(root, name, backing_flags(fi->flags) | O_CREAT | O_EXCL, mode);
	if (fd < 0 && errno == EEXIST && !(fi->flags & O_EXCL)) {
		created = 0;
		fd = openat(root, name, backing_flags(fi->flags));
	}
	int rc = fd < 0 ? -errno : 0;
	if (fd >= 0 && created) {
		/* The server keeps the caller's identity, as NFS with AUTH_SYS. */
		if (fchown(fd, fuse_get_context()->uid, fuse_get_context()->gid) != 0 || fchmod(fd, mode & 07777) != 0) {
			rc = -errno;
			close(fd);
			unlinkat(root, name, 0);
		}
	}
	if (rc == 0) rc = opened(fd, fi, name, created);
	served();
	if (rc == 0) forget_attributes(path);
	return rc;
}

static int sfs_read(const char *path, char *buf, size_t size, off_t off, struct fuse_file_info *fi)
{
	(void)path;
	struct handle *h = handle_of(fi);
	struct stat st;
	int rc;
	serve();
	if (stale(h)) {
		rc = -ESTALE;
	} else if (fstat(h->fd, &st) != 0) {
		rc = -errno;
	} else {
		/* The client reads no further than the end it knows of; O_DIRECT
		 * reads go to the server, as NFS sends them. */
		struct stat view = seen(&st, (h->flags & O_DIRECT) != 0);
		if (off >= view.st_size) size = 0;
		else if ((off_t)size > view.st_size - off) size = view.st_size - off;
		struct range *r = nfs || !size ? NULL : locked_against(h->dev, h->ino, off, off + size, 0, caller());
		if (r) {
			note("E", "%llu read-locked EACCES %c", (unsigned long long)h->ino, r->mount);
			rc = -EACCES;
		} else {
			ssize_t n = size ? pread(h->fd, buf, size, off) : 0;
			rc = n < 0 ? -errno : (int)n;
			if (n >= 0)
				note("D", "%llu %llx %lld %zd", (unsigned long long)h->ino, (unsigned long long)fi->fh,
				     (long long)off, n);
		}
	}
	served();
	return rc;
}

static int sfs_write(const char *path, const char *buf, size_t size, off_t off, struct fuse_file_info *fi)
{
	(void)path;
	struct handle *h = handle_of(fi);
	struct stat st;
	int rc;
	serve();
	if (stale(h)) {
		rc = -ESTALE;
	} else if (fstat(h->fd, &st) != 0) {
		rc = -errno;
	} else {
		if (h->flags & O_APPEND) off = nfs ? seen(&st, 0).st_size : st.st_size;
		struct range *r = nfs ? NULL : locked_against(h->dev, h->ino, off, off + size, 1, caller());
		if (r) {
			note("E", "%llu write-locked EACCES %c", (unsigned long long)h->ino, r->mount);
			rc = -EACCES;
		} else {
			ssize_t n = pwrite(h->fd, buf, size, off);
			rc = n < 0 ? -errno : (int)n;
			if (n > 0) {
				wrote(&st, off + n);
				note_write(h->ino, off, buf, n);
			}
		}
	}
	served();
	return rc;
}

static int sfs_statfs(const char *path, struct statvfs *st)
{
	(void)path;
	return fstatvfs(root, st) ? -errno : 0;
}

static int sfs_flush(const char *path, struct fuse_file_info *fi)
{
	(void)path, (void)fi;
	return 0;
}

static int sfs_fsync(const char *path, int datasync, struct fuse_file_info *fi)
{
	(void)path;
	int fd = handle_of(fi)->fd;
	return (datasync ? fdatasync(fd) : fsync(fd)) ? -errno : 0;
}

static int sfs_release(const char *path, struct fuse_file_info *fi)
{
	(void)path;
	struct handle *h = handle_of(fi);
	serve();
	struct opener *o = opener_of(h->dev, h->ino, me, h->pid, 0);
	if (o && o->count > 0 && --o->count == 0) o->closed_ms = now_ms();
	note("C", "%llu %llx", (unsigned long long)h->ino, (unsigned long long)fi->fh);
	close(h->fd);
	served();
	free(h);
	return 0;
}

/* SMB byte-range locks: kept by the server, so both mounts see them. A
 * blocking request is answered as a non-blocking one: waiting is the
 * caller's business here, as with DOS's SHARE. */
static int sfs_lock(const char *path, struct fuse_file_info *fi, int cmd, struct flock *lock)
{
	(void)path;
	struct handle *h = handle_of(fi);
	off_t start = lock->l_start;
	off_t end = lock->l_len == 0 ? INT64_MAX : lock->l_start + lock->l_len;
	int rc = 0;
	serve();
	struct range *clash = NULL;
	for (int i = 0; i < MAX_RANGES && lock->l_type != F_UNLCK; i++) {
		struct range *r = &server->ranges[i];
		if (r->used && r->ino == h->ino && r->dev == h->dev && !(r->mount == me && r->owner == fi->lock_owner) &&
		    r->start < end && start < r->end && (r->type == F_WRLCK || lock->l_type == F_WRLCK)) {
			clash = r;
			break;
		}
	}
	if (cmd == F_GETLK) {
		if (clash) {
			lock->l_type = clash->type;
			lock->l_start = clash->start;
			lock->l_len = clash->end == INT64_MAX ? 0 : clash->end - clash->start;
			lock->l_pid = clash->pid;
		} else {
			lock->l_type = F_UNLCK;
		}
	} else if (clash) {
		rc = -EAGAIN;
	} else {
		/* This owner's ranges in the span go; a lock puts one back. */
		for (int i = 0; i < MAX_RANGES; i++) {
			struct range *r = &server->ranges[i];
			if (r->used && r->ino == h->ino && r->dev == h->dev && r->mount == me && r->owner == fi->lock_owner &&
			    r->start < end && start < r->end)
				r->used = 0;
		}
		if (lock->l_type != F_UNLCK) {
			rc = -ENOLCK;
			for (int i = 0; i < MAX_RANGES; i++)
				if (!server->ranges[i].used) {
					server->ranges[i] = (struct range){.dev = h->dev, .ino = h->ino, .mount = me,
									   .pid = lock->l_pid ? lock->l_pid : caller(),
									   .owner = fi->lock_owner, .start = start, .end = end,
									   .type = lock->l_type, .used = 1};
					rc = 0;
					break;
				}
		}
	}
	served();
	return rc;
}

/* ------------------------------------------------------------ start */

#define OPTION(t, p) {t, offsetof(typeof(opt), p), 1}
static const struct fuse_opt options[] = {
	OPTION("mode=%s", mode), OPTION("mount=%s", mount), OPTION("state=%s", state), OPTION("log=%s", log),
	OPTION("actimeo=%d", actimeo), OPTION("closetimeo=%d", closetimeo), OPTION("liar", liar), FUSE_OPT_END};

static int take_backing(void *data, const char *arg, int key, struct fuse_args *out)
{
	(void)data, (void)out;
	if (key == FUSE_OPT_KEY_NONOPT && !opt.backing) {
		opt.backing = strdup(arg);
		return 0;
	}
	return 1;
}

static struct server *attach(const char *path)
{
	int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
	if (fd < 0 || flock(fd, LOCK_EX) != 0) return NULL;
	struct stat st;
	if (fstat(fd, &st) != 0 || (st.st_size < (off_t)sizeof(struct server) && ftruncate(fd, sizeof(struct server)) != 0))
		return NULL;
	struct server *s = mmap(NULL, sizeof *s, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
	if (s == MAP_FAILED) return NULL;
	if (!s->ready) {
		pthread_mutexattr_t attr;
		pthread_mutexattr_init(&attr);
		pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
		pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
		pthread_mutex_init(&s->mutex, &attr);
		s->ready = 1;
	}
	flock(fd, LOCK_UN);
	close(fd);
	return s;
}

int main(int argc, char *argv[])
{
	struct fuse_args args = FUSE_ARGS_INIT(argc, argv);
	if (fuse_opt_parse(&args, &opt, options, take_backing) != 0) return 1;
	if (!opt.backing || !opt.mode || !opt.mount || !opt.state ||
	    (strcmp(opt.mode, "nfs") != 0 && strcmp(opt.mode, "smb") != 0)) {
		fprintf(stderr, "usage: sharefs BACKING MOUNTPOINT -o mode=nfs|smb,mount=LETTER,state=FILE[,log=FILE]\n");
		return 1;
	}
	nfs = strcmp(opt.mode, "nfs") == 0;
	me = opt.mount[0];
	if (opt.actimeo < 0) opt.actimeo = nfs ? 2000 : 1000;
	umask(0);
	/* The daemon goes with the proof that started it, and its mount with it. */
	prctl(PR_SET_PDEATHSIG, SIGTERM);
	root = open(opt.backing, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	server = attach(opt.state);
	if (root < 0 || !server) {
		perror("sharefs");
		return 1;
	}
	if (opt.log) logfd = open(opt.log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
	static struct fuse_operations ops = {
		.init = sfs_init, .getattr = sfs_getattr, .readlink = sfs_readlink, .opendir = sfs_opendir, .readdir = sfs_readdir, .releasedir = sfs_releasedir,
		.mkdir = sfs_mkdir, .rmdir = sfs_rmdir, .unlink = sfs_unlink, .rename = sfs_rename,
		.chmod = sfs_chmod, .chown = sfs_chown, .utimens = sfs_utimens, .truncate = sfs_truncate,
		.open = sfs_open, .create = sfs_create, .read = sfs_read, .write = sfs_write, .statfs = sfs_statfs,
		.flush = sfs_flush, .fsync = sfs_fsync, .release = sfs_release,
	};
	/* NFS locks stay the kernel's own, local to the mount. */
	if (!nfs) ops.lock = sfs_lock;
	return fuse_main(args.argc, args.argv, &ops, NULL);
}
